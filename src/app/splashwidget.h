#pragma once
#include <QWidget>

namespace Ui {
class SplashWidget;
}

// The start-up panel: the background picture and a status text.
class SplashWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SplashWidget(QWidget *parent = nullptr);
    ~SplashWidget() override;

    void setText(const QString &text);
    QString text() const;

private:
    Ui::SplashWidget *ui;
};
