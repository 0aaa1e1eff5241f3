/*
 * Fetches an installer's signature, stores the installer on disk and starts it. The steps are
 * linked by their return values: an empty signature writes no .sig file, and an empty path from
 * storeVerifiedInstaller() makes startInstaller() return false without starting anything.
 * Verification gets only the path, so the files must be written before it.
 */
#include "updates/updateinstaller.h"

#include "platform/installersignature.h"
#include "settings/blockingrequest.h"

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace updates {

static const char *const kInstallerName = "/VorlenVPNInstaller.exe";

QByteArray fetchInstallerSignature(const QString &installerUrl)
{
    const QString url = platform::installerSignatureUrl(installerUrl);
    if (url.isEmpty())
        return QByteArray();
    // Redirects are not followed: a redirect answer is no signature and
    // fails the check. A detached signature is some hundred bytes.
    BlockingRequest::Options options;
    options.maxBodyBytes = 64 * 1024;
    const BlockingRequest::Answer answer = BlockingRequest::get(QUrl(url, QUrl::TolerantMode), options);
    return answer.ok() ? answer.body : QByteArray();
}

static bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const bool ok = file.write(data) == data.size();
    file.close();
    // Buffered data may reach the disk only in close(), so the error is read after it.
    return ok && file.error() == QFileDevice::NoError;
}

QString storeVerifiedInstaller(const QByteArray &installer, const QByteArray &signature,
                               QString *writtenPath)
{
    QTemporaryDir dir;
    // Otherwise the folder would be deleted when dir goes out of scope, before startInstaller()
    // could use the path.
    dir.setAutoRemove(false);
    if (!dir.isValid())
        return QString();
    const QString path = dir.path() + QLatin1String(kInstallerName);
    if (!writeFile(path, installer))
        return QString();
    // Set as soon as the installer is written, so a caller can still find the file when
    // verification refuses it.
    if (writtenPath)
        *writtenPath = path;
    if (!signature.isEmpty() && !writeFile(path + QStringLiteral(".sig"), signature))
        return QString();
    if (!platform::verifyInstallerSignature(path)) {
        qDebug() << "installer stored but not started:" << path;
        return QString();
    }
    // Only a verified file becomes executable (the folder is the user's own, mode 0700).
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    return path;
}

bool startInstaller(const QString &path)
{
    return !path.isEmpty() && QProcess::startDetached(path, QStringList());
}

} // namespace updates
