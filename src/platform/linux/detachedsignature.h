#pragma once
#include <QByteArray>

namespace platform {

// Checks a detached signature of data against a PEM public key with
// OpenSSL: SHA-256 for RSA and EC keys (`openssl dgst -sha256 -sign`),
// the key's own scheme for Ed25519/Ed448 (`openssl pkeyutl -sign -rawin`).
// Any malformed key or signature is simply "not valid".
bool verifyDetachedSignature(const QByteArray &data, const QByteArray &signature,
                             const QByteArray &publicKeyPem);

} // namespace platform
