/*
 * Turns a list of member descriptions into the bytes of a gzip-compressed GNU tar, using
 * libarchive and a memory buffer instead of a file. Tests describe each entry as a PackageMember,
 * with ovpnFile as the short form for an ordinary configuration file, and pass the list to
 * buildPackage. Names and link targets are handed on as given, and entries are written in list
 * order.
 */
#pragma once
// Builds gzip-compressed tar packages in memory for the tests, including
// members no real package should carry.
#include <QByteArray>
#include <QString>
#include <QVector>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

// data is written only for File, and link is read only for the two link types; for other types
// they are ignored.
struct PackageMember
{
    enum Type { File, Dir, Symlink, Hardlink, CharDevice, Fifo };
    QString name;
    QByteArray data;
    Type type = File;
    QString link;   // target of a symlink or hard link
};

inline QByteArray buildPackage(const QVector<PackageMember> &members)
{
    // Room for 32 MiB of compressed output; the unpacked contents may be far larger.
    QByteArray out(32 << 20, '\0');
    size_t used = 0;
    archive *a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_gnutar(a);
    archive_write_open_memory(a, out.data(), size_t(out.size()), &used);
    for (const PackageMember &m : members) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.toUtf8().constData());
        archive_entry_set_perm(e, 0644);
        switch (m.type) {
        case PackageMember::File:
            archive_entry_set_filetype(e, AE_IFREG);
            // Must be set before the header is written, as tar stores the size there.
            archive_entry_set_size(e, m.data.size());
            break;
        case PackageMember::Dir:
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_perm(e, 0755);
            break;
        case PackageMember::Symlink:
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, m.link.toUtf8().constData());
            break;
        case PackageMember::Hardlink:
            // Tar marks a hard link by its target, so the entry keeps the regular file type and
            // has no contents.
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, m.link.toUtf8().constData());
            break;
        case PackageMember::CharDevice:
            archive_entry_set_filetype(e, AE_IFCHR);
            archive_entry_set_rdev(e, makedev(1, 3));
            break;
        case PackageMember::Fifo:
            archive_entry_set_filetype(e, AE_IFIFO);
            break;
        }
        archive_write_header(a, e);
        if (m.type == PackageMember::File && !m.data.isEmpty())
            archive_write_data(a, m.data.constData(), size_t(m.data.size()));
        archive_entry_free(e);
    }
    // Closing writes out what the gzip filter still holds, so used is final only after this and
    // the truncation must follow.
    archive_write_close(a);
    archive_write_free(a);
    out.truncate(int(used));
    return out;
}

inline PackageMember ovpnFile(const QString &name, const QByteArray &data = "client\ncipher AES-256-CBC\n")
{
    return PackageMember{name, data, PackageMember::File, QString()};
}
