/*
 * Puts a channel under PingEngine that sends nothing and answers by script. Test and channels
 * share one FakeIcmpScript: the test sets behaviours and reads counts, send() queues each token
 * with its host's behaviour, and collect() turns queued entries into replies. The script's methods
 * and the channel take its mutex, so test and engine may run on different threads. The queue
 * belongs to the channel and is not guarded against calls to one channel from several threads.
 */
#pragma once
// A scripted ICMP channel for the ping engine: answers, failures and holds
// per address, and a count of what was sent. Shared by the catalogue tests.
#include "platform/icmpecho.h"
#include "servers/pingengine.h"

#include <QHash>
#include <mutex>
#include <QThread>
#include <QVector>
#include <memory>

struct FakeIcmpScript
{
    // Reply and Fail are answered at the next collect(), SendError makes send() itself fail,
    // Silent stays queued until forget(), and Hold waits for release().
    enum Kind { Reply, Fail, SendError, Silent, Hold };
    struct Behaviour
    {
        Kind kind = Reply;
        int ms = 0;
    };

    mutable std::mutex mutex;
    QHash<QString, Behaviour> byHost;   // hosts not listed answer in 1 ms
    QHash<QString, int> sends;
    bool openFails = false;
    bool released = false;              // Hold requests answer once this is set

    // Applies to later sends; a request already queued keeps the behaviour it was sent with.
    void set(const QString &host, Kind kind, int ms = 0)
    {
        std::lock_guard<std::mutex> l(mutex);
        byHost.insert(host, Behaviour{kind, ms});
    }
    int sendCount(const QString &host) const
    {
        std::lock_guard<std::mutex> l(mutex);
        return sends.value(host);
    }
    int totalSends() const
    {
        std::lock_guard<std::mutex> l(mutex);
        int n = 0;
        for (int v : sends)
            n += v;
        return n;
    }
    // Nothing here clears the flag, so Hold requests sent later are answered at once too.
    void release()
    {
        std::lock_guard<std::mutex> l(mutex);
        released = true;
    }
};

class FakeIcmpChannel final : public platform::IcmpEchoChannel
{
public:
    explicit FakeIcmpChannel(std::shared_ptr<FakeIcmpScript> script) : m_script(std::move(script)) {}
    Kind kind() const override { return Kind::Fake; }

    bool send(quint32 address, quint64 token, QString *error) override
    {
        const QString host = hostOf(address);
        std::lock_guard<std::mutex> l(m_script->mutex);
        // Counted before the behaviour is looked at, so a SendError counts as a send.
        m_script->sends[host]++;
        // An unlisted host reports 1 ms, while set() with Reply and no time reports 0.
        const auto b = m_script->byHost.value(host, FakeIcmpScript::Behaviour{FakeIcmpScript::Reply, 1});
        if (b.kind == FakeIcmpScript::SendError) {
            *error = QStringLiteral("Network is unreachable (101)");
            return false;
        }
        m_inFlight.append({token, b});
        return true;
    }

    // The scripted time is only reported, not waited for: a reply of 250 ms comes as soon as one
    // of 1 ms.
    void collect(int waitMs, QVector<platform::IcmpEchoReply> *out) override
    {
        {
            std::lock_guard<std::mutex> l(m_script->mutex);
            // The index moves on only past entries that stay, since removeAt() brings the next one
            // to the same place.
            for (int i = 0; i < m_inFlight.size();) {
                const auto &f = m_inFlight.at(i);
                const bool answers = f.second.kind == FakeIcmpScript::Reply || f.second.kind == FakeIcmpScript::Fail
                                     || (f.second.kind == FakeIcmpScript::Hold && m_script->released);
                if (!answers) {
                    ++i;
                    continue;
                }
                platform::IcmpEchoReply r;
                r.token = f.first;
                r.ok = f.second.kind != FakeIcmpScript::Fail;
                r.roundTripMs = f.second.ms;
                if (!r.ok)
                    r.error = QStringLiteral("11003");
                out->append(r);
                m_inFlight.removeAt(i);
            }
        }
        // Sleeps outside the lock so that the test can call release() meanwhile, and for 1 ms
        // instead of waitMs, which keeps a polling caller from spinning yet notices the release
        // soon.
        if (out->isEmpty() && waitMs > 0)
            QThread::msleep(1);
    }

    void forget(quint64 token) override
    {
        for (int i = 0; i < m_inFlight.size(); ++i) {
            if (m_inFlight.at(i).first == token) {
                m_inFlight.removeAt(i);
                return;
            }
        }
    }

private:
    static QString hostOf(quint32 a)
    {
        const auto *b = reinterpret_cast<const unsigned char *>(&a);
        return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
    }

    std::shared_ptr<FakeIcmpScript> m_script;
    QVector<QPair<quint64, FakeIcmpScript::Behaviour>> m_inFlight;
};

// The factory and its channels each hold the script by shared_ptr, so it outlives them. openFails
// is read at every opening and can change between two of them.
inline PingEngine::ChannelFactory fakeChannelFactory(std::shared_ptr<FakeIcmpScript> script)
{
    return [script](QString *error) -> std::unique_ptr<platform::IcmpEchoChannel> {
        bool fails;
        {
            std::lock_guard<std::mutex> l(script->mutex);
            fails = script->openFails;
        }
        if (fails) {
            *error = QStringLiteral("no ICMP socket (test)");
            return nullptr;
        }
        return std::make_unique<FakeIcmpChannel>(script);
    };
}
