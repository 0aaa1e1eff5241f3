set(tst_shellwidgets_LIBS vorlen_resources)
set(tst_mainwindow_LIBS vorlen_resources vorlen_startupfixture)
set(tst_resources_LIBS vorlen_resources)
set(tst_startupfailure_LIBS vorlen_startupfixture)
set(tst_contrast_LIBS vorlen_windowtour vorlen_resources)
set(tst_translations_LIBS vorlen_windowtour vorlen_resources vorlen_connection vorlen_platform Qt5::DBus)
set(tst_hidpiart_LIBS vorlen_resources vorlen_display_gui vorlen_servers_gui vorlen_servers)
set(tst_hidpiart_ENV QT_SCALE_FACTOR=2)
# The same at 1x: the art exactly as it was before the @2x renderings.
add_test(NAME tst_hidpiart_1x COMMAND tst_hidpiart)
set_tests_properties(tst_hidpiart_1x PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=1;${VORLEN_SANITIZER_TEST_ENV}"
  LABELS unit FIXTURES_REQUIRED vorlen_host_state)
set(tst_dialogsonscreen_LIBS vorlen_windowtour vorlen_resources vorlen_display_gui)
set(tst_desktopsize_LIBS vorlen_windowtour vorlen_resources vorlen_display_gui)
