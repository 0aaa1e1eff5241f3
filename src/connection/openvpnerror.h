#pragma once
// Failures of the OpenVPN worker. They travel in queued signals, so the type
// is a registered meta-type ("OPENVPN_ERROR", registered by Connection).
#include <QMetaType>

enum OPENVPN_ERROR {
    OVPN_AUTH_FAILED = 0,
    OVPN_MANAGEMENT_UNREACHABLE = 1,
    OVPN_NO_TAP_ADAPTER = 2,
    OVPN_SERVICE_UNREACHABLE = 3,
    OVPN_SERVICE_IO_FAILED = 4,
    OVPN_NO_FREE_PORT = 5,
    OVPN_PROXY_AUTH_REQUIRED = 6,
    // A user name or password that the management interface cannot carry (a
    // line break or NUL, or more than 255 bytes). Raised before OpenVPN is
    // started: sent as is, a line break would inject management commands.
    OVPN_CREDENTIALS_UNSENDABLE = 7,
    // The helper service refused the server's configuration; the reason
    // travels with it (OpenVPNConnectorQt::failedWithReason).
    OVPN_CONFIG_REFUSED = 8,
    // The helper service refused or failed to start OpenVPN for another reason.
    OVPN_LAUNCH_REFUSED = 9,
    // OpenVPN ended before its management interface answered; the reason is
    // the line of its output that says why.
    OVPN_OPENVPN_ENDED = 10,
};

Q_DECLARE_METATYPE(OPENVPN_ERROR)
