/*
 * A dialog that owns its generated form and frees it itself.
 */
#pragma once
#include <QDialog>

namespace Ui { class DialogAbout; }

class DialogAbout : public QDialog
{
    Q_OBJECT
public:
    explicit DialogAbout(QWidget *parent);
    ~DialogAbout() override;

private:
    Ui::DialogAbout *ui;
};
