#pragma once
#include <QString>
#include <memory>

// Where the account password lives when the platform offers a credential
// store (Windows Credential Manager, Secret Service). Options falls back to
// the enciphered "password" key when none answers.
class CredentialStore
{
public:
    enum Result { Ok, NotFound, Unavailable };

    virtual ~CredentialStore() = default;
    virtual Result read(QString *password) = 0;
    virtual Result write(const QString &password) = 0;
    virtual Result remove() = 0;

    // The platform's store through QtKeychain, or nullptr when the build has none.
    static std::unique_ptr<CredentialStore> createDefault();
};
