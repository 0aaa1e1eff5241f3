#pragma once
#include <QByteArray>
#include <QString>

// What the main window does with a downloaded installer: store it, have its
// signature checked, and only then start it. Nothing downloaded is ever
// started unverified.
namespace updates {

// Fetches the detached signature published beside the installer at
// installerUrl, waiting in a local event loop. Empty where the platform's
// signature lives inside the file, or when the fetch fails (which then
// fails the check).
QByteArray fetchInstallerSignature(const QString &installerUrl);

// Writes installer as "VorlenVPNInstaller.exe" in a new temporary folder
// that outlives the program (the installer runs from it), with signature
// beside it as "VorlenVPNInstaller.exe.sig" when one is given. Returns the
// path when the file verifies and may be started; empty when it could not
// be stored or does not verify (it then stays written, not executable).
// *writtenPath, when given, receives the path whatever the outcome.
QString storeVerifiedInstaller(const QByteArray &installer, const QByteArray &signature,
                               QString *writtenPath = nullptr);

// Starts a verified installer as a detached process without arguments.
bool startInstaller(const QString &path);

} // namespace updates
