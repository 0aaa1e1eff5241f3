#pragma once
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testenv {

// Whether this process may create network namespaces (root with `ip netns`).
// When not, *why says so in one line, for QSKIP.
bool canUseNetns(QString *why);

// Points QSettings (and XDG paths) at a fresh temporary folder for this
// process, so tests never read or write the user's real settings.
void isolateSettings(const QTemporaryDir &dir);

// Runs a program with arguments (no shell); returns its exit code, -1 if it
// could not start. Output goes to *out when given.
int run(const QString &program, const QStringList &args, QString *out = nullptr, int timeoutMs = 60000);

// Ends a started process: SIGTERM, then SIGKILL after graceMs.
void endProcess(QProcess &process, int graceMs = 10000);

} // namespace testenv

#define VORLEN_REQUIRE_NETNS()                       \
    do {                                             \
        QString why_;                                \
        if (!testenv::canUseNetns(&why_))            \
            QSKIP(qPrintable(why_));                 \
    } while (0)
