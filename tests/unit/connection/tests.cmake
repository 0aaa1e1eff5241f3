# The fake management server listens on a local socket.
set(tst_openvpnconnector_LIBS Qt5::Network)
