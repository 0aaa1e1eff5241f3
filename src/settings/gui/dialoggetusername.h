#pragma once
#include <QDialog>
#include <QString>

namespace Ui { class DialogGetUsername; }

// Asks for the account name and password when the settings lack one. It
// stores nothing itself: the caller decides, by rememberMe(), whether the
// entered values go into Options.
class DialogGetUsername : public QDialog
{
    Q_OBJECT
public:
    DialogGetUsername(QWidget *parent, const QString &username, const QString &password);
    ~DialogGetUsername() override;

    QString username() const { return m_username; }
    QString password() const { return m_password; }
    bool rememberMe() const { return m_rememberMe; }

private slots:
    void onOk();

private:
    Ui::DialogGetUsername *ui;
    QString m_username;
    QString m_password;
    bool m_rememberMe = false;
};
