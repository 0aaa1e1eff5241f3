/*
 * Wraps the generated form, so that callers set and read the status text without knowing its
 * label.
 */
#include "app/splashwidget.h"
#include "ui_splashwidget.h"

SplashWidget::SplashWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SplashWidget)
{
    ui->setupUi(this);
}

SplashWidget::~SplashWidget()
{
    delete ui;
}

void SplashWidget::setText(const QString &text)
{
    ui->label->setText(text);
}

QString SplashWidget::text() const
{
    return ui->label->text();
}
