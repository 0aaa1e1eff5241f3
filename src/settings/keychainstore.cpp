#include "credentialstore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QTimer>
#include <qt5keychain/keychain.h>

namespace {

const char *const kService = "VorlenVPN";
const char *const kKey = "password";
// A store that never answers (a locked-up D-Bus peer) must not freeze the
// program; past this the store counts as unavailable.
const int kTimeoutMs = 5000;

CredentialStore::Result resultOf(QKeychain::Error e)
{
    switch (e) {
    case QKeychain::NoError: return CredentialStore::Ok;
    case QKeychain::EntryNotFound: return CredentialStore::NotFound;
    default: return CredentialStore::Unavailable;
    }
}

bool waitFor(QKeychain::Job &job)
{
    if (!QCoreApplication::instance())
        return false;   // jobs need an event loop; at static teardown there is none
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] { finished = true; loop.quit(); });
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    job.start();
    if (!finished)
        loop.exec();
    return finished;
}

class KeychainStore : public CredentialStore
{
public:
    Result read(QString *password) override
    {
        QKeychain::ReadPasswordJob job{QLatin1String(kService)};
        job.setAutoDelete(false);
        job.setKey(QLatin1String(kKey));
        if (!waitFor(job))
            return Unavailable;
        const Result r = resultOf(job.error());
        if (r == Ok)
            *password = job.textData();
        return r;
    }

    Result write(const QString &password) override
    {
        QKeychain::WritePasswordJob job{QLatin1String(kService)};
        job.setAutoDelete(false);
        job.setKey(QLatin1String(kKey));
        job.setTextData(password);
        if (!waitFor(job))
            return Unavailable;
        return resultOf(job.error());
    }

    Result remove() override
    {
        QKeychain::DeletePasswordJob job{QLatin1String(kService)};
        job.setAutoDelete(false);
        job.setKey(QLatin1String(kKey));
        if (!waitFor(job))
            return Unavailable;
        const Result r = resultOf(job.error());
        return r == NotFound ? Ok : r;
    }
};

} // namespace

std::unique_ptr<CredentialStore> CredentialStore::createDefault()
{
    return std::make_unique<KeychainStore>();
}
