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
    // Removes one entry (a management socket left behind).
    void remove(const QString &name) const;

private:
    QString m_path;
    int m_fd = -1;
};

// Appends one line of the helper's own to a report ("vorlen-helper: " first).
void reportLine(int reportFd, const QString &text);

} // namespace helper
