#pragma once
#include <QObject>

// Swallows mouse-button and key events addressed to the object it is
// installed on; mouse moves pass, so hover looks keep working.
class AppIgnoreEventsFilter : public QObject
{
    Q_OBJECT
public:
    explicit AppIgnoreEventsFilter(QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
