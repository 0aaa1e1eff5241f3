set(tst_singleinstance_ENV "VORLENVPN_BIN=$<TARGET_FILE:VorlenVPN>")
set(tst_singleinstance_SERIAL ON)
