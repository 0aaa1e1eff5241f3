/*
 * Wraps bytes in an envelope of a version byte, a flags byte and a block enciphered with a chained
 * XOR; the text methods add UTF-8 and base64 around it. The block holds one random byte, an
 * optional integrity value and the payload, compressed or not. Decryption undoes the steps in
 * reverse and follows the flags in the envelope, not the modes set on the object, so a change of
 * mode leaves older envelopes readable. The outcome of a call is kept in lastError.
 */
#include "credentialcipher.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QtGlobal>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED   // qsrand/qrand: the seeding is part of the format's behaviour

CredentialCipher::CredentialCipher(quint64 key)
    : key(key)
{
    // The seed only affects the random byte, which decryptBytes() discards, so reading an envelope
    // never depends on it.
    qsrand(uint(QDateTime::currentMSecsSinceEpoch() & 0xFFFF));
    splitKey();
}

void CredentialCipher::splitKey()
{
    keyBytes.clear();
    keyBytes.resize(8);
    // Lowest byte first: key 0x0102030405060708 gives keyBytes[0] = 0x08 and keyBytes[7] = 0x01.
    // Another order would make existing envelopes unreadable.
    for (int i = 0; i < 8; ++i)
        keyBytes[i] = char((key >> (8 * i)) & 0xFF);
}

QString CredentialCipher::encryptText(const QString &text)
{
    return QString::fromLatin1(encryptBytes(text.toUtf8()).toBase64());
}

QString CredentialCipher::decryptText(const QString &cipherText)
{
    const QByteArray cipher = QByteArray::fromBase64(cipherText.toLatin1());
    return QString::fromUtf8(decryptBytes(cipher));
}

static QByteArray checksumBytes(const QByteArray &payload)
{
    // Stored high byte first, as decryptBytes() reads it: 0x1234 becomes 0x12, 0x34.
    const quint16 sum = qChecksum(payload.constData(), uint(payload.size()));
    QByteArray out;
    out.append(char(sum >> 8));
    out.append(char(sum & 0xFF));
    return out;
}

// qCompress output: the plain size as 32-bit big-endian, then a zlib
// stream. Deflate expands at most about 1032 times.
static bool plausiblyCompressed(const QByteArray &block)
{
    if (block.size() < 4)
        return false;
    const quint32 claimed = (quint32(quint8(block.at(0))) << 24) | (quint32(quint8(block.at(1))) << 16)
                            | (quint32(quint8(block.at(2))) << 8) | quint32(quint8(block.at(3)));
    // The size check above keeps the subtraction from going negative, and 64 bits keep the product
    // from overflowing. A 14-byte block may claim at most 10 * 1032 = 10320 bytes; claiming the
    // full 65536 takes at least 64 bytes of stream.
    return claimed <= quint32(CredentialCipher::kMaxPlainBytes) && claimed <= quint64(block.size() - 4) * 1032;
}

QByteArray CredentialCipher::encryptBytes(const QByteArray &plain)
{
    if (keyBytes.isEmpty()) {
        qWarning() << "No key set.";
        lastError = CIPHER_NO_KEY;
        return QByteArray();
    }

    QByteArray payload = plain;
    char flags = 0;

    if (compressionMode == COMPRESS_ALWAYS) {
        payload = qCompress(payload, 9);
        flags |= FLAG_COMPRESSED;
    } else if (compressionMode == COMPRESS_AUTO) {
        // qCompress adds a 4-byte size and zlib framing, so a short password usually grows and is
        // then kept uncompressed with the flag clear.
        const QByteArray compressed = qCompress(payload, 9);
        if (compressed.size() < payload.size()) {
            payload = compressed;
            flags |= FLAG_COMPRESSED;
        }
    }

    // Taken over the payload after compression, so decryptBytes() can verify it before unpacking
    // anything.
    QByteArray integrity;
    if (integrityMode == INTEGRITY_CHECKSUM) {
        flags |= FLAG_CHECKSUM;
        integrity = checksumBytes(payload);
    } else if (integrityMode == INTEGRITY_HASH) {
        flags |= FLAG_HASH;
        integrity = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    }

    QByteArray block;
    block.reserve(1 + integrity.size() + payload.size());
    // Goes first because the chain carries it into every later byte: the same password can give
    // different envelopes.
    block.append(char(qrand() & 0xFF));
    block.append(integrity);
    block.append(payload);

    // Each output byte feeds the next. With key bytes 0x11, 0x22 and block 0xA0, 0x05, the output
    // is 0xB1, then 0x05 ^ 0x22 ^ 0xB1 = 0x96.
    char previous = 0;
    for (int i = 0; i < block.size(); ++i) {
        block[i] = char(block[i] ^ keyBytes[i % 8] ^ previous);
        previous = block[i];
    }

    QByteArray result;
    result.reserve(2 + block.size());
    result.append(VERSION);
    result.append(flags);
    result.append(block);
    lastError = CIPHER_OK;
    return result;
}

QByteArray CredentialCipher::decryptBytes(const QByteArray &cipher)
{
    if (keyBytes.isEmpty()) {
        qWarning() << "No key set.";
        lastError = CIPHER_NO_KEY;
        return QByteArray();
    }
    // Version, flags and the random byte are the least that encryptBytes() writes.
    if (cipher.size() < 3)
        return QByteArray();
    if (cipher.at(0) != VERSION) {
        lastError = CIPHER_BAD_VERSION;
        qWarning() << "Invalid version or not a cyphertext.";
        return QByteArray();
    }

    const char flags = cipher.at(1);
    QByteArray block = cipher.mid(2);

    char previous = 0;
    for (int i = 0; i < block.size(); ++i) {
        // The chain runs over enciphered bytes, so this one is saved before it is overwritten.
        // 0x96 ^ 0xB1 ^ 0x22 gives back 0x05.
        const char c = block[i];
        block[i] = char(block[i] ^ previous ^ keyBytes[i % 8]);
        previous = c;
    }
    // Drops the random byte; the integrity value, if there is one, now starts at index 0.
    block.remove(0, 1);

    bool ok = true;
    if (flags & FLAG_CHECKSUM) {
        if (block.size() < 2) {
            ok = false;
        } else {
            // The quint8 casts keep a byte of 0x80 or more from being sign-extended where char is
            // signed.
            const quint16 stored = quint16((quint8(block.at(0)) << 8) | quint8(block.at(1)));
            block.remove(0, 2);
            ok = stored == qChecksum(block.constData(), uint(block.size()));
        }
    } else if (flags & FLAG_HASH) {
        // 20 bytes is the length of a SHA-1 digest.
        if (block.size() < 20) {
            ok = false;
        } else {
            const QByteArray stored = block.left(20);
            block.remove(0, 20);
            ok = stored == QCryptographicHash::hash(block, QCryptographicHash::Sha1);
        }
    }
    if (!ok) {
        lastError = CIPHER_INTEGRITY_FAILED;
        return QByteArray();
    }

    if (flags & FLAG_COMPRESSED) {
        // The flags byte is outside the integrity value, and qUncompress
        // allocates the size the payload claims before it inflates anything.
        if (!plausiblyCompressed(block)) {
            lastError = CIPHER_INTEGRITY_FAILED;
            return QByteArray();
        }
        block = qUncompress(block);
    }

    lastError = CIPHER_OK;
    return block;
}

QT_WARNING_POP
