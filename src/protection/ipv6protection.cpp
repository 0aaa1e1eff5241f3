#include "protection/ipv6protection.h"

IPv6Protection::IPv6Protection(QObject *parent)
    : QObject(parent)
{
}

IPv6Protection::~IPv6Protection()
{
    enabled = false;
}

void IPv6Protection::setEnabled(bool on)
{
    if (on != enabled)
        enabled = on;
}
