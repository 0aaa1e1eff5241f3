foreach(t tst_openvpnconnect tst_openvpnfailures)
  set(${t}_LIBS vorlen_connection vorlen_kitfixture)
endforeach()
