/*
 * Adds four font faces from the resources to Qt's font database; one that fails is logged and the
 * others are still tried.
 */
#include "app/appfonts.h"

#include <QDebug>
#include <QFontDatabase>
#include <QStringList>

void registerAppFonts()
{
    static bool done = false;
    if (done)
        return;
    // Set before loading, so a failed face is not retried.
    done = true;
    const QStringList faces{QStringLiteral("Regular"), QStringLiteral("Semibold"),
                            QStringLiteral("Bold"), QStringLiteral("Italic")};
    for (const QString &face : faces) {
        const QString path = QStringLiteral(":/Fonts/OpenSans-%1.ttf").arg(face);
        if (QFontDatabase::addApplicationFont(path) < 0)
            qWarning() << "cannot register font" << path;
    }
}
