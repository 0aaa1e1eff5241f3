# The helper's Linux mappings are tested with the helper's core library.
file(GLOB _helper_actions ${CMAKE_SOURCE_DIR}/helper/actions/*.cpp)
set(tst_helperactions_SOURCES ${_helper_actions})
set(tst_helperactions_LIBS vorlen_helper)
