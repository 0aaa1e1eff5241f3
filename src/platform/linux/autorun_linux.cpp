#include "platform/autorun.h"

#include "buildsettings.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

static QString entryPath()
{
    // Honours XDG_CONFIG_HOME, as session managers do.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart/VorlenVPN.desktop");
}

QString autorunCommand(const QString &programPath)
{
    // Desktop Entry "Exec": a path with reserved characters must be quoted,
    // and inside the quotes ", `, $ and \ take a backslash. Field codes
    // start with %, so a literal one is doubled. Then the value itself is a
    // string whose backslashes are escaped once more.
    if (programPath.isEmpty() || programPath.contains(QLatin1Char('\n'))
        || programPath.contains(QLatin1Char('\r')) || programPath.contains(QChar(0)))
        return QString();
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (QChar c : programPath)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString arg;
    for (QChar c : programPath) {
        if (needsQuotes && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
                            || c == QLatin1Char('\\')))
            arg += QLatin1Char('\\');
        arg += c;
    }
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (needsQuotes)
        arg = QLatin1Char('"') + arg + QLatin1Char('"');
    arg.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return arg;
}

bool applyAutorun(bool enabled, const QString &programPath)
{
    const QString path = entryPath();
    if (!enabled)
        return !QFile::exists(path) || QFile::remove(path);

    const QString exec = autorunCommand(programPath);
    if (exec.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Started with the session, the program waits in the tray.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=VorlenVPN\n"
                                        "Exec=%1 --minimized\n"
                                        "Icon=%2\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(exec, QStringLiteral(VORLENVPN_APP_ID));
    file.write(text.toUtf8());
    return file.commit();
}

} // namespace platform
