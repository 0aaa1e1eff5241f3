# win-syntax-check: every Windows-only source is compiled with mingw-w64 in
# -fsyntax-only mode against the installed Qt 5 headers, so the Win32
# backends cannot rot on a Linux-only CI.
file(GLOB_RECURSE _win_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/win/*.cpp)
get_property(_extra GLOBAL PROPERTY VORLEN_WINDOWS_SOURCES)
list(APPEND _win_sources ${_extra})
list(REMOVE_DUPLICATES _win_sources)

find_program(VORLEN_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix)
get_target_property(_qtcore_inc Qt5::Core INTERFACE_INCLUDE_DIRECTORIES)
list(GET _qtcore_inc 0 _qt_root)   # .../qt5 comes first, then .../qt5/QtCore
set(_qt_includes)
foreach(m QtCore QtGui QtWidgets QtNetwork QtXml)
  list(APPEND _qt_includes -I${_qt_root}/${m})
endforeach()

set(_stamp_list)
if(NOT VORLEN_MINGW_CXX)
  add_custom_target(win-syntax-check
    COMMAND ${CMAKE_COMMAND} -E echo "win-syntax-check: x86_64-w64-mingw32-g++-posix not found (apt-get install g++-mingw-w64-x86-64-posix)"
    COMMAND ${CMAKE_COMMAND} -E false)
  return()
endif()

foreach(src ${_win_sources})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
  string(MAKE_C_IDENTIFIER ${rel} id)
  set(stamp ${CMAKE_BINARY_DIR}/win-syntax/${id}.ok)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${VORLEN_MINGW_CXX} -fsyntax-only -std=c++17 -DUNICODE -D_UNICODE
            -DWIN32_LEAN_AND_MEAN -DNOMINMAX -Wall -Wno-attributes
            -I${CMAKE_SOURCE_DIR}/src -I${CMAKE_BINARY_DIR}/src
            -I${_qt_root} ${_qt_includes} ${src}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${src}
    IMPLICIT_DEPENDS CXX ${src}
    COMMENT "win-syntax-check ${rel}"
    VERBATIM)
  list(APPEND _stamp_list ${stamp})
endforeach()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/win-syntax)
list(LENGTH _win_sources _n)
add_custom_target(win-syntax-check
  DEPENDS ${_stamp_list}
  COMMAND ${CMAKE_COMMAND} -E echo "win-syntax-check: ${_n} Windows sources checked")
