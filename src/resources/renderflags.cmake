# cmake -DRSVG=... -DARTGEN=... -DSRC=<flag svg dir> -DRAW=<dir> -DOUT=<dir> -P renderflags.cmake
# Renders every flag at 32 x 24 (the 4:3 artwork) and centres it on 32 x 32.
file(MAKE_DIRECTORY ${RAW} ${OUT})
# Script mode (-P), run at build time: CONFIGURE_DEPENDS has no meaning here.
file(GLOB _svgs ${SRC}/*.svg)
set(_pngs)
foreach(svg ${_svgs})
  get_filename_component(name ${svg} NAME_WE)
  string(TOLOWER ${name} name)
  execute_process(COMMAND ${RSVG} -w 32 -h 24 -o ${RAW}/${name}.png ${svg} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "rsvg-convert failed on ${svg}")
  endif()
  list(APPEND _pngs ${RAW}/${name}.png)
endforeach()
execute_process(COMMAND ${ARTGEN} flags ${OUT} ${_pngs} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "artgen could not place the flags")
endif()
