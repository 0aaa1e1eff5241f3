#pragma once
// A system user made for one test with useradd and removed with userdel when
// the object goes: a group member, a non-member, the user OpenVPN runs as.
// Its name carries the pid, so concurrent runs never share one.
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace testenv {

class ThrowawayUser
{
public:
    // "<prefix><pid>", in the supplementary groups given (names).
    explicit ThrowawayUser(const QString &prefix, const QStringList &groups = {});
    ~ThrowawayUser();
    ThrowawayUser(const ThrowawayUser &) = delete;
    ThrowawayUser &operator=(const ThrowawayUser &) = delete;

    bool isValid() const { return m_valid; }
    QString name() const { return m_name; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }
    // setpriv arguments that run a command as this user with its groups.
    QStringList setpriv() const;

private:
    QString m_name;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_valid = false;
};

} // namespace testenv
