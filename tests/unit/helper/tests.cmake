# The helper's Linux mappings, with the helper's core library.
set(tst_helperactions_LIBS vorlen_helper_actions)
