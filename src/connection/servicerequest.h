#pragma once
// Client side of the helper service records (layout: helper/records/servicerecords.h).
#include "servicerecords.h"

#include <QByteArray>
#include <QString>

struct ServiceRequest
{
    quint8 kind = servicerecords::REQUEST_EXECUTE;
    QString commandLine;

    // The 1561-byte record. False, and *record left alone, when the line does
    // not fit (over 779 code units) or holds a zero code unit, which the
    // service would take for the terminator and run a shortened line.
    bool encode(QByteArray *record) const;
};

struct ServiceReply
{
    bool executed = false;
    qint32 exitCode = 0;

    // False when the record is not exactly 5 bytes.
    static bool decode(const QByteArray &record, ServiceReply *reply);
};
