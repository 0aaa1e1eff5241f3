/*
 * Exercises Options against a settings file and checks its defaults, how stored values convert,
 * which changes reach the file at once, what the save on destruction adds, and where the password
 * ends up. initTestCase passes a temporary directory to testenv::isolateSettings before the
 * settings are opened, and init empties them before each test row. Most tests build an Options in
 * an inner scope, let its destructor save, then look at the file through store() or a second
 * Options. A nullptr argument runs Options without a credential store, while FakeStore supplies
 * one whose answers can be delayed. The SIGKILL test drives a separate probe program named by
 * OPTIONS_PROBE.
 */
#include "settings/options.h"
#include "buildsettings.h"
#include "testenv.h"

#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QFile>
#include <QTimer>
#include <functional>
#include <QtTest>
#include <csignal>

namespace {

// Stands in for the platform's credential store: answers from the event
// loop, or, while `hold` is set, only when the test releases them (a slow
// keyring).
class FakeStore : public CredentialStore
{
public:
    // Lives outside FakeStore because Options takes ownership of the store and destroys it. The
    // test declares a State before the Options, so it can arrange the entry beforehand and inspect
    // it afterwards, and one State can serve two Options in turn, like a keyring that outlasts a
    // restart.
    struct State {
        bool available = true;
        // Separates "no entry" from an entry with an empty value: the first makes read() answer
        // NotFound, the second Ok with empty text.
        bool hasEntry = false;
        QString value;
        int writes = 0;
        bool hold = false;
        QVector<std::function<void()>> held;
        // The answers held so far, and every later one as it comes.
        void release()
        {
            // The flag is cleared and the queue emptied before any answer runs, because an answer
            // may call back into the store. Such a follow-up request then goes through the timer
            // instead of being appended to held, where nothing would release it.
            hold = false;
            const auto answers = held;
            held.clear();
            for (const auto &a : answers)
                a();
        }
    };
    explicit FakeStore(State *state) : s(state) {}
    void read(Answer answer) override
    {
        // Captures the State pointer instead of this, so the answer does not depend on the
        // FakeStore object still existing. The fields are examined when the answer runs, not when
        // the request is made, so a held read reports the state at the moment of release.
        later([s = s, answer] {
            if (!s->available) return answer(Unavailable, QString());
            if (!s->hasEntry) return answer(NotFound, QString());
            answer(Ok, s->value);
        });
    }
    void write(const QString &password, Answer answer) override
    {
        // The password is captured by value because the caller's string may be gone by the time
        // the answer runs. When the store is unavailable the function leaves before touching the
        // entry, which is why the "no store" row can expect an unchanged State.
        later([s = s, answer, password] {
            if (!s->available) return answer(Unavailable, QString());
            ++s->writes;
            s->hasEntry = true;
            s->value = password;
            answer(Ok, QString());
        });
    }
    void remove(Answer answer) override
    {
        // Removing an entry that does not exist also answers Ok; only an unavailable store reports
        // an error.
        later([s = s, answer] {
            if (!s->available) return answer(Unavailable, QString());
            s->hasEntry = false;
            s->value.clear();
            answer(Ok, QString());
        });
    }
private:
    // All three operations answer through here. A zero timer fires once control is back in the
    // event loop, so a caller does not get its answer inside its own read() or write() call, and a
    // test has to spin the loop (the QTRY_ macros) to see it. Held answers differ: they run
    // directly inside release().
    void later(const std::function<void()> &answer)
    {
        if (s->hold)
            s->held << answer;
        else
            QTimer::singleShot(0, answer);
    }
    State *s;
};

// The complete set of keys in the file after an Options has been destroyed. defaultsAndFullSave
// sorts both sides before comparing, so the order here is free, but a key that Options gains or
// loses has to be changed here too.
const char *const kAllKeys[] = {
    "username", "password", "protocol", "openVpnProtocol", "openVpnPort", "topology",
    "favoriteServers", "showFavorites", "region", "selHostname", "selPort", "killSwitch",
    "dnsLeaks", "webRTC", "disableIPv6", "connectOnStart", "autorun", "autoReconnect",
    "checkUpdate", "minimizeToTray",
};

} // namespace

class TestOptions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void defaultsAndFullSave();
    void presentKeysConvertAsQVariant_data();
    void presentKeysConvertAsQVariant();
    void favouritesTextOrderAndCollapse();
    void onlySixSettersSignal();
    void protocolChangeKeepsOpenVpnSettings();
    void selectedServerReference();
    void passwordRoundTripThroughCipher_data();
    void passwordRoundTripThroughCipher();
    void undecipherablePasswordLoadsEmpty();
    void credentialStore_data();
    void credentialStore();
    void slowCredentialStore_data();
    void slowCredentialStore();
    void changeSurvivesSigkill_data();
    void changeSurvivesSigkill();
    void writesOnlyWhatChanged_data();
    void writesOnlyWhatChanged();

private:
    // Opens the settings anew on each call. The destructor of a QSettings writes pending changes
    // out, so a one-line store().setValue(...) is in the file by the end of the statement.
    // Returning by value relies on guaranteed copy elision, since a QObject cannot be copied.
    QSettings store() { return QSettings(QStringLiteral("VorlenVPN"), QStringLiteral("VorlenVPN")); }
    QTemporaryDir m_dir;
};

void TestOptions::initTestCase()
{
    QVERIFY(m_dir.isValid());
    testenv::isolateSettings(m_dir);
    // These match the names that store() and init() spell out, so a QSettings built from the
    // application's names opens the same settings.
    QCoreApplication::setOrganizationName("VorlenVPN");
    QCoreApplication::setApplicationName("VorlenVPN");
}

void TestOptions::init()
{
    QSettings s(QStringLiteral("VorlenVPN"), QStringLiteral("VorlenVPN"));
    s.clear();
    // Pushes the emptied state to disk before the test body starts, so neither an Options nor a
    // direct look at the file finds keys from the previous row.
    s.sync();
}

// Two halves: with no keys present each getter gives its default and the file stays empty, then
// leaving the scope destroys the Options, which writes all 20 keys although no setter was called.
void TestOptions::defaultsAndFullSave()
{
    {
        Options o(nullptr);
        QCOMPARE(o.username(), QString());
        QCOMPARE(o.password(), QString());
        QCOMPARE(o.protocol(), int(PROTO_OPENVPN));
        QCOMPARE(o.openVpnProtocol(), int(TRANSPORT_UDP));
        QCOMPARE(o.openVpnPort(), -1);
        QCOMPARE(o.topology(), int(TOPO_SHARED));
        QCOMPARE(o.favoriteList(), QStringList());
        QCOMPARE(o.showFavorites(), false);
        QCOMPARE(o.region(), QStringLiteral("All"));
        QCOMPARE(o.selectedServer().hostname, QString());
        QCOMPARE(o.selectedServer().port, -1);
        QCOMPARE(o.killSwitch(), false);
        // Some switches default to true, so loading has to tell an absent key from a stored false.
        // The "false text in a default-true bool" row below covers the stored side.
        QCOMPARE(o.dnsLeaks(), true);
        QCOMPARE(o.webRTC(), false);
        QCOMPARE(o.disableIPv6(), true);
        QCOMPARE(o.connectOnStart(), false);
        QCOMPARE(o.autorun(), false);
        QCOMPARE(o.autoReconnect(), true);
        QCOMPARE(o.checkUpdate(), true);
        QCOMPARE(o.minimizeToTray(), false);
        QVERIFY(store().allKeys().isEmpty());   // loading writes nothing
    }
    QSettings s = store();
    QStringList expected;
    for (const char *k : kAllKeys)
        expected << QLatin1String(k);
    QStringList keys = s.allKeys();
    keys.sort();
    expected.sort();
    QCOMPARE(keys, expected);
    // An empty password is saved as empty text, not as an enciphered empty string. Later tests
    // rely on this when they take an empty key to mean that the file holds no password.
    QCOMPARE(s.value("password").toString(), QString());
    QCOMPARE(s.value("openVpnPort").toInt(), -1);
    QCOMPARE(s.value("region").toString(), QStringLiteral("All"));
}

// A default applies only when the key is absent. A key that is present goes through QVariant's
// conversion even if the result is useless: "abc" becomes 0 rather than the default protocol, and
// an empty region stays empty rather than turning into "All".
void TestOptions::presentKeysConvertAsQVariant_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("text in an int key reads 0") << "protocol" << QVariant("abc") << QVariant(0);
    QTest::newRow("numeric text in an int key") << "openVpnPort" << QVariant("1194") << QVariant(1194);
    QTest::newRow("false text in a default-true bool") << "dnsLeaks" << QVariant("false") << QVariant(false);
    QTest::newRow("empty region is not All") << "region" << QVariant("") << QVariant("");
    QTest::newRow("int in a string key") << "username" << QVariant(42) << QVariant("42");
}

// Maps a settings key to the getter that reads it. A data row with a further key needs a branch
// here, since an unlisted key yields an invalid QVariant.
static QVariant readBack(Options &o, const QString &key)
{
    if (key == "protocol") return o.protocol();
    if (key == "openVpnPort") return o.openVpnPort();
    if (key == "dnsLeaks") return o.dnsLeaks();
    if (key == "region") return o.region();
    if (key == "username") return o.username();
    return QVariant();
}

void TestOptions::presentKeysConvertAsQVariant()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, expected);
    {
        // The scope closes this QSettings first, so the stored value is in place before the
        // Options below loads.
        QSettings s = store();
        s.setValue(key, stored);
    }
    Options o(nullptr);
    QCOMPARE(readBack(o, key), expected);
}

void TestOptions::favouritesTextOrderAndCollapse()
{
    {
        Options o(nullptr);
        o.addFavorite("192.0.2.9");
        o.addFavorite("192.0.2.10");
        o.addFavorite("198.51.100.1");
        o.addFavorite("192.0.2.9");
        QCOMPARE(o.removeFavorite("203.0.113.7"), 0);
    }
    QCOMPARE(store().value("favoriteServers").toStringList(),
             QStringList({"192.0.2.10", "192.0.2.9", "198.51.100.1"}));

    store().setValue("favoriteServers", QStringList({"198.51.100.1", "192.0.2.9", "198.51.100.1"}));
    {
        Options o(nullptr);
        QVERIFY(o.isFavorite("198.51.100.1"));
        QCOMPARE(o.removeFavorite("198.51.100.1"), 1);
        QVERIFY(!o.isFavorite("198.51.100.1"));
    }
    QCOMPARE(store().value("favoriteServers").toStringList(), QStringList({"192.0.2.9"}));
}

// Pins down which setters emit optionsChanged: one signal for each of the first six calls, and
// none for the fourteen calls after them.
void TestOptions::onlySixSettersSignal()
{
    Options o(nullptr);
    QSignalSpy spy(&o, &Options::optionsChanged);
    o.setUsername("u");
    o.setPassword("p");
    o.setProtocol(PROTO_OPENVPN);
    o.setOpenVpnProtocol(TRANSPORT_TCP);
    o.setOpenVpnPort(443);
    o.setTopology(o.topology());   // unchanged value still signals
    QCOMPARE(spy.count(), 6);

    // The twelve setters here are given values that differ from the defaults, so their silence
    // cannot be put down to an unchanged value.
    o.setShowFavorites(true);
    o.setRegion("Europe");
    o.setSelectedServer({"h", 1});
    o.setKillSwitch(true);
    o.setDnsLeaks(false);
    o.setWebRTC(true);
    o.setDisableIPv6(false);
    o.setConnectOnStart(true);
    o.setAutorun(true);
    o.setAutoReconnect(false);
    o.setCheckUpdate(false);
    o.setMinimizeToTray(true);
    o.addFavorite("192.0.2.1");
    o.removeFavorite("192.0.2.1");
    QCOMPARE(spy.count(), 6);
}

void TestOptions::protocolChangeKeepsOpenVpnSettings()
{
    {
        Options o(nullptr);
        o.setOpenVpnProtocol(TRANSPORT_TCP);
        o.setOpenVpnPort(443);
        o.setProtocol(PROTO_PPTP);
    }
    // A second Options has to read the values from the file, so this shows that switching to PPTP
    // leaves the OpenVPN transport and port stored for a later switch back.
    Options o(nullptr);
    QCOMPARE(o.protocol(), int(PROTO_PPTP));
    QCOMPARE(o.openVpnProtocol(), int(TRANSPORT_TCP));
    QCOMPARE(o.openVpnPort(), 443);
}

// selectedServer() hands out a reference into the Options, so a change made through it bypasses
// the setter. The setter writes at once, as the check inside the scope shows, while the cleared
// host name is looked for only after the destructor has saved. The port, 1194, is untouched by the
// edit.
void TestOptions::selectedServerReference()
{
    {
        Options o(nullptr);
        o.setSelectedServer({"de1.example", 1194});
        QCOMPARE(store().value("selHostname").toString(), QStringLiteral("de1.example"));
        o.selectedServer().hostname.clear();
        QCOMPARE(o.selectedServer().hostname, QString());
    }
    QCOMPARE(store().value("selHostname").toString(), QString());
    QCOMPARE(store().value("selPort").toInt(), 1194);
}

// The tick in the second row lies outside Latin-1, so it would be lost if the text went through an
// 8-bit encoding on its way to the cipher and back.
void TestOptions::passwordRoundTripThroughCipher_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("ascii") << QStringLiteral("hunter2");
    QTest::newRow("non-ascii") << QString::fromUtf8("päss wörd ✓");
    QTest::newRow("long") << QString(2000, QLatin1Char('k'));
}

void TestOptions::passwordRoundTripThroughCipher()
{
    QFETCH(QString, password);
    {
        Options o(nullptr);
        o.setPassword(password);
    }
    const QString stored = store().value("password").toString();
    // Has to accompany the next check: an empty string does not contain the password either, so
    // without this a password that was not saved would pass.
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains(password));
    Options o(nullptr);
    QCOMPARE(o.password(), password);
}

// Builds an envelope that the cipher rejects: encipher a text, undo the base64, overwrite the
// first byte, encode again. Options then loads an empty password instead of garbage. ignoreMessage
// has to come before the Options is constructed, and it fails the test if the warning does not
// appear.
void TestOptions::undecipherablePasswordLoadsEmpty()
{
    CredentialCipher cipher(VORLENVPN_CIPHER_KEY_VALUE);
    QByteArray envelope = QByteArray::fromBase64(cipher.encryptText("secret").toLatin1());
    envelope[0] = 7;
    store().setValue("password", QString::fromLatin1(envelope.toBase64()));
    QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
    Options o(nullptr);
    QCOMPARE(o.password(), QString());
}

// A null inStoreBefore means that the store has no entry. keyEmptyAfter tells whether the
// "password" key in the settings file is empty at the end, that is, whether the password has left
// the file.
void TestOptions::credentialStore_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("legacy");       // an enciphered "password" from an older build
    QTest::addColumn<bool>("legacyBroken"); // ... that does not decipher
    QTest::addColumn<QString>("inStoreBefore");
    QTest::addColumn<QString>("expectedPassword");
    QTest::addColumn<bool>("keyEmptyAfter");
    QTest::addColumn<QString>("inStoreAfter");

    // The store answers NotFound, so the deciphered "old-secret" from the file is used, written to
    // the store, and the key in the file is emptied.
    QTest::newRow("legacy value moves into the store") << true << true << false << QString() << "old-secret" << true << "old-secret";
    QTest::newRow("store holds the password") << true << false << false << "kept" << "kept" << true << "kept";
    QTest::newRow("no store: legacy stays enciphered") << false << true << false << QString() << "old-secret" << false << QString();
    // With nothing usable in the file the store's "kept" wins, and the broken text is cleared from
    // the file as well.
    QTest::newRow("undecipherable legacy leaves the store's password")
        << true << true << true << "kept" << "kept" << true << "kept";
}

void TestOptions::credentialStore()
{
    QFETCH(bool, available);
    QFETCH(bool, legacy);
    QFETCH(bool, legacyBroken);
    QFETCH(QString, inStoreBefore);
    QFETCH(QString, expectedPassword);
    QFETCH(bool, keyEmptyAfter);
    QFETCH(QString, inStoreAfter);

    FakeStore::State state;
    state.available = available;
    state.hasEntry = !inStoreBefore.isNull();
    state.value = inStoreBefore;
    if (legacy) {
        CredentialCipher cipher(VORLENVPN_CIPHER_KEY_VALUE);
        QByteArray envelope = QByteArray::fromBase64(cipher.encryptText("old-secret").toLatin1());
        // XOR with a nonzero constant changes the byte whatever it was, so the envelope is certain
        // to differ from the valid one.
        if (legacyBroken)
            envelope[envelope.size() - 1] = char(envelope.at(envelope.size() - 1) ^ 0x5A);   // checksum fails
        store().setValue("password", QString::fromLatin1(envelope.toBase64()));
    }
    {
        Options o(std::make_unique<FakeStore>(&state));
        // Spins the event loop until the store's first answer has come through the timer. Before
        // that the password is not settled and the checks below would run too early.
        QTRY_VERIFY(!o.credentialStorePending());
        QCOMPARE(o.password(), expectedPassword);
        QCOMPARE(store().value("password").toString().isEmpty(), keyEmptyAfter);
    }
    // The same check as inside the scope, repeated after the destructor: the exit save must not
    // put a password that lives in the store back into the file.
    QCOMPARE(store().value("password").toString().isEmpty(), keyEmptyAfter);
    QCOMPARE(state.value, inStoreAfter);

    // A changed password goes where the password lives, at once.
    Options o(std::make_unique<FakeStore>(&state));
    // This second Options over the same State plays the next start of the program. Waiting here
    // makes sure that setPassword runs after the store has answered; slowCredentialStore covers
    // the other order.
    QTRY_VERIFY(!o.credentialStorePending());
    o.setPassword("new one");
    if (available) {
        QTRY_COMPARE(state.value, QStringLiteral("new one"));
        QCOMPARE(store().value("password").toString(), QString());
    } else {
        CredentialCipher cipher(VORLENVPN_CIPHER_KEY_VALUE);
        QCOMPARE(cipher.decryptText(store().value("password").toString()), QStringLiteral("new one"));
        // Anyone who reads the file can decipher it with the program: only
        // its owner may.
        const QFileDevice::Permissions ownerGroupOther(0x7077);
        // The mask keeps the owner, group and other bits and drops Qt's separate User bits
        // (0x0700), which describe whoever runs the test. What remains must be exactly read and
        // write for the owner.
        QCOMPARE(QFile::permissions(store().fileName()) & ownerGroupOther,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QCOMPARE(o.passwordInCredentialStore(), available);
}

void TestOptions::slowCredentialStore_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("inStore");    // null: no entry
    QTest::addColumn<QString>("typed");      // set before the store answers; null: nothing
    QTest::addColumn<QString>("expectedPassword");

    QTest::newRow("the stored password arrives") << true << "kept" << QString() << "kept";
    QTest::newRow("no entry") << true << QString() << QString() << QString();
    QTest::newRow("no keyring answers") << false << QString() << QString() << QString();
    QTest::newRow("typed meanwhile goes into the store") << true << "kept" << "typed" << "typed";
    QTest::newRow("typed meanwhile, no keyring: kept in the file") << false << QString() << "typed" << "typed";
}

// Covers the time between constructing an Options and the store's answer. In the "typed meanwhile"
// row the store holds "kept", the user sets "typed" before the read is answered, and the late
// answer must not overwrite it: the password stays "typed", replaces "kept" in the store, and
// leaves the file.
void TestOptions::slowCredentialStore()
{
    QFETCH(bool, available);
    QFETCH(QString, inStore);
    QFETCH(QString, typed);
    QFETCH(QString, expectedPassword);

    store().setValue("username", "vorlen");
    FakeStore::State state;
    state.available = available;
    state.hasEntry = !inStore.isNull();
    state.value = inStore;
    // Must be set before the Options exists, or the first read would be put on the timer and could
    // not be held back.
    state.hold = true;

    // Everything but the password is there before the store answers.
    Options o(std::make_unique<FakeStore>(&state));
    QCOMPARE(o.username(), QStringLiteral("vorlen"));
    QVERIFY(o.credentialStorePending());
    QVERIFY(o.password().isEmpty());
    QVERIFY(!o.passwordInCredentialStore());
    CredentialCipher cipher(VORLENVPN_CIPHER_KEY_VALUE);
    if (!typed.isNull()) {
        o.setPassword(typed);
        QCOMPARE(o.password(), typed);
        // Nothing is lost if the store never answers.
        QCOMPARE(cipher.decryptText(store().value("password").toString()), typed);
    }

    // Connected before release(), which runs the held answer directly. The count is therefore
    // already 1 on return, with no event loop in between.
    QSignalSpy answered(&o, &Options::credentialStoreAnswered);
    state.release();
    QCOMPARE(answered.count(), 1);
    QVERIFY(!o.credentialStorePending());
    QCOMPARE(o.password(), expectedPassword);
    QCOMPARE(o.passwordInCredentialStore(), available);
    if (available) {
        // Polls because a write that follows the read's answer may still be waiting in the timer.
        QTRY_COMPARE(state.value, typed.isNull() ? inStore : typed);
        QCOMPARE(store().value("password").toString(), QString());
    } else {
        QCOMPARE(cipher.decryptText(store().value("password").toString()), expectedPassword);
    }
}

// The columns what and value are handed to the probe as its arguments; key and expected say what
// the file must hold after the kill.
void TestOptions::changeSurvivesSigkill_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("signalling setter") << "protocol" << "8" << "protocol" << QVariant(8);
    QTest::newRow("silent setter") << "killSwitch" << "true" << "killSwitch" << QVariant(true);
    QTest::newRow("favourite") << "favorite" << "192.0.2.5" << "favoriteServers" << QVariant(QStringList{"192.0.2.5"});
    QTest::newRow("region") << "region" << "Asia" << "region" << QVariant("Asia");
    QTest::newRow("selection") << "selected" << "nl2.example" << "selHostname" << QVariant("nl2.example");
}

// SIGKILL runs no destructors, so the exit save cannot help: a value found in the file afterwards
// was written while the probe was still running. The probe's "ready" line is the cue for the kill.
void TestOptions::changeSurvivesSigkill()
{
    QFETCH(QString, what);
    QFETCH(QString, value);
    QFETCH(QString, key);
    QFETCH(QVariant, expected);

    const QString probe = qEnvironmentVariable("OPTIONS_PROBE");
    if (probe.isEmpty())
        QSKIP("OPTIONS_PROBE not set (run through ctest)");
    QProcess p;
    p.start(probe, {what, value});
    QVERIFY(p.waitForStarted());
    QVERIFY(p.waitForReadyRead(10000));
    QCOMPARE(p.readLine().trimmed(), QByteArray("ready"));
    ::kill(pid_t(p.processId()), SIGKILL);
    QVERIFY(p.waitForFinished());
    // Confirms that the probe died from the signal. After a normal exit its destructors could have
    // saved the value, and the checks below would prove nothing.
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);

    QSettings s = store();
    // Other types are compared as text, because a value read back from a settings file may be a
    // string: QVariant(8) and a stored "8" both give "8", and true gives "true".
    if (expected.type() == QVariant::StringList)
        QCOMPARE(s.value(key).toStringList(), expected.toStringList());
    else
        QCOMPARE(s.value(key).toString(), expected.toString());
}

// One setter by name, as the rows below and the probe name them.
static void apply(Options &o, const QString &what, const QString &value)
{
    // The port is fixed at 443 for "selected", so the same host name twice means the same
    // selection. "selectedInPlace" edits through the reference and then needs
    // saveSelectedServer(), since no setter sees the change. An empty name is accepted and sets
    // nothing; an unknown one is reported as a failure.
    if (what == "username") o.setUsername(value);
    else if (what == "password") o.setPassword(value);
    else if (what == "protocol") o.setProtocol(value.toInt());
    else if (what == "openVpnPort") o.setOpenVpnPort(value.toInt());
    else if (what == "killSwitch") o.setKillSwitch(value == "true");
    else if (what == "dnsLeaks") o.setDnsLeaks(value == "true");
    else if (what == "showFavorites") o.setShowFavorites(value == "true");
    else if (what == "region") o.setRegion(value);
    else if (what == "favorite") o.addFavorite(value);
    else if (what == "selected") o.setSelectedServer({value, 443});
    else if (what == "selectedInPlace") { o.selectedServer().hostname = value; o.saveSelectedServer(); }
    else QVERIFY2(what.isEmpty(), qPrintable(what));
}

// Whether o holds value for the setter named what.
static bool holds(Options &o, const QString &what, const QString &value)
{
    // Reads the text as apply() does: exactly "true" is true, and other text is false.
    const auto flag = [&value](bool b) { return b == (value == "true"); };
    if (what == "username") return o.username() == value;
    if (what == "password") return o.password() == value;
    if (what == "protocol") return o.protocol() == value.toInt();
    if (what == "openVpnPort") return o.openVpnPort() == value.toInt();
    if (what == "killSwitch") return flag(o.killSwitch());
    if (what == "dnsLeaks") return flag(o.dnsLeaks());
    if (what == "showFavorites") return flag(o.showFavorites());
    if (what == "region") return o.region() == value;
    if (what == "favorite") return o.isFavorite(value);
    // The prefix covers both "selected" and "selectedInPlace", which differ in how they set the
    // host name but not in where it is kept.
    if (what.startsWith("selected")) return o.selectedServer().hostname == value;
    return what.isEmpty();
}

void TestOptions::writesOnlyWhatChanged_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("before");   // set in an earlier run; empty: none
    QTest::addColumn<QString>("absentKey"); // then removed from the file; empty: none
    QTest::addColumn<QString>("value");
    // Whether the setter changes the file while its Options is still alive. What the exit save
    // does later is checked separately.
    QTest::addColumn<bool>("writes");

    QTest::newRow("a run that sets nothing") << "" << "" << "" << "" << false;
    QTest::newRow("signalling setter, same value") << "protocol" << "8" << "" << "8" << false;
    QTest::newRow("signalling setter, new value") << "protocol" << "8" << "" << "2" << true;
    QTest::newRow("port, same value") << "openVpnPort" << "443" << "" << "443" << false;
    QTest::newRow("username, same value") << "username" << "ann" << "" << "ann" << false;
    QTest::newRow("username, new value") << "username" << "ann" << "" << "bob" << true;
    QTest::newRow("password, same: its enciphered text stays") << "password" << "s3cret" << "" << "s3cret" << false;
    QTest::newRow("password, new value") << "password" << "s3cret" << "" << "other" << true;
    QTest::newRow("silent setter, same value") << "killSwitch" << "true" << "" << "true" << false;
    QTest::newRow("silent setter, new value") << "killSwitch" << "true" << "" << "false" << true;
    QTest::newRow("filter, same value") << "showFavorites" << "true" << "" << "true" << false;
    QTest::newRow("region, same value") << "region" << "Asia" << "" << "Asia" << false;
    QTest::newRow("favourite already there") << "favorite" << "192.0.2.5" << "" << "192.0.2.5" << false;
    QTest::newRow("favourite, a new one") << "favorite" << "192.0.2.5" << "" << "192.0.2.6" << true;
    QTest::newRow("selection, same") << "selected" << "nl2" << "" << "nl2" << false;
    QTest::newRow("selection changed in place, same") << "selectedInPlace" << "nl2" << "" << "nl2" << false;
    QTest::newRow("selection, new") << "selected" << "nl2" << "" << "de1" << true;
    // A key the file lacks stays absent while the run sets it to the value
    // it already has; the exit save then adds it.
    QTest::newRow("absent key set to its default") << "dnsLeaks" << "" << "dnsLeaks" << "true" << false;
    QTest::newRow("absent region set to All") << "region" << "" << "region" << "All" << false;
    QTest::newRow("absent key set to a new value") << "protocol" << "" << "protocol" << "4" << true;
}

// One Options prepares the file, a second applies the setter under test, and a third reads the
// outcome. Between the first two the file is given an old modification time and its bytes are
// recorded, so a write by the second can be noticed.
void TestOptions::writesOnlyWhatChanged()
{
    QFETCH(QString, what);
    QFETCH(QString, before);
    QFETCH(QString, absentKey);
    QFETCH(QString, value);
    QFETCH(bool, writes);

    {
        Options o(nullptr);
        if (!before.isEmpty())
            apply(o, what, before);
    }   // the exit save: every key in the file
    if (!absentKey.isEmpty())
        store().remove(absentKey);
    const QString file = store().fileName();
    // A day in the past is far outside the resolution of file timestamps, so even a write made
    // within the same instant shows up as a changed time. It has to be set after the key removal
    // above, which itself writes the file.
    const QDateTime longAgo = QDateTime::currentDateTime().addDays(-1);
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }
    const auto bytes = [&file] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray original = bytes();

    {
        Options o(nullptr);
        apply(o, what, value);
        // The time and the bytes are checked separately: rewriting the file with identical
        // contents would change only the time.
        QCOMPARE(QFileInfo(file).lastModified() != longAgo, writes);
        QCOMPARE(bytes() != original, writes);
        if (!absentKey.isEmpty() && !writes)
            QVERIFY(!store().contains(absentKey));
    }
    if (!absentKey.isEmpty()) {
        // The exit save adds the key that was missing, even when the setter itself wrote nothing.
        QVERIFY(store().contains(absentKey));
    } else if (!writes) {   // nor did the exit save
        QCOMPARE(QFileInfo(file).lastModified(), longAgo);
        QCOMPARE(bytes(), original);
    }
    Options reread(nullptr);
    QVERIFY(holds(reread, what, value));
}

// Runs with a QCoreApplication, which supplies the event loop that the timers need without
// requiring a display.
QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
