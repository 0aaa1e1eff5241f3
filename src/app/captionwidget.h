#pragma once
#include <QImage>
#include <QWidget>

class QToolButton;

// The frameless window's title bar: paints the title image, drags the
// window with the left button and passes on its three button clicks.
class CaptionWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CaptionWidget(QWidget *parent = nullptr);

    void setSettingsEnabled(bool enabled);

signals:
    void clickMinimize();
    void clickClose();
    void clickSettings(int x, int y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private slots:
    void onClickSettings();

private:
    QImage titleImage;
    int dragOffsetX = 0;
    int dragOffsetY = 0;
    bool dragging = false;
    QToolButton *settingsButton = nullptr;
    QToolButton *closeButton = nullptr;
    QToolButton *minimizeButton = nullptr;
};
