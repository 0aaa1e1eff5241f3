#pragma once
#include <QObject>
#include <QStringList>

// With the "disableIPv6" setting, keeps every IPv6 packet off the physical
// links (wired and wireless) while a tunnel is connecting or up: the tunnel
// is IPv4, and IPv6 would go around it. Two firewall rules named "No-IPv6"
// block it; they are recorded in the settings store while in place, so the
// next start after a crash takes them away again.
class IPv6Protection : public QObject
{
    Q_OBJECT
public:
    // Changes nothing: recover() is the start's own step.
    explicit IPv6Protection(QObject *parent);
    // Takes the rules away when they are in place (quit).
    ~IPv6Protection() override;

    // Takes away rules a crashed run left in place.
    void recover();
    void setEnabled(bool on);
    bool isEnabled() const { return enabled; }
    static bool isActive();

    // The lines that add (on) or delete (off) the rules named ruleName that
    // block all of IPv6 leaving wired and wireless links.
    static QStringList commandLines(const QString &ruleName, bool on);
    // Runs them; whether every line ran.
    static bool run(const QString &ruleName, bool on);

private:
    bool enabled = false;
};
