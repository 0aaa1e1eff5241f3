/*
 * Checks the chain from a downloaded installer to a started one: verifying a detached signature,
 * fetching that signature from the site, storing the file and starting it. The key pairs are
 * generated with the openssl tool on each run and sign() makes the signatures, so no key material
 * is kept with the tests. The installers are small shell scripts that create a marker file, which
 * makes a start visible from outside.
 */
#include "platform/installersignature.h"
#include "platform/linux/detachedsignature.h"
#include "support/testenv.h"
#include "updates/updateinstaller.h"
#include "localsite.h"

#include "installerkey.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestUpdateInstaller : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void detachedSignature_data();
    void detachedSignature();
    void unverifiedInstallerIsNeverStarted_data();
    void unverifiedInstallerIsNeverStarted();
    void signatureFetchedBesideInstaller();
    void pinnedKeyStartsOnlySignedInstallers();

private:
    QByteArray sign(const QString &key, const QByteArray &data, bool raw);
    QTemporaryDir m_dir;
    // Public keys are held as PEM bytes, the form the verifier takes; private keys stay as file
    // paths, the form the openssl tool takes.
    QByteArray m_rsaPub, m_edPub, m_otherPub;
    QString m_rsaKey, m_edKey;
    LocalSite m_site;
};

// Returns an empty array when the file can't be opened, so callers can't tell that from an empty
// file.
static QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestUpdateInstaller::initTestCase()
{
    const QString d = m_dir.path();
    m_rsaKey = d + "/rsa.pem";
    m_edKey = d + "/ed.pem";
    QCOMPARE(testenv::run("openssl", {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", m_rsaKey}), 0);
    QCOMPARE(testenv::run("openssl", {"genpkey", "-algorithm", "ED25519", "-out", m_edKey}), 0);
    // The other publisher's key is Ed25519 like m_edKey, so its row fails because the key differs
    // and not because the algorithm does.
    QCOMPARE(testenv::run("openssl", {"genpkey", "-algorithm", "ED25519", "-out", d + "/other.pem"}), 0);
    QCOMPARE(testenv::run("openssl", {"pkey", "-in", m_rsaKey, "-pubout", "-out", d + "/rsa.pub"}), 0);
    QCOMPARE(testenv::run("openssl", {"pkey", "-in", m_edKey, "-pubout", "-out", d + "/ed.pub"}), 0);
    QCOMPARE(testenv::run("openssl", {"pkey", "-in", d + "/other.pem", "-pubout", "-out", d + "/other.pub"}), 0);
    m_rsaPub = readAll(d + "/rsa.pub");
    m_edPub = readAll(d + "/ed.pub");
    m_otherPub = readAll(d + "/other.pub");
    QVERIFY(!m_rsaPub.isEmpty() && !m_edPub.isEmpty());
    QString error;
    QVERIFY2(m_site.start(&error), qPrintable(error));
    m_site.useForServices();
}

// Signs through files with the openssl tool and returns an empty array if it fails. With raw set,
// pkeyutl is given the unhashed message, as Ed25519 requires; otherwise dgst signs its SHA-256
// digest, used here for RSA.
QByteArray TestUpdateInstaller::sign(const QString &key, const QByteArray &data, bool raw)
{
    // Gives each call its own pair, data1 and data1.sig, then data2 and so on, so a failed run
    // can't pick up an older signature.
    static int n = 0;
    const QString in = m_dir.path() + QStringLiteral("/data%1").arg(++n);
    const QString out = in + ".sig";
    QFile f(in);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    // Flushes the data to disk before openssl reads the file.
    f.close();
    const QStringList args = raw ? QStringList{"pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", in, "-out", out}
                                 : QStringList{"dgst", "-sha256", "-sign", key, "-out", out, in};
    return testenv::run("openssl", args) == 0 ? readAll(out) : QByteArray();
}

void TestUpdateInstaller::detachedSignature_data()
{
    QTest::addColumn<QString>("keyKind");
    // What is altered after signing: "data" flips one bit of the message, "sig" drops the last
    // byte of the signature, and empty alters nothing.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("valid");

    QTest::newRow("rsa sha-256") << "rsa" << "" << true;
    QTest::newRow("ed25519") << "ed" << "" << true;
    QTest::newRow("rsa, one byte changed") << "rsa" << "data" << false;
    QTest::newRow("ed25519, one byte changed") << "ed" << "data" << false;
    QTest::newRow("signature cut short") << "rsa" << "sig" << false;
    QTest::newRow("another publisher's key") << "other" << "" << false;
    QTest::newRow("no key pinned") << "none" << "" << false;
    QTest::newRow("garbage key") << "garbage" << "" << false;
}

void TestUpdateInstaller::detachedSignature()
{
    QFETCH(QString, keyKind);
    QFETCH(QString, change);
    QFETCH(bool, valid);

    QByteArray data = "MZ installer body " + QByteArray(4096, 'x');
    const bool rsa = keyKind == "rsa";
    // Every key kind but "rsa" signs with m_edKey, so the "other", "none" and "garbage" rows have
    // a sound signature and differ only in the public key.
    QByteArray sig = sign(rsa ? m_rsaKey : m_edKey, data, !rsa);
    QVERIFY(!sig.isEmpty());
    QByteArray pub = rsa ? m_rsaPub : keyKind == "ed" ? m_edPub : keyKind == "other" ? m_otherPub
                   : keyKind == "garbage" ? QByteArray("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n")
                                          : QByteArray();
    // Byte 100 lies past the 18-byte prefix, so an 'x' becomes a 'y' and the length stays the
    // same.
    if (change == "data")
        data[100] = char(data[100] ^ 1);
    // A 2048-bit RSA signature has 256 bytes, so 255 are left.
    if (change == "sig")
        sig.chop(1);
    QCOMPARE(platform::verifyDetachedSignature(data, sig, pub), valid);
}

void TestUpdateInstaller::unverifiedInstallerIsNeverStarted_data()
{
    QTest::addColumn<bool>("withSignature");
    QTest::newRow("no signature") << false;
    // Signed, but this build pins no key: still stored, never started.
    QTest::newRow("signed, no pinned key") << true;
}

void TestUpdateInstaller::unverifiedInstallerIsNeverStarted()
{
    QFETCH(bool, withSignature);
    // Named per row, started-0 or started-1, so a marker from one row can't be taken for the
    // other's.
    const QString marker = m_dir.path() + "/started-" + QString::number(withSignature);
    const QByteArray installer = "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n";
    // m_edKey is new on each run, so its signature wouldn't match a key pinned in the build
    // either.
    const QByteArray sig = withSignature ? sign(m_edKey, installer, true) : QByteArray();

    QString written;
    // An empty return means the installer must not be started; the file is stored all the same,
    // and its path comes back through written.
    const QString startable = updates::storeVerifiedInstaller(installer, sig, &written);
    QVERIFY(startable.isEmpty());
    QVERIFY(!updates::startInstaller(startable));
    QCOMPARE(QFileInfo(written).fileName(), QStringLiteral("VorlenVPNInstaller.exe"));
    QCOMPARE(readAll(written), installer);
    QVERIFY(!(QFileInfo(written).permissions() & QFileDevice::ExeOwner));
    QCOMPARE(QFile::exists(written + ".sig"), withSignature);
    // A start would be asynchronous, so a wrongly started script gets a moment to create its
    // marker before the check.
    QTest::qWait(100);
    QVERIFY(!QFile::exists(marker));
    QVERIFY(!platform::verifyInstallerSignature(written));
    // Removes the directory the installer was stored in. The file name check above has to pass
    // first: with an empty path, absolutePath() would be the current directory.
    QDir(QFileInfo(written).absolutePath()).removeRecursively();
}

void TestUpdateInstaller::signatureFetchedBesideInstaller()
{
    const QString url = m_site.url("installer");
    QCOMPARE(platform::installerSignatureUrl(url), url + ".sig");
    // The site publishes no signature: the fetch gives nothing, so the check fails.
    QVERIFY(updates::fetchInstallerSignature(url).isEmpty());
    // Shows that the empty result followed a real request and not a fetch that was never tried.
    QVERIFY(m_site.requests().contains("GET /downloads/VorlenVPNInstaller.exe.sig"));
}

void TestUpdateInstaller::pinnedKeyStartsOnlySignedInstallers()
{
    // For a build with VORLENVPN_INSTALLER_PUBKEY: VORLEN_TEST_INSTALLER_KEY
    // names the matching private key.
    const QString key = qEnvironmentVariable("VORLEN_TEST_INSTALLER_KEY");
    if (QByteArray(VORLENVPN_INSTALLER_PUBKEY_PEM).isEmpty() || key.isEmpty())
        QSKIP("needs a build with a pinned installer key and VORLEN_TEST_INSTALLER_KEY");
    const QString marker = m_dir.path() + "/signed-ran";
    const QByteArray installer = "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n";
    const QByteArray sig = sign(key, installer, true);

    // The added newline leaves the script's behaviour unchanged, so only the signature check can
    // refuse it.
    QByteArray tampered = installer;
    tampered.append("\n");
    QVERIFY(updates::storeVerifiedInstaller(tampered, sig).isEmpty());

    const QString path = updates::storeVerifiedInstaller(installer, sig);
    QVERIFY(!path.isEmpty());
    QVERIFY(QFileInfo(path).permissions() & QFileDevice::ExeOwner);
    QVERIFY(updates::startInstaller(path));
    // Polls for the marker, because startInstaller() may return before the script has run.
    QTRY_VERIFY(QFile::exists(marker));
    // path is known to be non-empty here, so this can't resolve to the current directory.
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
}

QTEST_GUILESS_MAIN(TestUpdateInstaller)
#include "tst_updateinstaller.moc"
