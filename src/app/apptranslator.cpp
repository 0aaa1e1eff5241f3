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
    // A locale without a catalogue of its own gets the English one: the
    // sources are English, but their %n texts need its plural forms.
    const QString dir = QStringLiteral(":/translations");
    auto *own = new QTranslator(app);
    if (own->load(locale, QStringLiteral("vorlenvpn"), QStringLiteral("_"), dir)
        || own->load(QStringLiteral("vorlenvpn_en"), dir))
        QCoreApplication::installTranslator(own);
    else
        delete own;
}
