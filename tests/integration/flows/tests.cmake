# The main window's flows against the real helper, OpenVPN and the kit's
# server, with the local site standing in for the service.
set(tst_connectflow_LIBS vorlen_app vorlen_connection vorlen_resources vorlen_localsite vorlen_kitfixture)
# The program itself, run as a throwaway user with settings written for it.
set(tst_connectflow_ENV "VORLENVPN_BIN=$<TARGET_FILE:VorlenVPN>"
    "VORLEN_DEMO_SETTINGS=$<TARGET_FILE:vorlen-demo-settings>")
cmake_language(DEFER CALL add_dependencies tst_connectflow vorlen-helper VorlenVPN vorlen-demo-settings)

# Used by scripts/demo.sh to prepare the settings of a demo run.
add_executable(vorlen-demo-settings ${CMAKE_CURRENT_LIST_DIR}/demosettings.cpp)
target_link_libraries(vorlen-demo-settings PRIVATE vorlen_settings)
