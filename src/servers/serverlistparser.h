#pragma once
#include "serverinfo.h"

#include <QByteArray>
#include <QVector>

// A single-pass reader of the server-list document, straight into records:
// building a QJsonDocument first costs several times as much on a large
// list. It accepts and rejects documents as QJsonDocument::fromJson does
// (UTF-8 checked inside strings, a leading BOM allowed, the last of
// duplicate keys wins, nesting limited to 1024 levels).
namespace ServerListParser {

// The largest document read from the network: some hundred bytes a
// server, so room for tens of thousands of servers.
constexpr int kMaxDocumentBytes = 16 * 1024 * 1024;

enum class Result {
    Accepted,      // an array of objects: *records holds one per element
    NotAnArray,    // a parse error or another top-level value
    NonObject,     // a well-formed array with an element that is not an object
};

// Appends to *records only when the result is Accepted.
Result parse(const QByteArray &json, QVector<ServerInfo *> *records);

} // namespace ServerListParser
