/*
 * Fills the dialog's form with the version text and a site link, both fixed when the program is
 * built.
 */
#include "dialogs/gui/dialogabout.h"
#include "ui_dialogabout.h"

#include "buildsettings.h"

DialogAbout::DialogAbout(QWidget *parent)
    : QDialog(parent), ui(new Ui::DialogAbout)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);
    ui->lblVersion->setText(tr("VorlenVPN, Version %1").arg(QStringLiteral(VORLENVPN_VERSION_TEXT)));
    const QString site = QStringLiteral(VORLENVPN_SERVICE_URL_DEFAULT);
    // Escaped because the label reads this text as HTML.
    ui->label_3->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(site.toHtmlEscaped(), site.toHtmlEscaped()));
}

DialogAbout::~DialogAbout()
{
    delete ui;
}
