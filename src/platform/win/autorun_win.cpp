/*
 * Adds or removes the program's entry under the current user's Run key, which Windows reads at
 * logon. applyAutorun() takes its command line from autorunCommand(), whose empty result means
 * that the path cannot be registered.
 */
#include "platform/autorun.h"

#include <QDir>
#include <QSettings>

namespace platform {

static const char *const kRunKey = "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

QString autorunCommand(const QString &programPath)
{
    // A quote inside the path would end the quoted command early.
    if (programPath.isEmpty() || programPath.contains(QLatin1Char('"')))
        return QString();
    // Quoted: an unquoted path with blanks ("C:\Program Files\...") lets
    // Windows try "C:\Program.exe" first.
    return QLatin1Char('"') + QDir::toNativeSeparators(programPath) + QLatin1Char('"');
}

bool applyAutorun(bool enabled, const QString &programPath)
{
    QSettings run(QString::fromLatin1(kRunKey), QSettings::NativeFormat);
    if (enabled) {
        const QString command = autorunCommand(programPath);
        if (command.isEmpty())
            return false;
        run.setValue(QStringLiteral("VorlenVPN"), command);
    } else {
        run.remove(QStringLiteral("VorlenVPN"));
    }
    // status() is read after sync(), so that a failed registry write turns into false.
    run.sync();
    return run.status() == QSettings::NoError;
}

} // namespace platform
