# The daemon tests run the real vorlen-helper, a copy of it with mappings that
# change nothing (vorlen-helper-fakeactions), and the client side as a
# separate process (vorlen-helper-probe) so it can run as another user.
add_executable(vorlen-helper-fakeactions ${CMAKE_SOURCE_DIR}/helper/main.cpp
               ${CMAKE_CURRENT_LIST_DIR}/fakeactions.cpp)
target_link_libraries(vorlen-helper-fakeactions PRIVATE vorlen_helper)

# The client side is compiled from its own sources, so these tests depend on
# nothing else of the connection and platform libraries.
set(_helper_client_sources
    ${CMAKE_SOURCE_DIR}/src/connection/servicerequest.cpp
    ${CMAKE_SOURCE_DIR}/src/connection/helperservice.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/linux/helperpipe_linux.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/linux/helperfolder_linux.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/linux/managementsocket_linux.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/linux/servicecontrol_linux.cpp)
# With the program's own access check and what it tells the user.
add_executable(vorlen-helper-probe ${CMAKE_CURRENT_LIST_DIR}/probe.cpp ${_helper_client_sources}
               ${CMAKE_SOURCE_DIR}/src/platform/serviceaccess.cpp
               ${CMAKE_SOURCE_DIR}/src/connection/helpercheck.cpp ${CMAKE_SOURCE_DIR}/src/connection/helpercheck.h)
target_include_directories(vorlen-helper-probe PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vorlen-helper-probe PRIVATE Qt5::Core vorlen_servicerecords)

set(tst_helperdaemon_SOURCES ${_helper_client_sources})
set(tst_helperdaemon_LIBS vorlen_servicerecords)
set(tst_helperdaemon_ENV
    "VORLEN_HELPER=$<TARGET_FILE:vorlen-helper>"
    "VORLEN_HELPER_FAKE=$<TARGET_FILE:vorlen-helper-fakeactions>"
    "VORLEN_HELPER_PROBE=$<TARGET_FILE:vorlen-helper-probe>")
cmake_language(DEFER CALL add_dependencies tst_helperdaemon
               vorlen-helper vorlen-helper-fakeactions vorlen-helper-probe)

# The attack configurations, sent by a throwaway group member to the real
# helper running the real OpenVPN.
set(tst_helperattacks_SOURCES ${_helper_client_sources})
set(tst_helperattacks_LIBS vorlen_servicerecords vorlen_helper)
set(tst_helperattacks_ENV
    "VORLEN_HELPER=$<TARGET_FILE:vorlen-helper>"
    "VORLEN_HELPER_PROBE=$<TARGET_FILE:vorlen-helper-probe>")
cmake_language(DEFER CALL add_dependencies tst_helperattacks vorlen-helper vorlen-helper-probe)

# --polkit: the real helper and pkcheck against a polkitd mock on a private bus;
# the program's own protection command lines, the helper's limits.
set(tst_helperpolkit_SOURCES ${_helper_client_sources})
set(tst_helperpolkit_LIBS vorlen_protection vorlen_helper vorlen_servicerecords)
set(tst_helperpolkit_ENV
    "VORLEN_HELPER=$<TARGET_FILE:vorlen-helper>"
    "VORLEN_HELPER_PROBE=$<TARGET_FILE:vorlen-helper-probe>")
cmake_language(DEFER CALL add_dependencies tst_helperpolkit vorlen-helper vorlen-helper-probe)

# The real helper and OpenVPN with throwaway members and a non-member in the
# kit's client namespace: management channels, limits, shipped configurations.
set(tst_helperopenvpn_LIBS vorlen_kitfixture)
set(tst_helperopenvpn_ENV
    "VORLEN_HELPER_PROBE=$<TARGET_FILE:vorlen-helper-probe>"
    "VORLEN_SHIPPED_CONFIGS=${CMAKE_SOURCE_DIR}/src/resources/configs"
    "VORLEN_HELPER_UNIT=${CMAKE_SOURCE_DIR}/packaging/vorlen-helper.service")
cmake_language(DEFER CALL add_dependencies tst_helperopenvpn vorlen-helper vorlen-helper-probe)

# The unit's hardening: accepted by systemd-analyze verify, exposure at most 3.0.
add_test(NAME helper_unit_hardening
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/unithardening.sh ${CMAKE_SOURCE_DIR}/packaging/vorlen-helper.service
                 $<TARGET_FILE:vorlen-helper>)
set_tests_properties(helper_unit_hardening PROPERTIES LABELS integration)
