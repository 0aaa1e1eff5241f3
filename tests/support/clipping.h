#pragma once
#include <QString>
#include <QStringList>

class QObject;
class QWidget;

// Whether the texts of a window fit the room their widgets give them, as a
// user would see it: each label's, button's and combo box item's text
// against its widget's contents (the connect button's two painted lines
// across its width, a word-wrapped label's lines in its height, a line's
// ink in its label's height).

// One line per visible text that does not fit: the widget, the text, the
// pixels it needs and has. Empty when every text fits.
QStringList clippedTexts(QWidget *window);

// "QLabel lblIP": a widget's class and object name, as the lines above name it.
QString nameOf(const QObject *o);
// A label's text as it reads, rich text reduced to its plain text.
QString plainText(const QString &text);
