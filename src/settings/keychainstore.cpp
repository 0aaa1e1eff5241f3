#include "credentialstore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>
#include <qt5keychain/keychain.h>

#include <memory>

namespace {

const char *const kService = "VorlenVPN";
const char *const kKey = "password";
// A store that never answers (a locked-up D-Bus peer) counts as unavailable
// past this; the program goes on meanwhile.
const int kTimeoutMs = 5000;

CredentialStore::Result resultOf(QKeychain::Error e)
{
    switch (e) {
    case QKeychain::NoError: return CredentialStore::Ok;
    case QKeychain::EntryNotFound: return CredentialStore::NotFound;
    default: return CredentialStore::Unavailable;
    }
}

// Starts the job and hands its outcome to answer once: when it finishes or
// when the bound passes, whichever comes first. The job owns the wiring and
// goes when it is done.
void run(QKeychain::Job *job, bool removal, const CredentialStore::Answer &answer)
{
    job->setAutoDelete(false);
    job->setKey(QLatin1String(kKey));
    auto answered = std::make_shared<bool>(false);
    auto finish = [job, answer, answered](CredentialStore::Result r, const QString &password) {
        if (*answered)
            return;
        *answered = true;
        job->deleteLater();
        answer(r, password);
    };
    QObject::connect(job, &QKeychain::Job::finished, job, [job, removal, finish] {
        CredentialStore::Result r = resultOf(job->error());
        if (removal && r == CredentialStore::NotFound)
            r = CredentialStore::Ok;
        const auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(job);
        finish(r, r == CredentialStore::Ok && reader ? reader->textData() : QString());
    });
    QTimer::singleShot(kTimeoutMs, job, [finish] {
        qWarning() << "Credential store did not answer in time";
        finish(CredentialStore::Unavailable, QString());
    });
    job->start();
}

class KeychainStore : public CredentialStore
{
public:
    void read(Answer answer) override
    {
        if (noEventLoop(answer))
            return;
        run(new QKeychain::ReadPasswordJob(QLatin1String(kService)), false, answer);
    }

    void write(const QString &password, Answer answer) override
    {
        if (noEventLoop(answer))
            return;
        auto *job = new QKeychain::WritePasswordJob(QLatin1String(kService));
        job->setTextData(password);
        run(job, false, answer);
    }

    void remove(Answer answer) override
    {
        if (noEventLoop(answer))
            return;
        run(new QKeychain::DeletePasswordJob(QLatin1String(kService)), true, answer);
    }

private:
    // Jobs need an event loop; at static teardown there is none, and no
    // answer would ever come.
    static bool noEventLoop(const Answer &answer)
    {
        if (QCoreApplication::instance())
            return false;
        answer(Unavailable, QString());
        return true;
    }
};

} // namespace

std::unique_ptr<CredentialStore> CredentialStore::createDefault()
{
    return std::make_unique<KeychainStore>();
}
