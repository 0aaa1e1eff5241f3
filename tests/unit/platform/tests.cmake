# The NetworkManager dial-up backend is driven through the connection logic.
set(tst_dialupnm_LIBS vorlen_connection Qt5::DBus)
