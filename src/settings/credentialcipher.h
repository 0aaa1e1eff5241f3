#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>

// Small symmetric envelope for the stored password: optional qCompress,
// an integrity value, one random byte, then an XOR chain keyed by 64 bits.
class CredentialCipher
{
public:
    enum CompressionMode { COMPRESS_AUTO = 0, COMPRESS_ALWAYS = 1, COMPRESS_NEVER = 2 };
    enum IntegrityMode { INTEGRITY_NONE = 0, INTEGRITY_CHECKSUM = 1, INTEGRITY_HASH = 2 };
    enum Error { CIPHER_OK = 0, CIPHER_NO_KEY = 1, CIPHER_BAD_VERSION = 2, CIPHER_INTEGRITY_FAILED = 3 };
    enum Flag : char { FLAG_COMPRESSED = 0x01, FLAG_CHECKSUM = 0x02, FLAG_HASH = 0x04 };
    static constexpr char VERSION = 3;
    // What a compressed envelope may unpack to; it holds a password.
    static constexpr int kMaxPlainBytes = 64 * 1024;

    explicit CredentialCipher(quint64 key);

    QString encryptText(const QString &text);
    QString decryptText(const QString &cipherText);
    QByteArray encryptBytes(const QByteArray &plain);
    QByteArray decryptBytes(const QByteArray &cipher);

    void setCompressionMode(int mode) { compressionMode = mode; }
    void setIntegrityMode(int mode) { integrityMode = mode; }
    int getLastError() const { return lastError; }

private:
    void splitKey();

    quint64 key;
    QVector<char> keyBytes;
    int compressionMode = COMPRESS_AUTO;
    int integrityMode = INTEGRITY_CHECKSUM;
    int lastError = CIPHER_OK;
};
