# vorlen_library(<subsystem> SOURCES ... [LIBS ...] [GUI])
# One static library per subsystem, named vorlen_<subsystem>. Only GUI
# libraries may link Qt Widgets; the rest stay testable without a display.
function(vorlen_library name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_library(vorlen_${name} STATIC ${ARG_SOURCES})
  target_include_directories(vorlen_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/src)
  target_link_libraries(vorlen_${name} PUBLIC Qt5::Core ${ARG_LIBS})
  if(ARG_GUI)
    target_link_libraries(vorlen_${name} PUBLIC Qt5::Gui Qt5::Widgets)
  endif()
endfunction()

# Files holding Windows-only code, fed to the win-syntax-check target.
function(vorlen_windows_sources)
  foreach(f ${ARGN})
    get_filename_component(abs ${f} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY VORLEN_WINDOWS_SOURCES ${abs})
  endforeach()
endfunction()

# Tests that need root and network namespaces say so at run time (QSKIP);
# this helper only keeps them serial so they never share a namespace name.
function(vorlen_add_qtest name)
  cmake_parse_arguments(ARG "SERIAL" "LABEL" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    VORLEN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VORLEN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set(env "QT_QPA_PLATFORM=offscreen" ${ARG_ENV})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" LABELS "${ARG_LABEL}")
  # The host's routes, DNS and firewall are compared before and after
  # (tests/integration/leaks/tests.cmake).
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED vorlen_host_state)
  if(ARG_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# vorlen_subsystem(<name> LIBS ... [GUI_LIBS ...])
# src/<name>/*.cpp build vorlen_<name> (no Widgets); src/<name>/gui/*.cpp,
# when present, build vorlen_<name>_gui on top of it with Widgets.
function(vorlen_subsystem name)
  cmake_parse_arguments(ARG "" "" "LIBS;GUI_LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB _gui CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gui/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/*.h)
  vorlen_library(${name} SOURCES ${_src} LIBS ${ARG_LIBS})
  if(_gui)
    vorlen_library(${name}_gui GUI SOURCES ${_gui} LIBS vorlen_${name} ${ARG_GUI_LIBS})
  endif()
endfunction()
