#pragma once
// Whether the helper service can be used, found out off the GUI thread:
// starting the service may take a system call that waits for a minute.
#include "platform/servicecontrol.h"

#include <QMetaType>
#include <QThread>

Q_DECLARE_METATYPE(platform::ServiceAccess)

class HelperCheck : public QThread
{
    Q_OBJECT
public:
    explicit HelperCheck(const QString &serviceName, QObject *parent = nullptr);
    ~HelperCheck() override;

    // What the user is told when the service cannot be used: what is wrong
    // and what to do about it on this system. Empty when it is reachable.
    static QString problemText(const platform::ServiceAccess &access);

signals:
    void checked(platform::ServiceAccess access);

protected:
    void run() override;

private:
    QString m_serviceName;
    platform::ServiceControl m_control;   // its handles stay while the program runs
};
