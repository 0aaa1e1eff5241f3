#pragma once
#include <QScrollArea>

// A dialog's page that shows its whole content wherever the screen has
// room for it (Qt's own scroll area asks for at most 24 lines) and scrolls
// only on a screen too short for the dialog: its minimum height is a few
// lines, so the dialog around it can shrink while its buttons stay in
// view. It never scrolls sideways; its minimum width leaves the content
// its own and the scroll bar's.
class ContentScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit ContentScrollArea(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
