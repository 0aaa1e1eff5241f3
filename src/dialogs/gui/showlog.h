#pragma once
#include <QDialog>
#include <QStringList>

namespace Ui { class ShowLog; }

// The connection log of the current attempt, one paragraph per line.
class ShowLog : public QDialog
{
    Q_OBJECT
public:
    ShowLog(QWidget *parent, const QStringList &lines);
    ~ShowLog() override;

private:
    Ui::ShowLog *ui;
};
