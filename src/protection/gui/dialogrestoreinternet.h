#pragma once
#include <QDialog>

namespace Ui { class DialogRestoreInternet; }

// Asked after a drop that the kill switch answered by cutting the internet.
class DialogRestoreInternet : public QDialog
{
    Q_OBJECT
public:
    enum Action { ActionClose = 0, ActionRestore = 1, ActionRestoreAndReconnect = 2 };

    explicit DialogRestoreInternet(QWidget *parent);
    ~DialogRestoreInternet() override;

    // Meaningful only when exec() returned Accepted.
    int selectedAction() const { return m_selectedAction; }

private slots:
    void onClickClose();
    void onClickRestore();
    void onClickRestoreAndReconnect();

private:
    Ui::DialogRestoreInternet *ui;
    int m_selectedAction = ActionClose;
};
