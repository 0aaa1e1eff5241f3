#pragma once
#include <QObject>
#include <QStringList>

// Blocks the usual STUN ports (UDP 3478 and 19302, both directions) with four
// firewall rules named "No-WebRTC", so web pages cannot learn the real
// addresses around the tunnel. The rules outlive the program; the state here
// starts from the stored setting and follows the user's changes.
class WebRTCProtection : public QObject
{
    Q_OBJECT
public:
    WebRTCProtection(QObject *parent, bool enabled);

    void setEnabled(bool on);
    bool isEnabled() const { return enabled; }

    // The four command lines that add (on) or delete (off) the rules.
    static QStringList commandLines(bool on);

private:
    bool enabled;
};
