#pragma once
// The subordinate uids of /etc/subuid: newuidmap lets each user listed there
// run processes under every uid of their range, in a user namespace of their
// own, and such a process keeps the supplementary groups it was started
// with. To the helper each would be a caller of its own holding the group,
// so one member could take every place and every line of the log that the
// per-uid limits keep for root and the other members. They are no users of
// the system: the helper serves none of them.
#include <QString>
#include <QVector>

#include <sys/stat.h>
#include <sys/types.h>

namespace helper {

class SubordinateUids
{
public:
    explicit SubordinateUids(const QString &path = QStringLiteral("/etc/subuid"));

    // Whether uid lies in a user's range; *owner: that user's uid (the
    // range's first uid when the name is not known). Reads the file again
    // when it has changed.
    bool owner(uid_t uid, uid_t *owner);

    // The ranges of text in the file's format ("<user or uid>:<first>:<count>").
    struct Range
    {
        uid_t first;
        uid_t count;
        uid_t owner;
    };
    static QVector<Range> parse(const QByteArray &text);

private:
    QString m_path;
    struct stat m_seen {};
    bool m_read = false;
    QVector<Range> m_ranges;
};

} // namespace helper
