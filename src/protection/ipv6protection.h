#pragma once
#include <QObject>

// Carries the on/off state of the IPv6 option while a tunnel is up. It
// changes nothing in the system's IPv6 configuration.
class IPv6Protection : public QObject
{
    Q_OBJECT
public:
    explicit IPv6Protection(QObject *parent);
    ~IPv6Protection() override;

    void setEnabled(bool on);
    bool isEnabled() const { return enabled; }

private:
    bool enabled = false;
};
