/*
 * Checks the stored form of a password from both sides: envelopes the cipher writes are read back,
 * and envelopes put together by hand are given to it to read. An envelope is a version byte of 3
 * and a flags byte, followed by a block mixed with the key that holds a random byte, the integrity
 * value and the payload. In the flags 0x01 means compressed, 0x02 a two-byte checksum and 0x04 a
 * 20-byte hash. Refused input comes back as an empty result, so the tests also look at
 * getLastError() to learn why.
 */
#include "settings/credentialcipher.h"
#include "buildsettings.h"

#include <QCryptographicHash>
#include <QtTest>

class TestCredentialCipher : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void shortTextEnvelope_data();
    void shortTextEnvelope();
    void randomByteVaries();
    void tamperedLastByteFailsIntegrity();
    void badVersion();
    void tooShortLeavesLastErrorAlone_data();
    void tooShortLeavesLastErrorAlone();
    void checksumWinsOverHash();
    void hashMode();
    void knownEnvelopeDeciphers();
    void wrongKeyFails();
    void compressedSizeBounded_data();
    void compressedSizeBounded();
};

void TestCredentialCipher::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expectedFlags");
    QTest::newRow("empty") << QString() << 0x02;
    QTest::newRow("one character") << QStringLiteral("x") << 0x02;
    // Only this text ends up compressed, which adds 0x01 to the checksum flag 0x02.
    QTest::newRow("long repetitive (compressed)") << QString(500, QLatin1Char('a')) << 0x03;
    QTest::newRow("outside Latin-1") << QString::fromUtf8("пароль 密码 🔑") << 0x02;
    QTest::newRow("blanks quotes backslashes") << QStringLiteral("a b\"c\\d") << 0x02;
}

void TestCredentialCipher::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(int, expectedFlags);
    CredentialCipher cipher(VORLENVPN_CIPHER_KEY_VALUE);
    const QString stored = cipher.encryptText(text);
    QCOMPARE(cipher.getLastError(), int(CredentialCipher::CIPHER_OK));
    // The text form is the Base64 of the envelope, so it is decoded before its version and flags
    // can be read.
    const QByteArray envelope = QByteArray::fromBase64(stored.toLatin1());
    QCOMPARE(int(envelope.at(0)), 3);
    QCOMPARE(int(envelope.at(1)), expectedFlags);
    QCOMPARE(cipher.decryptText(stored), text);
    QCOMPARE(cipher.getLastError(), int(CredentialCipher::CIPHER_OK));
}

void TestCredentialCipher::shortTextEnvelope_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("1 byte") << QByteArray("a");
    QTest::newRow("10 bytes repetitive") << QByteArray("aaaaaaaaaa");
    QTest::newRow("10 bytes utf-8") << QString::fromUtf8("ééééé").toUtf8();
}

void TestCredentialCipher::shortTextEnvelope()
{
    QFETCH(QByteArray, plain);
    CredentialCipher cipher(VORLENVPN_CIPHER_KEY_VALUE);
    const QByteArray envelope = cipher.encryptBytes(plain);
    // The five extra bytes are version, flags, random byte and a two-byte checksum, so 1 byte
    // becomes 6 and 10 bytes become 15. This also shows that repetitive text this short is left
    // uncompressed.
    QCOMPARE(envelope.size(), plain.size() + 5);
    QCOMPARE(int(envelope.at(1)), 0x02);
}

void TestCredentialCipher::randomByteVaries()
{
    CredentialCipher cipher(VORLENVPN_CIPHER_KEY_VALUE);
    QSet<QByteArray> seen;
    for (int i = 0; i < 64; ++i) {
        const QByteArray e = cipher.encryptBytes("secret");
        QCOMPARE(cipher.decryptBytes(e), QByteArray("secret"));
        seen.insert(e);
    }
    // 64 draws of one byte: all equal only if the random byte never changed.
    QVERIFY(seen.size() > 1);
}

void TestCredentialCipher::tamperedLastByteFailsIntegrity()
{
    CredentialCipher cipher(VORLENVPN_CIPHER_KEY_VALUE);
    QByteArray e = cipher.encryptBytes("hunter2");
    // Each byte is mixed with the stored byte before it, so changing the last one alters only the
    // last payload byte. The checksum has to notice that single flipped bit.
    e[e.size() - 1] = char(e.at(e.size() - 1) ^ 0x01);
    QVERIFY(cipher.decryptBytes(e).isEmpty());
    QCOMPARE(cipher.getLastError(), int(CredentialCipher::CIPHER_INTEGRITY_FAILED));
}

void TestCredentialCipher::badVersion()
{
    CredentialCipher cipher(VORLENVPN_CIPHER_KEY_VALUE);
    QByteArray e = cipher.encryptBytes("hunter2");
    e[0] = 2;
    // Must be set up before the call that warns; the test also fails if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
    QVERIFY(cipher.decryptBytes(e).isEmpty());
    QCOMPARE(cipher.getLastError(), int(CredentialCipher::CIPHER_BAD_VERSION));
}

void TestCredentialCipher::tooShortLeavesLastErrorAlone_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("0 bytes") << QByteArray();
    QTest::newRow("1 byte") << QByteArray("\x03", 1);
    QTest::newRow("2 bytes") << QByteArray("\x03\x02", 2);
}

void TestCredentialCipher::tooShortLeavesLastErrorAlone()
{
    QFETCH(QByteArray, input);
    CredentialCipher cipher(VORLENVPN_CIPHER_KEY_VALUE);
    QByteArray bad = cipher.encryptBytes("x");
    // Puts a known error in place first, so that an untouched error can be told from a fresh one.
    // Input under three bytes returns empty without setting an error, so the value read afterwards
    // still belongs to the earlier call.
    bad[0] = 9;
    QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
    cipher.decryptBytes(bad);
    QCOMPARE(cipher.getLastError(), int(CredentialCipher::CIPHER_BAD_VERSION));
    QVERIFY(cipher.decryptBytes(input).isEmpty());
    QCOMPARE(cipher.getLastError(), int(CredentialCipher::CIPHER_BAD_VERSION));
}

// Builds an envelope by hand, the way an independent writer of the format would.
static QByteArray envelopeFor(quint64 key, char flags, char randomByte, const QByteArray &integrity,
                              const QByteArray &payload)
{
    QByteArray block;
    block.append(randomByte);
    block.append(integrity);
    block.append(payload);
    char previous = 0;
    for (int i = 0; i < block.size(); ++i) {
        // Key bytes are used from the lowest up and repeat after eight, and each result feeds into
        // the next byte. With key 0x0123456789ABCDEF and random byte 0x5A the first stored byte is
        // 0x5A ^ 0xEF = 0xB5, and the next is mixed with 0xCD and 0xB5.
        block[i] = char(block[i] ^ char((key >> (8 * (i % 8))) & 0xFF) ^ previous);
        previous = block[i];
    }
    // Version and flags stay outside the mixing, so they can be read without the key.
    return QByteArray(1, 3) + QByteArray(1, flags) + block;
}

static QByteArray checksumOf(const QByteArray &payload)
{
    const quint16 s = qChecksum(payload.constData(), uint(payload.size()));
    // High byte first, whatever the machine's byte order: 0x1234 is stored as 0x12, 0x34.
    return QByteArray(1, char(s >> 8)) + QByteArray(1, char(s & 0xFF));
}

void TestCredentialCipher::checksumWinsOverHash()
{
    const quint64 key = 0x0123456789ABCDEFULL;
    // With both flags set only the checksum is checked; the 20 bytes after it
    // are payload, not a digest.
    const QByteArray payload = QByteArray(20, 'Z') + QByteArray("tail");
    const QByteArray e = envelopeFor(key, 0x06, 0x5A, checksumOf(payload), payload);
    CredentialCipher cipher(key);
    QCOMPARE(cipher.decryptBytes(e), payload);
    QCOMPARE(cipher.getLastError(), int(CredentialCipher::CIPHER_OK));
}

void TestCredentialCipher::hashMode()
{
    CredentialCipher cipher(VORLENVPN_CIPHER_KEY_VALUE);
    cipher.setIntegrityMode(CredentialCipher::INTEGRITY_HASH);
    cipher.setCompressionMode(CredentialCipher::COMPRESS_ALWAYS);
    const QByteArray e = cipher.encryptBytes("abc");
    QCOMPARE(int(e.at(1)), 0x05);
    // Two header bytes, the random byte, the 20-byte digest and the compressed payload.
    // Compression is forced here, even for three bytes that don't shrink.
    QCOMPARE(e.size(), 2 + 1 + 20 + qCompress(QByteArray("abc"), 9).size());
    QCOMPARE(cipher.decryptBytes(e), QByteArray("abc"));
}

void TestCredentialCipher::knownEnvelopeDeciphers()
{
    // The compressed form is qCompress at level 9, and the checksum covers it.
    const quint64 key = 0x1122334455667788ULL;
    const QByteArray plain(300, 'q');
    const QByteArray payload = qCompress(plain, 9);
    const QByteArray e = envelopeFor(key, 0x03, char(0xA7), checksumOf(payload), payload);
    CredentialCipher cipher(key);
    QCOMPARE(cipher.decryptBytes(e), plain);
    // Only the sizes are compared, since the cipher draws its own random byte and the contents may
    // differ.
    QCOMPARE(cipher.encryptBytes(plain).size(), e.size());
}

void TestCredentialCipher::wrongKeyFails()
{
    // A password stored under another key deciphers to bytes whose checksum
    // does not match; a fixed random byte keeps this deterministic.
    const QByteArray payload("a fairly long password here");
    const QByteArray e = envelopeFor(0x1111111111111111ULL, 0x02, 0x42, checksumOf(payload), payload);
    // The two keys differ by 0x33 in each byte, so everything in the block, checksum included,
    // deciphers to its real value XOR 0x33.
    CredentialCipher reader(0x2222222222222222ULL);
    QVERIFY(reader.decryptBytes(e).isEmpty());
    QCOMPARE(reader.getLastError(), int(CredentialCipher::CIPHER_INTEGRITY_FAILED));
    CredentialCipher writerKey(0x1111111111111111ULL);
    QCOMPARE(writerKey.decryptBytes(e), payload);
}

// The flags byte is not covered by the checksum: an envelope whose flags
// claim compression is read only when the size its payload claims is one a
// stored password can have.
void TestCredentialCipher::compressedSizeBounded_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("plain");   // null: refused
    const QByteArray atLimit(CredentialCipher::kMaxPlainBytes, 'p');
    QTest::newRow("300 bytes") << qCompress(QByteArray(300, 'q'), 9) << QByteArray(300, 'q');
    // The limit itself is still allowed; one more byte is refused.
    QTest::newRow("at the limit") << qCompress(atLimit, 9) << atLimit;
    QTest::newRow("past the limit") << qCompress(atLimit + 'p', 9) << QByteArray();
    // qCompress() data begins with the plain size as four big-endian bytes. Read that way, "pass"
    // claims about 1.9 billion bytes, far past the limit.
    QTest::newRow("plain password with the flag flipped") << QByteArray("password") << QByteArray();
    QTest::newRow("claim past what deflate gives")
        << (QByteArray::fromHex("0000ea60") + qCompress(QByteArray("x"), 9).mid(4)) << QByteArray();
    QTest::newRow("shorter than the size field") << QByteArray("abc") << QByteArray();
}

void TestCredentialCipher::compressedSizeBounded()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, plain);
    const quint64 key = 0x1122334455667788ULL;
    CredentialCipher cipher(key);
    const QByteArray out = cipher.decryptBytes(envelopeFor(key, 0x03, 0x11, checksumOf(payload), payload));
    // A null and an empty array compare equal, so the error code below is what tells a refusal
    // apart.
    QCOMPARE(out, plain);
    QCOMPARE(cipher.getLastError(),
             int(plain.isNull() ? CredentialCipher::CIPHER_INTEGRITY_FAILED : CredentialCipher::CIPHER_OK));
}

QTEST_APPLESS_MAIN(TestCredentialCipher)
#include "tst_credentialcipher.moc"
