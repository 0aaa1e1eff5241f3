/*
 * Turns the text typed by the user into a ticket for the feedback department. A click on btnOk
 * runs onSend(), which needs a stored username and a non-empty text before it hands the ticket to
 * the inherited send(). That call posts it, reports the outcome and accepts the dialog on success.
 */
#include "support/gui/dialogfeedback.h"
#include "ui_dialogfeedback.h"

#include "settings/options.h"

#include <QCoreApplication>
#include <QMessageBox>

DialogFeedback::DialogFeedback(QWidget *parent)
    : TicketDialog(parent), ui(new Ui::DialogFeedback)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);
    connect(ui->btnOk, &QPushButton::clicked, this, &DialogFeedback::onSend);
}

DialogFeedback::~DialogFeedback()
{
    delete ui;
}

void DialogFeedback::onSend()
{
    const QString title = QCoreApplication::applicationName();
    support::Ticket ticket;
    ticket.username = Options::instance().username();
    if (ticket.username.isEmpty()) {
        QMessageBox::information(this, title, tr("It is necessary to setup a username in the settings."), QMessageBox::Ok);
        return;
    }
    if (ui->edText->toPlainText().isEmpty()) {
        QMessageBox::information(this, title, tr("You must enter a feedback."), QMessageBox::Ok);
        return;
    }
    ticket.deptId = support::kFeedbackDept;
    ticket.subject = QStringLiteral("VorlenVPN Client Feedback");
    ticket.message = ui->edText->toPlainText();
    // The false keeps the request body out of the debug output.
    send(ticket, false, tr("Feedback successfully sent. Thank you."));
}
