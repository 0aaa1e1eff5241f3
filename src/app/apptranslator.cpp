#include "app/apptranslator.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

void installAppTranslators(const QLocale &locale)
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    // Qt's texts (message box buttons, line edit menus) from the system's
    // qttranslations; the program's from its resources.
    auto *qt = new QTranslator(app);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    auto *own = new QTranslator(app);
    if (own->load(locale, QStringLiteral("vorlenvpn"), QStringLiteral("_"), QStringLiteral(":/translations")))
        QCoreApplication::installTranslator(own);
    else
        delete own;
}
