# The program's art: SVG sources in art/ rendered to the PNGs the style
# sheets name, the three tray icons packed as multi-size .ico, the flags
# rendered from Debian's iso-flags-svg and Open Sans from fonts-open-sans.
# Every PNG also comes as <name>@2x.png, rendered from the same SVG at twice
# the size: style sheets, rich text and QIcon pick it on a 2x screen by
# themselves, display/gui/art.h for what the code paints.
# Everything lands in one generated bundle, compiled by rcc; sets _art_src.
find_program(VORLEN_RSVG rsvg-convert REQUIRED)
set(VORLEN_FLAGS_SVG_DIR /usr/share/iso-flags-svg/country-4x3 CACHE PATH "4:3 flag SVGs (iso-flags-svg)")
set(VORLEN_OPEN_SANS_DIR /usr/share/fonts/truetype/open-sans CACHE PATH "Open Sans TTFs (fonts-open-sans)")
if(NOT EXISTS ${VORLEN_FLAGS_SVG_DIR}/ca.svg)
  message(FATAL_ERROR "flag artwork missing in ${VORLEN_FLAGS_SVG_DIR}: apt-get install iso-flags-svg")
endif()
if(NOT EXISTS ${VORLEN_OPEN_SANS_DIR}/OpenSans-Regular.ttf)
  message(FATAL_ERROR "Open Sans missing in ${VORLEN_OPEN_SANS_DIR}: apt-get install fonts-open-sans")
endif()

add_executable(vorlen_artgen ${CMAKE_CURRENT_SOURCE_DIR}/tools/artgen.cpp)
target_link_libraries(vorlen_artgen PRIVATE Qt5::Gui)

set(_gen ${CMAKE_CURRENT_BINARY_DIR}/art)
file(MAKE_DIRECTORY ${_gen}/Images ${_gen}/ico)
set(_entries)
set(_outputs)

vorlen_glob(_art_svgs ${CMAKE_CURRENT_SOURCE_DIR}/art/*.svg)
set(_icons icon icon1 icon2)
foreach(svg ${_art_svgs})
  get_filename_component(name ${svg} NAME_WE)
  if(name IN_LIST _icons)
    set(_sizes 16 20 24 32 48 64 128)
    set(_ico_pngs)
    foreach(size ${_sizes})
      set(png ${_gen}/ico/${name}-${size}.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${VORLEN_RSVG} -w ${size} -h ${size} -o ${png} ${svg}
        DEPENDS ${svg} VERBATIM)
      list(APPEND _ico_pngs ${png})
    endforeach()
    set(ico ${_gen}/${name}.ico)
    add_custom_command(OUTPUT ${ico}
      COMMAND vorlen_artgen ico ${ico} ${_ico_pngs}
      DEPENDS vorlen_artgen ${_ico_pngs} VERBATIM)
    list(APPEND _outputs ${ico})
    string(APPEND _entries "    <file alias=\"${name}.ico\">${ico}</file>\n")
  else()
    foreach(scale 1 2)
      set(suffix)
      if(scale GREATER 1)
        set(suffix @${scale}x)
      endif()
      set(png ${_gen}/Images/${name}${suffix}.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${VORLEN_RSVG} -z ${scale} -o ${png} ${svg}
        DEPENDS ${svg} VERBATIM)
      list(APPEND _outputs ${png})
      string(APPEND _entries "    <file alias=\"Images/${name}${suffix}.png\">${png}</file>\n")
    endforeach()
  endif()
endforeach()

vorlen_glob(_flag_svgs ${VORLEN_FLAGS_SVG_DIR}/*.svg)
set(_flag_pngs)
foreach(svg ${_flag_svgs})
  get_filename_component(name ${svg} NAME_WE)
  string(TOLOWER ${name} name)
  foreach(suffix "" @2x)
    set(png ${_gen}/flags/${name}${suffix}.png)
    list(APPEND _flag_pngs ${png})
    string(APPEND _entries "    <file alias=\"Flags/Images/flags/${name}${suffix}.png\">${png}</file>\n")
  endforeach()
endforeach()
add_custom_command(OUTPUT ${_flag_pngs}
  COMMAND ${CMAKE_COMMAND} -DRSVG=${VORLEN_RSVG} -DARTGEN=$<TARGET_FILE:vorlen_artgen>
          -DSRC=${VORLEN_FLAGS_SVG_DIR} -DRAW=${_gen}/flags-raw -DOUT=${_gen}/flags
          -P ${CMAKE_CURRENT_SOURCE_DIR}/renderflags.cmake
  DEPENDS vorlen_artgen ${CMAKE_CURRENT_SOURCE_DIR}/renderflags.cmake VERBATIM)
list(APPEND _outputs ${_flag_pngs})

foreach(face Regular Semibold Bold Italic)
  string(APPEND _entries "    <file alias=\"Fonts/OpenSans-${face}.ttf\">${VORLEN_OPEN_SANS_DIR}/OpenSans-${face}.ttf</file>\n")
endforeach()

vorlen_generated_bundle(vorlen_art ${_gen} "${_entries}" _art_src DEPENDS ${_outputs})
