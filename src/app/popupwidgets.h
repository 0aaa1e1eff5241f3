#pragma once
#include <QWidget>

namespace Ui {
class PopupWidgetConnected;
class PopupWidgetDisconnected;
}

// Five-second notices in the screen's top-right corner. "More >" opens the
// public-IP lookup page so the user can see the address the internet sees.
class PopupWidgetConnected : public QWidget
{
    Q_OBJECT
public:
    explicit PopupWidgetConnected(QWidget *parent = nullptr);
    ~PopupWidgetConnected() override;

    void setLocation(const QString &location);
    QString connectedToText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Ui::PopupWidgetConnected *ui;
};

class PopupWidgetDisconnected : public QWidget
{
    Q_OBJECT
public:
    explicit PopupWidgetDisconnected(QWidget *parent = nullptr);
    ~PopupWidgetDisconnected() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Ui::PopupWidgetDisconnected *ui;
};
