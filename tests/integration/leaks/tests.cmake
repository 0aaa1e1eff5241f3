# The leak tests drive a small client program inside the client namespace
# and the real helper beside it.
add_executable(vorlen-leakagent ${CMAKE_CURRENT_LIST_DIR}/leakagent.cpp)
target_link_libraries(vorlen-leakagent PRIVATE vorlen_protection)

set(_leak_fixture ${CMAKE_CURRENT_LIST_DIR}/leaktopology.cpp)
vorlen_glob(_leak_tests ${CMAKE_CURRENT_LIST_DIR}/tst_*.cpp)
foreach(src ${_leak_tests})
  get_filename_component(t ${src} NAME_WE)
  set(${t}_SOURCES ${_leak_fixture})
  set(${t}_LIBS vorlen_protection vorlen_connection)
  set(${t}_ENV "VORLEN_HELPER=$<TARGET_FILE:vorlen-helper>" "VORLEN_LEAKAGENT=$<TARGET_FILE:vorlen-leakagent>")
  cmake_language(DEFER CALL add_dependencies ${t} vorlen-helper vorlen-leakagent)
endforeach()
