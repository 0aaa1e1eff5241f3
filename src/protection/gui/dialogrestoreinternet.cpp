/*
 * Turns a press on one of three buttons into a stored choice. Each slot records its action before
 * accept() ends the dialog, so exec() returns Accepted for all three, Close included, and
 * selectedAction() tells the caller which it was.
 */
#include "protection/gui/dialogrestoreinternet.h"
#include "ui_dialogrestoreinternet.h"

DialogRestoreInternet::DialogRestoreInternet(QWidget *parent)
    : QDialog(parent), ui(new Ui::DialogRestoreInternet)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);
    connect(ui->btnClose, &QPushButton::clicked, this, &DialogRestoreInternet::onClickClose);
    connect(ui->btnRestore, &QPushButton::clicked, this, &DialogRestoreInternet::onClickRestore);
    connect(ui->btnRestoreAndReconnect, &QPushButton::clicked, this,
            &DialogRestoreInternet::onClickRestoreAndReconnect);
}

DialogRestoreInternet::~DialogRestoreInternet()
{
    // The generated form object has no QObject parent to free it; the widgets it points to belong
    // to the dialog.
    delete ui;
}

void DialogRestoreInternet::onClickClose()
{
    m_selectedAction = ActionClose;
    accept();
}

void DialogRestoreInternet::onClickRestore()
{
    m_selectedAction = ActionRestore;
    accept();
}

void DialogRestoreInternet::onClickRestoreAndReconnect()
{
    m_selectedAction = ActionRestoreAndReconnect;
    accept();
}
