#pragma once
// The helper's listening socket: who may connect, and reading one request
// record per connection. Connections are read side by side, each with its
// own deadline, so a caller that trickles bytes or stays silent holds up
// nobody but itself.
#include "log.h"
#include "subordinateuids.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <memory>
#include <poll.h>
#include <sys/types.h>

namespace helper {

class PolkitWorker;

struct Caller
{
    uid_t uid = 0;
    gid_t gid = 0;
    pid_t pid = 0;
};

// A whole record off one connection. fd now belongs to whoever answers it
// (answer() closes it).
struct IncomingRequest
{
    int fd = -1;
    Caller caller;
    QByteArray record;
};

class SocketServer
{
public:
    // A caller gets this long to send its record, from the moment it connected.
    static constexpr int kRecordDeadlineMs = 2000;
    // Connections being read at once: in all, and per calling uid.
    static constexpr int kMaxConnections = 64;
    static constexpr int kMaxConnectionsPerCaller = 8;
    // Of those, waiting for polkit: the rest stay for root and the group's
    // members, whom outsiders must not crowd out while polkit is slow.
    static constexpr int kMaxAskingPolkit = 32;

    // polkit: the socket is open to all local users, and callers outside the
    // group are served when polkit allows them (polkitauth.h), asked on a
    // thread of its own while the connection waits, unread, in its place. A
    // caller who is not served is answered REFUSED_CALLER before anything of
    // theirs is read.
    SocketServer(const QString &path, gid_t gid, const QString &groupName, bool polkit = false);
    ~SocketServer();
    SocketServer(const SocketServer &) = delete;
    SocketServer &operator=(const SocketServer &) = delete;

    // Creates the socket 0660 root:<group> (0666 with polkit) in a folder only
    // root may write.
    bool listen();
    // Stops listening, drops connections still being read, removes the socket.
    void close();

    // What to poll, and for how long at most (-1: no deadline pending).
    void addPollFds(QVector<pollfd> *fds) const;
    int timeoutMs() const;
    // Accepts and reads what the poll reported; returns the records that are
    // complete. Short, long and late records are answered and closed here.
    QVector<IncomingRequest> process(const QVector<pollfd> &fds);

    // Sends the 5-byte reply and closes the connection.
    static void answer(int fd, bool executed, int exitCode);

    // Lines about a caller or request turned away, one a second per uid, the
    // rest counted in the next: a local user connecting or sending refused
    // records in a loop would write thousands a second, and the journal,
    // past its rate limit, then drops every line of the service, other
    // callers' included. The answer to the caller is not held back.
    void logTurnedAway(uid_t uid, const QString &line) const;
    // Writes the counts of those lines that are due; the ms until the next
    // is, -1 when none is held back.
    int flushTurnedAway();

private:
    struct Reading
    {
        Caller caller;
        QByteArray record;
        int got = 0;
        qint64 deadline = 0;
        quint64 serial = 0;
        bool admitted = true;   // false while polkit is being asked
    };
    enum class Admission { Served, AskPolkit, Refused };
    void acceptAll();
    Admission admission(int fd, Caller *caller) const;
    void takePolkitAnswers(QVector<IncomingRequest> *complete);
    void refuseCaller(int fd, const Caller &caller, const QString &why);
    // Reads what is there; true once the connection is done with (complete,
    // failed or answered).
    bool readSome(int fd, Reading *r, QVector<IncomingRequest> *complete);
    void refuseRecord(int fd, const Reading &r, const QString &why);

    QString m_path;
    gid_t m_gid;
    QString m_groupName;
    bool m_polkit = false;
    int m_listenFd = -1;
    QHash<int, Reading> m_reading;
    quint64 m_serial = 0;
    std::unique_ptr<PolkitWorker> m_polkitWorker;
    mutable SubordinateUids m_subordinates;
    mutable LogLimiter m_turnedAway {1, 1000, QStringLiteral("about callers and requests turned away")};
};

} // namespace helper
