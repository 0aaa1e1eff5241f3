#include "settings/gui/dialoggetusername.h"
#include "ui_dialoggetusername.h"

#include <QCoreApplication>
#include <QMessageBox>

DialogGetUsername::DialogGetUsername(QWidget *parent, const QString &username, const QString &password)
    : QDialog(parent), ui(new Ui::DialogGetUsername), m_username(username), m_password(password)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);
    connect(ui->btnOk, &QPushButton::clicked, this, &DialogGetUsername::onOk);
    ui->edUsername->setText(username);
    ui->edPassword->setText(password);
    // With the name known (a re-prompt after a refused password), typing
    // starts in the password.
    if (!username.isEmpty())
        ui->edPassword->setFocus(Qt::OtherFocusReason);
}

DialogGetUsername::~DialogGetUsername()
{
    delete ui;
}

void DialogGetUsername::onOk()
{
    // Only emptiness is refused: a name of blanks may be a real account.
    if (ui->edUsername->text().isEmpty() || ui->edPassword->text().isEmpty()) {
        QMessageBox::information(this, QCoreApplication::applicationName(),
                                 tr("Need enter username and password"), QMessageBox::Ok);
        return;
    }
    m_username = ui->edUsername->text();
    m_password = ui->edPassword->text();
    m_rememberMe = ui->cbRememberMe->isChecked();
    accept();
}
