#pragma once
#include <QDialog>
#include <QStringList>

namespace Ui { class ShowLog; }

// The connection log since the program started, one paragraph per line;
// it follows new lines while open, and can be copied or saved.
class ShowLog : public QDialog
{
    Q_OBJECT
public:
    ShowLog(QWidget *parent, const QStringList &lines);
    ~ShowLog() override;

public slots:
    // Adds a line at the end; the view follows it when it was at the end.
    void appendLine(const QString &line);

private:
    void copyAll();
    void saveToFile();

    Ui::ShowLog *ui;
    bool m_empty = true;
};
