# The kit wrapper is shared by the tests of this folder.
foreach(t tst_openvpnconnect tst_openvpnfailures)
  set(${t}_SOURCES ${CMAKE_CURRENT_LIST_DIR}/kitfixture.cpp ${CMAKE_CURRENT_LIST_DIR}/kitfixture.h)
  set(${t}_LIBS vorlen_connection)
endforeach()
