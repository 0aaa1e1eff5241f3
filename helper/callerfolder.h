#pragma once
// Each caller's folder beside the service socket, <socket folder>/<uid>:
// owned by the caller, group of the OpenVPN user, 0770, so the caller and
// its OpenVPN can reach what is inside and nobody else can, or can put
// anything there. It holds OpenVPN's management socket and the report of
// the caller's latest launch (servicerecords.h names both).
#include <QString>
#include <sys/types.h>

namespace helper {

class CallerFolder
{
public:
    CallerFolder() = default;
    ~CallerFolder();
    CallerFolder(const CallerFolder &) = delete;
    CallerFolder &operator=(const CallerFolder &) = delete;

    // Creates or takes over the folder of uid under runDir (a folder only
    // root may write); false with *error.
    bool open(const QString &runDir, uid_t uid, gid_t openvpnGid, QString *error);
    QString path() const { return m_path; }
    int fd() const { return m_fd; }

    // A fresh, empty launch report owned by the caller, opened for
    // appending; the previous one is replaced. -1 with *error.
    int newReport(uid_t uid, gid_t gid, QString *error) const;
    // Removes one entry (a management socket left behind), as the caller.
    void remove(const QString &name) const;

private:
    QString m_path;
    int m_fd = -1;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

// Appends one line of the helper's own to a report ("vorlen-helper: " first).
void reportLine(int reportFd, const QString &text);

// While it lives, this thread opens, creates and removes files with the
// caller's rights (file-system uid and gid), not root's: a path the caller
// named is reached only where the caller may go, and the helper needs no
// capability to override file permissions.
class AsCaller
{
public:
    AsCaller(uid_t uid, gid_t gid);
    ~AsCaller();
    AsCaller(const AsCaller &) = delete;
    AsCaller &operator=(const AsCaller &) = delete;
};

} // namespace helper
