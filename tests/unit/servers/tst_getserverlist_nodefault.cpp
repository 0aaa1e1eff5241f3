#include "servers/getserverlist.h"

#include "localsite.h"

#include <QSignalSpy>
#include <QtTest>

// Built without the resource bundle: when both web sources fail and there is
// no built-in copy, error("") is the only signal.
class TestGetServerListNoDefault : public QObject
{
    Q_OBJECT
private slots:
    void allSourcesFail()
    {
        LocalSite site;
        QString why;
        QVERIFY2(site.start(&why), qPrintable(why));
        site.useForServices();
        site.setMode("serverlist", LocalSite::Html);
        site.setMode("fallback", LocalSite::Malformed);
        GetServerList list;
        QSignalSpy received(&list, &GetServerList::serversReceived);
        QSignalSpy failed(&list, &GetServerList::error);
        list.start();
        QVERIFY(list.wait(20000));
        QCOMPARE(received.count(), 0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), QString());
        QVERIFY(list.servers().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestGetServerListNoDefault)
#include "tst_getserverlist_nodefault.moc"
