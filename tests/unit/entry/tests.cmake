# The program itself is under test here, run as a process: no library.
set(folder_lib)
set(tst_singleinstance_ENV "VORLENVPN_BIN=$<TARGET_FILE:VorlenVPN>")
set(tst_singleinstance_SERIAL ON)
set(tst_singleinstance_LIBS Qt5::Network vorlen_localsite)
