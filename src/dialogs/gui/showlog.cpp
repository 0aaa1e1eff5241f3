#include "dialogs/gui/showlog.h"
#include "ui_showlog.h"

ShowLog::ShowLog(QWidget *parent, const QStringList &lines)
    : QDialog(parent), ui(new Ui::ShowLog)
{
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) & ~Qt::WindowMaximizeButtonHint);
    ui->setupUi(this);
    // Log lines come from OpenVPN and the server side; append() would read
    // them as rich text, so each goes in as a plain-text paragraph.
    QTextCursor cursor(ui->textBrowser->document());
    bool first = true;
    for (QString line : lines) {
        // OpenVPN's management lines arrive with their "\r"; shown, it would
        // read as an extra empty paragraph.
        while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QLatin1Char('\n')))
            line.chop(1);
        if (!first)
            cursor.insertBlock();
        cursor.insertText(line);
        first = false;
    }
}

ShowLog::~ShowLog()
{
    delete ui;
}
