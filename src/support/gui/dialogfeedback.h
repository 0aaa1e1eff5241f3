/*
 * A dialog that sends the user's typed text as a feedback ticket through TicketDialog's send step.
 */
#pragma once
#include "support/gui/ticketsender.h"


namespace Ui { class DialogFeedback; }

class DialogFeedback : public support::TicketDialog
{
    Q_OBJECT
public:
    explicit DialogFeedback(QWidget *parent);
    ~DialogFeedback() override;

private slots:
    void onSend();

private:
    Ui::DialogFeedback *ui;
};
