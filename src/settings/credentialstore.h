#pragma once
#include <QString>
#include <functional>
#include <memory>

// Where the account password lives when the platform offers a credential
// store (Windows Credential Manager, Secret Service). Options falls back to
// the enciphered "password" key when none answers.
//
// Every call returns at once: a keyring can take seconds (or never answer),
// and its callers are on the GUI thread. The answer comes once, later, from
// the calling thread's event loop, never from inside the call (except
// without an application object, at static teardown: Unavailable at once).
class CredentialStore
{
public:
    enum Result { Ok, NotFound, Unavailable };
    // password: what read() found; empty for the other calls.
    using Answer = std::function<void(Result result, const QString &password)>;

    virtual ~CredentialStore() = default;
    virtual void read(Answer answer) = 0;
    virtual void write(const QString &password, Answer answer) = 0;
    // Ok also when there was nothing to remove.
    virtual void remove(Answer answer) = 0;

    // The platform's store through QtKeychain, or nullptr when the build has none.
    static std::unique_ptr<CredentialStore> createDefault();
};
