/*
 * Shows log lines in a text browser and lets the user copy or save them. Lines given at
 * construction and lines added later both go through appendLine(), which strips their endings.
 * Copying and saving read the text back from the browser, so both yield what is shown.
 */
#include "dialogs/gui/showlog.h"
#include "ui_showlog.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>

ShowLog::ShowLog(QWidget *parent, const QStringList &lines)
    : QDialog(parent), ui(new Ui::ShowLog)
{
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) & ~Qt::WindowMaximizeButtonHint);
    ui->setupUi(this);

    auto *copy = new QPushButton(tr("Copy"), this);
    copy->setObjectName(QStringLiteral("btnCopy"));
    auto *save = new QPushButton(tr("Save..."), this);
    save->setObjectName(QStringLiteral("btnSave"));
    // Positions 0 and 1 put both buttons ahead of what the form already has there.
    ui->horizontalLayout->insertWidget(0, copy);
    ui->horizontalLayout->insertWidget(1, save);
    connect(copy, &QPushButton::clicked, this, &ShowLog::copyAll);
    connect(save, &QPushButton::clicked, this, &ShowLog::saveToFile);

    for (const QString &line : lines)
        appendLine(line);
}

ShowLog::~ShowLog()
{
    delete ui;
}

void ShowLog::appendLine(const QString &text)
{
    // Log lines come from OpenVPN and the server side; append() would read
    // them as rich text, so each goes in as a plain-text paragraph.
    QString line = text;
    // OpenVPN's management lines arrive with their "\r"; shown, it would
    // read as an extra empty paragraph.
    while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    QScrollBar *bar = ui->textBrowser->verticalScrollBar();
    // Taken before the insertion, which can raise maximum(): at 100 of 100 the view follows, at 60
    // of 100 it stays put.
    const bool atEnd = bar->value() >= bar->maximum();
    QTextCursor cursor(ui->textBrowser->document());
    cursor.movePosition(QTextCursor::End);
    // A new document already holds one empty block, which the first line fills; a break here would
    // leave a blank line on top.
    if (!m_empty)
        cursor.insertBlock();
    cursor.insertText(line);
    m_empty = false;
    if (atEnd)
        bar->setValue(bar->maximum());
}

void ShowLog::copyAll()
{
    QGuiApplication::clipboard()->setText(ui->textBrowser->toPlainText());
}

void ShowLog::saveToFile()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save the connection log"),
                                                      QDir::home().filePath(QStringLiteral("vorlenvpn-log.txt")),
                                                      tr("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    // The target is replaced only by commit(), so a failed write leaves an earlier log there
    // intact.
    QSaveFile file(path);
    const QByteArray text = ui->textBrowser->toPlainText().toUtf8() + '\n';
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        QMessageBox::information(this, QCoreApplication::applicationName(),
                                 tr("The log could not be saved to %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()),
                                 QMessageBox::Ok);
    }
}
