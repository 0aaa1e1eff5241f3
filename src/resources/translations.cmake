# Translations: src/translations/vorlenvpn_<lang>.ts are the sources
# (edited with Qt Linguist), compiled by lrelease to .qm and bundled as
# :/translations/vorlenvpn_<lang>.qm; sets _tr_src.
# `cmake --build <dir> --target translations-update` re-reads every text of
# src/ into the .ts files (lupdate), keeping the translations made so far.
# English is the sources' language: vorlenvpn_en.ts holds only the plural
# forms of the %n texts (lupdate -pluralonly), so "(%n line(s))" reads
# "1 line" / "2 lines".
find_package(Qt5 5.15 REQUIRED COMPONENTS LinguistTools)
set(_tr_dir ${CMAKE_SOURCE_DIR}/src/translations)
file(GLOB _ts_files CONFIGURE_DEPENDS ${_tr_dir}/*.ts)

set(_tr_gen ${CMAKE_CURRENT_BINARY_DIR}/translations)
file(MAKE_DIRECTORY ${_tr_gen})
set(_tr_entries)
set(_qm_files)
foreach(ts ${_ts_files})
  get_filename_component(name ${ts} NAME_WE)
  set(qm ${_tr_gen}/${name}.qm)
  add_custom_command(OUTPUT ${qm}
    COMMAND Qt5::lrelease -silent ${ts} -qm ${qm}
    DEPENDS ${ts} VERBATIM)
  list(APPEND _qm_files ${qm})
  string(APPEND _tr_entries "    <file alias=\"translations/${name}.qm\">${qm}</file>\n")
endforeach()

set(_tr_src)
if(_qm_files)
  vorlen_generated_bundle(vorlen_translations ${_tr_gen} "${_tr_entries}" _tr_src DEPENDS ${_qm_files})
endif()

# Texts in the sources without file and line numbers, so a change elsewhere
# in a file does not touch the .ts files.
set(_ts_en ${_tr_dir}/vorlenvpn_en.ts)
set(_ts_translated ${_ts_files})
list(REMOVE_ITEM _ts_translated ${_ts_en})
add_custom_target(translations-update
  COMMAND Qt5::lupdate -silent -no-obsolete -locations none -extensions cpp,h,ui
          ${CMAKE_SOURCE_DIR}/src -ts ${_ts_translated}
  COMMAND Qt5::lupdate -silent -no-obsolete -locations none -extensions cpp,h,ui -pluralonly
          ${CMAKE_SOURCE_DIR}/src -ts ${_ts_en}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} VERBATIM
  COMMENT "Reading the texts of src/ into ${_tr_dir}/*.ts")
