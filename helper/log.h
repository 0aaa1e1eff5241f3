#pragma once
// The helper logs to stderr, one line per event (the journal under systemd).
#include <QString>

namespace helper {
void logLine(const QString &line);
}
