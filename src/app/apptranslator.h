#pragma once
#include <QLocale>

// Installs the program's translation for the locale (by default the
// system's: LANGUAGE, LC_ALL, LC_MESSAGES, LANG) and Qt's own for the
// standard dialogs and buttons. A locale without a translation of the
// program gets the English catalogue (the plural forms of the English
// texts). Call once, after the application object exists.
void installAppTranslators(const QLocale &locale = QLocale());
