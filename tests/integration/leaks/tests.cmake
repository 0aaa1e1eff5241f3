# The leak tests drive a small client program inside the client namespace
# and the real helper beside it.
add_executable(vorlen-leakagent ${CMAKE_CURRENT_LIST_DIR}/leakagent.cpp)
target_link_libraries(vorlen-leakagent PRIVATE vorlen_protection)

set(_leak_fixture ${CMAKE_CURRENT_LIST_DIR}/leaktopology.cpp)
file(GLOB _leak_tests ${CMAKE_CURRENT_LIST_DIR}/tst_*.cpp)
foreach(src ${_leak_tests})
  get_filename_component(t ${src} NAME_WE)
  set(${t}_SOURCES ${_leak_fixture})
  set(${t}_LIBS vorlen_protection)
  set(${t}_ENV "VORLEN_HELPER=$<TARGET_FILE:vorlen-helper>" "VORLEN_LEAKAGENT=$<TARGET_FILE:vorlen-leakagent>")
  cmake_language(DEFER CALL add_dependencies ${t} vorlen-helper vorlen-leakagent)
endforeach()

# The host's own routes, DNS and firewall before the suite and after it.
# Every test requires the fixture (cmake/VorlenHelpers.cmake), so ctest runs
# the snapshot first and the comparison last, also for a subset (-R).
add_executable(vorlen-hoststate ${CMAKE_CURRENT_LIST_DIR}/hoststate.cpp)
target_link_libraries(vorlen-hoststate PRIVATE Qt5::Core)
add_test(NAME hoststate_before COMMAND vorlen-hoststate snapshot ${CMAKE_BINARY_DIR}/hoststate.before)
add_test(NAME hoststate_after COMMAND vorlen-hoststate compare ${CMAKE_BINARY_DIR}/hoststate.before)
set_tests_properties(hoststate_before PROPERTIES FIXTURES_SETUP vorlen_host_state LABELS integration)
set_tests_properties(hoststate_after PROPERTIES FIXTURES_CLEANUP vorlen_host_state LABELS integration)
