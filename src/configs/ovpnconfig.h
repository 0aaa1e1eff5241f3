#pragma once
#include <QMetaType>
#include <QString>

// One unpacked OpenVPN configuration file, described by its place in the
// package (region/country/file) and by its file name.
struct OVPNConfig
{
    QString region;     // first-level folder
    QString country;    // second-level folder
    QString path;       // full path of the unpacked file: what OpenVPN is started with
    QString hostname;   // first word of the file name; matches ServerInfo::hostname
    int topology = 0;   // exactly one SERVER_TOPOLOGY code (2 is "Dynamic" in file names)
    int transport = 0;  // OPENVPN_TRANSPORT code
    int port = 0;
};

Q_DECLARE_METATYPE(OVPNConfig)
