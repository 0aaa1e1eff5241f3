/*
 * Checks a file against a detached signature stored beside it under the same name plus ".sig",
 * using a public key built into the program. verifyInstallerSignature reads both files and passes
 * their bytes to verifyDetachedSignature, which does the OpenSSL work for whatever PEM key it is
 * given. A missing file, an unreadable key and a wrong signature all come out as false.
 */
#include "platform/installersignature.h"
#include "platform/linux/detachedsignature.h"

#include "installerkey.h"

#include <QDebug>
#include <QFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace platform {

// A signature is far smaller than this; bigger files are not read whole.
static constexpr qint64 kMaxSignatureBytes = 64 * 1024;

bool verifyDetachedSignature(const QByteArray &data, const QByteArray &signature,
                             const QByteArray &publicKeyPem)
{
    if (publicKeyPem.isEmpty() || signature.isEmpty())
        return false;
    BIO *bio = BIO_new_mem_buf(publicKeyPem.constData(), publicKeyPem.size());
    if (!bio)
        return false;
    EVP_PKEY *key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key)
        return false;

    const int type = EVP_PKEY_get_base_id(key);
    // Ed25519 and Ed448 do their own hashing and OpenSSL takes no separate digest for them; other
    // key types use SHA-256.
    const EVP_MD *md = (type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448) ? nullptr : EVP_sha256();
    bool valid = false;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx && EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, key) == 1) {
        // Compared with 1 because OpenSSL can return a negative value for an error, which would
        // pass as true in a plain test.
        valid = EVP_DigestVerify(ctx,
                                 reinterpret_cast<const unsigned char *>(signature.constData()),
                                 size_t(signature.size()),
                                 reinterpret_cast<const unsigned char *>(data.constData()),
                                 size_t(data.size())) == 1;
    }
    // Accepts null, so a failed allocation above needs no path of its own.
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return valid;
}

QString installerSignatureUrl(const QString &installerUrl)
{
    return installerUrl + QStringLiteral(".sig");
}

bool verifyInstallerSignature(const QString &path)
{
    const QByteArray key(VORLENVPN_INSTALLER_PUBKEY_PEM);
    if (key.isEmpty()) {
        qDebug() << "installer not started: this build pins no publisher key";
        return false;
    }
    QFile file(path);
    QFile sigFile(path + QStringLiteral(".sig"));
    if (!file.open(QIODevice::ReadOnly) || !sigFile.open(QIODevice::ReadOnly)
        || sigFile.size() > kMaxSignatureBytes)
        return false;
    const bool valid = verifyDetachedSignature(file.readAll(), sigFile.readAll(), key);
    if (!valid)
        qDebug() << "installer signature not valid:" << path;
    return valid;
}

} // namespace platform
