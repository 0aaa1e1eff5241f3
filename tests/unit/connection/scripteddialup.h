/*
 * Stands in for the platform's dial-up service with two types: one holds the scripted answers and
 * the recorded calls, the other forwards each platform call to it. The two are tied by a shared
 * pointer, so the test can change the answers and read the record while the object under test owns
 * the platform. An answer has to be set before the call that returns it. Step notifications work
 * once dial() has stored the notifier, and a status query follows the link from up, through a
 * countdown, to an invalid handle.
 */
#pragma once
// A dial-up platform driven by the test: it records every call with its
// arguments, answers with scripted results and calls the dial notifier when
// the test says a step happened.
#include "platform/dialup.h"

#include <QStringList>

#include <functional>
#include <memory>

struct ScriptedDialUpState
{
    // What the platform answers.
    QVector<platform::DialDevice> devices;
    quint32 enumResult = 0;
    quint32 setEntryResult = 0;
    quint32 pskResult = 0;
    quint32 paramsResult = 0;
    quint32 dialResult = 0;
    // Recorded calls show it as 81, because arg() prints decimal.
    platform::DialHandle dialHandle = 0x51; // handed out by dial(), also when it fails
    platform::LinkStatistics stats;
    // Status queries still answering "alive" after a hang-up; -1: never released.
    int queriesUntilReleased = 0;
    // Set by dial() when the handle is not 0, cleared by hangUp() and tearDown().
    bool linkUp = false;

    // What the client did.
    QStringList calls;
    platform::DialEntry entry;
    platform::DialParams storedParams;
    platform::DialParams dialParams;
    QString preSharedKey;
    platform::DialUp::DialFunc notifier = nullptr;

    // Runs the notifier at once on the calling thread. Needs a dial() first, since the pointer is
    // null until then.
    void notify(quint32 state, quint32 error = 0) const { notifier(0, state, error); }
    // The platform drops the link on its own.
    void tearDown() { linkUp = false; queriesUntilReleased = 0; }

    static QString messageFor(quint32 code) { return QStringLiteral("message %1").arg(code); }
};

class ScriptedDialUp : public platform::DialUp
{
public:
    explicit ScriptedDialUp(std::shared_ptr<ScriptedDialUpState> s) : m(std::move(s)) {}

    quint32 enumDevices(QVector<platform::DialDevice> *devices) override
    {
        m->calls << QStringLiteral("enumDevices");
        *devices = m->devices;
        return m->enumResult;
    }
    quint32 setEntryProperties(const QString &phoneBook, const QString &entryName,
                               const platform::DialEntry &entry) override
    {
        m->calls << QStringLiteral("setEntryProperties(%1,%2)").arg(phoneBook, entryName);
        m->entry = entry;
        return m->setEntryResult;
    }
    quint32 setPreSharedKey(const QString &phoneBook, const QString &entryName,
                            const QString &key) override
    {
        m->calls << QStringLiteral("setPreSharedKey(%1,%2)").arg(phoneBook, entryName);
        m->preSharedKey = key;
        return m->pskResult;
    }
    quint32 setEntryDialParams(const QString &phoneBook, const platform::DialParams &params,
                               bool removePassword) override
    {
        // The flag is recorded as 0 or 1. The password stays out of the call text and is found in
        // storedParams.
        m->calls << QStringLiteral("setEntryDialParams(%1,%2)").arg(phoneBook).arg(removePassword);
        m->storedParams = params;
        return m->paramsResult;
    }
    quint32 dial(const QString &phoneBook, const platform::DialParams &params, DialFunc notifier,
                 platform::DialHandle *handle) override
    {
        // Reads the handle before writing it, so the record shows what the caller passed in:
        // "dial(,0)" means an empty phone book and a zeroed handle.
        m->calls << QStringLiteral("dial(%1,%2)").arg(phoneBook).arg(*handle);
        m->dialParams = params;
        m->notifier = notifier;
        *handle = m->dialHandle;
        // Depends on the handle alone, not on dialResult: a failed dial with a handle leaves a
        // link that has to be hung up.
        m->linkUp = m->dialHandle != 0;
        return m->dialResult;
    }
    quint32 connectStatus(platform::DialHandle handle, quint32 *state, quint32 *error) override
    {
        m->calls << QStringLiteral("connectStatus(%1)").arg(handle);
        *state = 0;
        *error = 0;
        if (handle != m->dialHandle)
            return platform::dialup::ErrorInvalidHandle;
        if (m->linkUp)
            return 0;
        if (m->queriesUntilReleased < 0)
            return 0;
        if (m->queriesUntilReleased > 0) {
            // With 2, two queries after the hang-up still answer 0 and the third answers the
            // invalid handle.
            --m->queriesUntilReleased;
            return 0;
        }
        return platform::dialup::ErrorInvalidHandle;
    }
    quint32 linkStatistics(platform::DialHandle handle, quint32 subEntry,
                           platform::LinkStatistics *stats) override
    {
        m->calls << QStringLiteral("linkStatistics(%1,%2)").arg(handle).arg(subEntry);
        *stats = m->stats;
        return 0;
    }
    quint32 hangUp(platform::DialHandle handle) override
    {
        m->calls << QStringLiteral("hangUp(%1)").arg(handle);
        // Leaves queriesUntilReleased as scripted, so the countdown starts with the next status
        // query; tearDown() sets it to 0 instead.
        m->linkUp = false;
        return 0;
    }
    QString errorString(quint32 code) override { return ScriptedDialUpState::messageFor(code); }

private:
    std::shared_ptr<ScriptedDialUpState> m;
};
