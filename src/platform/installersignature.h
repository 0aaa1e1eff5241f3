#pragma once
#include <QByteArray>
#include <QString>

namespace platform {

// Where the detached signature of the installer published at installerUrl
// lives; empty where the signature is part of the file (Authenticode).
QString installerSignatureUrl(const QString &installerUrl);

// Whether the installer at path may be started: its signature must verify.
// Windows: WinVerifyTrust with the generic verify action. Linux: path +
// ".sig" must be a signature of the file by the publisher key pinned in this
// build (VORLENVPN_INSTALLER_PUBKEY); a build without a key starts nothing.
bool verifyInstallerSignature(const QString &path);

} // namespace platform
