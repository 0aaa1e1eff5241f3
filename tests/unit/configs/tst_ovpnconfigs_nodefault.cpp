#include "configs/ovpnconfigs.h"

#include "testenv.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

// Built without the resource bundle: nothing stored and no built-in package.
class TestOVPNConfigsNoDefault : public QObject
{
    Q_OBJECT
private slots:
    void noPackageAnywhere()
    {
        QTemporaryDir settings;
        testenv::isolateSettings(settings);
        QCoreApplication::setOrganizationName("VorlenVPN");
        QCoreApplication::setApplicationName("VorlenVPN");
        QSettings().clear();
        OVPNConfigs configs;
        QSignalSpy received(&configs, &OVPNConfigs::configsReceived);
        QSignalSpy failed(&configs, &OVPNConfigs::error);
        QVERIFY(!configs.unpackConfigs());
        QCOMPARE(received.count(), 0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), QString("Error with code 10. Please contact support"));
    }

    // A stored package that is not an archive (from an older client, which
    // stored whatever it downloaded) lists nothing but does not stop the start.
    void storedJunkListsNothing()
    {
        QSettings().setValue("configsData", QByteArray("<html>not a package</html>"));
        OVPNConfigs configs;
        QSignalSpy received(&configs, &OVPNConfigs::configsReceived);
        QVERIFY(configs.unpackConfigs());
        QCOMPARE(received.count(), 1);
        QVERIFY(configs.configs().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOVPNConfigsNoDefault)
#include "tst_ovpnconfigs_nodefault.moc"
