#pragma once
#include <QMetaType>
#include <QString>

// The server the user chose: kept in the settings, sent by serverSelected.
struct SelectedServer
{
    QString hostname;
    int port = -1;
};

Q_DECLARE_METATYPE(SelectedServer)
