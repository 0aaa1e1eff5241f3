#pragma once
// A stand-in for the helper service and the platform queries: records every
// command line and answers from tables the test fills in.
#include "protection/systemaccess.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QHash>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

struct FakeSystem
{
    QStringList commands;
    bool reachable = true;      // false: every executeCommand fails to reach the service
    int exitCode = 0;
    QByteArray routePrint;
    bool adaptersOk = true;
    QVector<platform::AdapterInfo> adapters;
    QHash<QString, QStringList> dns;   // adapter name -> servers; missing: query fails
    QStringList notified;
    int flushes = 0;

    FakeSystem()
    {
        protection::SystemAccess &s = protection::systemAccess();
        s.executeCommand = [this](const QString &line, int &code) {
            commands << line;
            if (!reachable)
                return false;
            code = exitCode;
            return true;
        };
        s.routePrint = [this] { return routePrint; };
        s.listAdapters = [this](QVector<platform::AdapterInfo> *out) {
            *out = adaptersOk ? adapters : QVector<platform::AdapterInfo>();
            return adaptersOk;
        };
        s.adapterDnsServers = [this](const platform::AdapterInfo &a, QStringList *out) {
            if (!dns.contains(a.name))
                return false;
            *out = dns.value(a.name);
            return true;
        };
        s.notifyDhcpConfigChange = [this](const QString &name) {
            notified << name;
            return true;
        };
        s.flushResolverCache = [this] { ++flushes; };
    }
    ~FakeSystem() { protection::resetSystemAccess(); }

    void addAdapter(const QString &name, unsigned type, const QString &description,
                    const QStringList &servers)
    {
        platform::AdapterInfo a;
        a.name = name;
        a.type = type;
        a.description = description;
        a.index = unsigned(adapters.size() + 1);
        adapters << a;
        dns.insert(name, servers);
    }
};

// Each test function gets a settings store of its own.
struct IsolatedSettings
{
    QTemporaryDir dir;
    IsolatedSettings()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VorlenVPN"));
        QCoreApplication::setApplicationName(QStringLiteral("VorlenVPN"));
        testenv::isolateSettings(dir);
    }
};
