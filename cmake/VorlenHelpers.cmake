# vorlen_library(<subsystem> SOURCES ... [LIBS ...] [PRIVATE_LIBS ...] [GUI])
# One static library per subsystem, named vorlen_<subsystem>. LIBS are the
# libraries its headers expose (consumers get their include paths too);
# PRIVATE_LIBS are those only its sources use (OpenSSL, D-Bus, libarchive,
# QtKeychain...), so they reach no consumer's compile line. Only GUI
# libraries may link Qt Widgets; the rest stay testable without a display.
function(vorlen_library name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(vorlen_${name} STATIC ${ARG_SOURCES})
  target_include_directories(vorlen_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/src)
  target_link_libraries(vorlen_${name} PUBLIC Qt5::Core ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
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
  set(env "QT_QPA_PLATFORM=offscreen" ${ARG_ENV} ${VORLEN_SANITIZER_TEST_ENV})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" LABELS "${ARG_LABEL}")
  # The host's routes, DNS and firewall are compared before and after
  # (tests/support/CMakeLists.txt).
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED vorlen_host_state)
  if(ARG_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# vorlen_subsystem(<name> [LIBS ...] [PRIVATE_LIBS ...] [GUI_LIBS ...] [GUI_PRIVATE_LIBS ...])
# src/<name>/*.cpp build vorlen_<name> (no Widgets); src/<name>/gui/*.cpp,
# when the folder has them, build vorlen_<name>_gui on top of it with
# Widgets. LIBS/PRIVATE_LIBS as for vorlen_library.
function(vorlen_subsystem name)
  cmake_parse_arguments(ARG "" "" "LIBS;PRIVATE_LIBS;GUI_LIBS;GUI_PRIVATE_LIBS" ${ARGN})
  vorlen_glob(_src ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  vorlen_glob(_gui ${CMAKE_CURRENT_SOURCE_DIR}/gui/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/*.h)
  vorlen_library(${name} SOURCES ${_src} LIBS ${ARG_LIBS} PRIVATE_LIBS ${ARG_PRIVATE_LIBS})
  if(_gui)
    vorlen_library(${name}_gui GUI SOURCES ${_gui} LIBS vorlen_${name} ${ARG_GUI_LIBS}
                   PRIVATE_LIBS ${ARG_GUI_PRIVATE_LIBS})
  endif()
endfunction()

# vorlen_glob(<var> <pattern>...): the one way files are collected. The
# build re-checks the patterns, so a file added or removed is seen at the
# next build without anyone editing a CMake file.
function(vorlen_glob var)
  file(GLOB _found CONFIGURE_DEPENDS ${ARGN})
  list(SORT _found)
  set(${var} ${_found} PARENT_SCOPE)
endfunction()

# vorlen_subdirs(<var> <folder>): the folders directly below <folder>.
function(vorlen_subdirs var folder)
  file(GLOB _entries CONFIGURE_DEPENDS LIST_DIRECTORIES true ${folder}/*)
  set(_dirs)
  foreach(e ${_entries})
    if(IS_DIRECTORY ${e})
      list(APPEND _dirs ${e})
    endif()
  endforeach()
  list(SORT _dirs)
  set(${var} ${_dirs} PARENT_SCOPE)
endfunction()

# vorlen_test_tier(<label> [SERIAL] [FOLDER_LIBRARY])
# One QtTest executable per tst_*.cpp in each folder below the calling
# CMakeLists.txt. A folder's optional tests.cmake may set, per test,
# <test>_LIBS, <test>_SOURCES, <test>_ENV and <test>_SERIAL. With
# FOLDER_LIBRARY a test also links vorlen_<folder>, unless tests.cmake sets
# folder_lib to another library (empty: none).
function(vorlen_test_tier label)
  cmake_parse_arguments(ARG "SERIAL;FOLDER_LIBRARY" "" "" ${ARGN})
  vorlen_subdirs(_dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(dir ${_dirs})
    get_filename_component(sub ${dir} NAME)
    set(folder_lib)
    if(ARG_FOLDER_LIBRARY)
      set(folder_lib vorlen_${sub})
    endif()
    if(EXISTS ${dir}/tests.cmake)
      include(${dir}/tests.cmake)
    endif()
    vorlen_glob(_tests ${dir}/tst_*.cpp)
    foreach(src ${_tests})
      get_filename_component(t ${src} NAME_WE)
      set(serial)
      if(ARG_SERIAL OR ${t}_SERIAL)
        set(serial SERIAL)
      endif()
      vorlen_add_qtest(${t} SOURCES ${src} ${${t}_SOURCES} LIBS ${folder_lib} ${${t}_LIBS} vorlen_testsupport
                       ENV ${${t}_ENV} LABEL ${label} ${serial})
    endforeach()
  endforeach()
endfunction()

# vorlen_generated_bundle(<name> <folder> <entries> <out-var> [DEPENDS file...])
# Compiles files made at build time into one resource bundle: <entries> are
# the <file> lines of its qrc, written to <folder>/<name>.qrc only when they
# change (so an unchanged configure rebuilds nothing), and rcc runs again
# when a DEPENDS file does. Sets <out-var> to the generated source.
function(vorlen_generated_bundle name folder entries out)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  set(qrc ${folder}/${name}.qrc)
  file(WRITE ${qrc}.in "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/\">\n${entries}  </qresource>\n</RCC>\n")
  configure_file(${qrc}.in ${qrc} COPYONLY)
  set(cpp ${folder}/qrc_${name}.cpp)
  add_custom_command(OUTPUT ${cpp}
    COMMAND Qt5::rcc --name ${name} -o ${cpp} ${qrc}
    DEPENDS ${qrc} ${ARG_DEPENDS} VERBATIM)
  set_source_files_properties(${cpp} PROPERTIES GENERATED TRUE SKIP_AUTOGEN TRUE)
  set(${out} ${cpp} PARENT_SCOPE)
endfunction()
