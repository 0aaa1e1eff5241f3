#pragma once
#include <QWidget>

namespace Ui {
class ConnectWidget;
}

// The connect panel: state buttons, chart, state strip and status rows.
// The main window drives it; it only shows the buttons of a state.
class ConnectWidget : public QWidget
{
    Q_OBJECT
public:
    enum State { Idle = 0, Connecting = 1, Connected = 2, Disconnecting = 3 };

    explicit ConnectWidget(QWidget *parent = nullptr);
    ~ConnectWidget() override;

    void setState(int state);
    int state() const { return m_state; }
    void setConnected(bool connected);
    // OpenVPN lost the server and tries again inside its run: the
    // connecting face titled "Reconnecting..." and an amber state strip.
    // Off gives the connecting face its own title back; the caller sets
    // the face that follows.
    void setReconnecting(bool on);
    void setServerText(const QString &text);
    QString serverText() const { return m_serverText; }

    Ui::ConnectWidget *ui;

private:
    int m_state = Idle;
    QString m_serverText;
};
