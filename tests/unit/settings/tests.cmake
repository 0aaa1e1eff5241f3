add_executable(options_probe ${CMAKE_CURRENT_LIST_DIR}/options_probe.cpp)
target_link_libraries(options_probe PRIVATE vorlen_settings)
set(tst_options_ENV "OPTIONS_PROBE=$<TARGET_FILE:options_probe>")
set(tst_serviceendpoints_LIBS vorlen_localsite)
