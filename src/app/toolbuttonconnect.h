/*
 * Declares a tool button that paints two centred lines of text over the stock button drawing. The
 * setters store a value and ask for a repaint, and paintEvent() draws from the stored fields.
 */
#pragma once
#include <QColor>
#include <QFont>
#include <QToolButton>

// The big state button: an action line and, below it, the chosen server.
class ToolButtonConnect : public QToolButton
{
    Q_OBJECT
public:
    explicit ToolButtonConnect(QWidget *parent = nullptr);

    void setTitle(const QString &text);
    void setSubtitle(const QString &text);
    void setTitleColor(const QColor &color);
    void setSubtitleColor(const QColor &color);

    QString title() const { return titleText; }
    QString subtitle() const { return subtitleText; }
    QColor titleColor() const { return titleCol; }
    QColor subtitleColor() const { return subColor; }
    QFont titleTextFont() const { return titleFont; }
    QFont subtitleTextFont() const { return subtitleFont; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont titleFont;
    QFont subtitleFont;
    // Pixels between the two lines; paintEvent() counts it in the block's height.
    int spacing = 5;
    QString titleText;
    QString subtitleText;
    QColor titleCol;
    QColor subColor;
};
