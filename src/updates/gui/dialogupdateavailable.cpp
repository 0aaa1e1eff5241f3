/*
 * Stores the user's choice before accept(). Both buttons accept, so the caller must tell them
 * apart by downloadChosen(), not by the dialog result. A checked cbSkip makes showAtStartup()
 * false with either button; any other way of closing leaves both defaults.
 */
#include "updates/gui/dialogupdateavailable.h"
#include "ui_dialogupdateavailable.h"

DialogUpdateAvailable::DialogUpdateAvailable(QWidget *parent, const QString &text)
    : QDialog(parent), ui(new Ui::DialogUpdateAvailable)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);
    ui->label->setText(text);
    ui->cbSkip->setChecked(false);
    connect(ui->btnDownload, &QPushButton::clicked, this, &DialogUpdateAvailable::onDownload);
    connect(ui->btnSkip, &QPushButton::clicked, this, &DialogUpdateAvailable::onSkip);
}

DialogUpdateAvailable::~DialogUpdateAvailable()
{
    delete ui;
}

void DialogUpdateAvailable::onSkip()
{
    m_showAtStartup = !ui->cbSkip->isChecked();
    m_downloadChosen = false;
    accept();
}

void DialogUpdateAvailable::onDownload()
{
    m_showAtStartup = !ui->cbSkip->isChecked();
    m_downloadChosen = true;
    accept();
}
