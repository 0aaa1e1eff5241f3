#include "throwawayuser.h"

#include "testenv.h"

#include <QThread>

#include <pwd.h>
#include <unistd.h>

namespace testenv {

namespace {

// useradd and userdel lock /etc/passwd; another test doing the same at that
// moment makes them fail, so they are tried again for a while.
bool runLocked(const QString &tool, const QStringList &args)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (run(tool, args) == 0)
            return true;
        QThread::msleep(100);
    }
    return false;
}

} // namespace

ThrowawayUser::ThrowawayUser(const QString &prefix, const QStringList &groups)
    : m_name(prefix + QString::number(::getpid()))
{
    QStringList args{"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", "--user-group"};
    if (!groups.isEmpty())
        args << "--groups" << groups.join(',');
    if (::getpwnam(m_name.toLocal8Bit().constData()))   // left by a killed run of this pid
        runLocked(QStringLiteral("userdel"), {m_name});
    if (!runLocked(QStringLiteral("useradd"), args << m_name))
        return;
    const passwd *pw = ::getpwnam(m_name.toLocal8Bit().constData());
    if (!pw)
        return;
    m_uid = pw->pw_uid;
    m_gid = pw->pw_gid;
    m_valid = true;
}

ThrowawayUser::~ThrowawayUser()
{
    if (m_valid)
        runLocked(QStringLiteral("userdel"), {m_name});
}

QStringList ThrowawayUser::setpriv() const
{
    return {"--reuid=" + m_name, "--regid=" + QString::number(m_gid), "--init-groups"};
}

} // namespace testenv
