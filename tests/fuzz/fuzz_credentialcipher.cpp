// fuzz-links: vorlen_settings
// The stored password envelope as it may be found in the settings file:
// any bytes decrypt without a large allocation, and any text survives
// encryption and decryption in every mode.
#include "fuzzsupport.h"
#include "settings/credentialcipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::input(data, size);
    CredentialCipher cipher(0x5A3C96E1B74F20D8ull);
    cipher.decryptBytes(bytes);
    cipher.decryptText(QString::fromLatin1(bytes));

    const int compression = size % 3;
    const int integrity = (size / 3) % 3;
    cipher.setCompressionMode(compression);
    cipher.setIntegrityMode(integrity);
    const QByteArray envelope = cipher.encryptBytes(bytes);
    const QByteArray back = cipher.decryptBytes(envelope);
    FUZZ_CHECK(back == bytes && cipher.getLastError() == CredentialCipher::CIPHER_OK, envelope.toHex());
    // The flags byte is outside the integrity value: any flags must still
    // decrypt to something bounded, never to a huge buffer.
    if (envelope.size() > 1) {
        QByteArray flipped = envelope;
        flipped[1] = char(flipped.at(1) ^ CredentialCipher::FLAG_COMPRESSED);
        const QByteArray out = cipher.decryptBytes(flipped);
        FUZZ_CHECK(out.size() <= 16 * qMax(1, bytes.size()) + 1024 * 1024, QByteArray::number(out.size()));
    }
    return 0;
}
