/*
 * Collects a subject and a message and sends them with the connection log and system information.
 * The log is joined once, in the constructor, so the ticket carries it as it stood when the dialog
 * was created, matching the line count in the notice. onSend() stops at the first missing field
 * and otherwise leaves posting and reporting to the inherited send().
 */
#include "support/gui/dialogsupport.h"
#include "ui_dialogsupport.h"

#include "settings/options.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>

DialogSupport::DialogSupport(QWidget *parent, const QStringList &connectionLog)
    : TicketDialog(parent), ui(new Ui::DialogSupport), m_logText(connectionLog.join(QLatin1Char('\n')))
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);
    connect(ui->btnOk, &QPushButton::clicked, this, &DialogSupport::onSend);

    // Nothing leaves the machine without the user knowing it does.
    auto *attached = new QLabel(this);
    attached->setObjectName(QStringLiteral("lblAttached"));
    attached->setWordWrap(true);
    // tr() fills %n from the list's size and leaves %1 for arg().
    attached->setText(tr("Sent with the ticket: the connection log since the program started (%n line(s)) "
                         "and the system information (%1).", nullptr, connectionLog.size())
                          .arg(support::operatingSystem()));
    // Position + 1 puts the notice right below edText.
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->edText) + 1, attached);
}

DialogSupport::~DialogSupport()
{
    delete ui;
}

void DialogSupport::onSend()
{
    const QString title = QCoreApplication::applicationName();
    support::Ticket ticket;
    ticket.username = Options::instance().username();
    if (ticket.username.isEmpty()) {
        QMessageBox::information(this, title, tr("It is necessary to setup a username in the settings."), QMessageBox::Ok);
        return;
    }
    if (ui->edSubject->text().isEmpty()) {
        QMessageBox::information(this, title, tr("You must enter a subject."), QMessageBox::Ok);
        return;
    }
    if (ui->edText->toPlainText().isEmpty()) {
        QMessageBox::information(this, title, tr("You must enter a message."), QMessageBox::Ok);
        return;
    }
    ticket.deptId = support::kSupportDept;
    ticket.subject = ui->edSubject->text();
    ticket.message = ui->edText->toPlainText();
    // Without this flag ticketBody() would leave out both the system information and vpnLogs, and
    // the notice shown in the dialog would be untrue.
    ticket.withSystemInfo = true;
    ticket.vpnLogs = m_logText;
    send(ticket, true, tr("Ticket successfully sent. Thank you."));
}
