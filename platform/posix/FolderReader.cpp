/*
 * Lists a folder one entry at a time, with each entry's name and type. The constructor opens the
 * folder and next() fills the caller's entry until it returns false. False means the end or a
 * failure alike, so error() tells them apart afterwards. An entry that cannot be examined is still
 * returned, with its own error, and the listing can go on.
 */
#include "platform/FolderReader.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>

namespace platform
{

struct FolderReader::Impl
{
    DIR *dir = nullptr;
    QString error;
};

FolderReader::FolderReader(const QString &folder)
    : d(std::make_unique<Impl>())
{
    d->dir = ::opendir(QFile::encodeName(folder).constData());
    if (d->dir == nullptr) {
        d->error = qt_error_string(errno);
    }
}

FolderReader::~FolderReader()
{
    if (d->dir != nullptr) {
        ::closedir(d->dir);
    }
}

bool FolderReader::isOpen() const
{
    return d->dir != nullptr;
}

QString FolderReader::error() const
{
    return d->error;
}

namespace
{

FolderReader::Type typeOf(const struct stat &st)
{
    if (S_ISREG(st.st_mode)) {
        return FolderReader::Type::File;
    }
    if (S_ISDIR(st.st_mode)) {
        return FolderReader::Type::Folder;
    }
    return FolderReader::Type::Other;
}

} // namespace

bool FolderReader::next(Entry &entry)
{
    if (d->dir == nullptr) {
        return false;
    }
    for (;;) {
        // readdir() returns null both at the end and on failure; only errno, cleared beforehand,
        // separates the two.
        errno = 0;
        const dirent *listed = ::readdir(d->dir);
        if (listed == nullptr) {
            if (errno != 0) {
                d->error = qt_error_string(errno);
            }
            return false;
        }
        const char *name = listed->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }

        const auto length = static_cast<qsizetype>(std::strlen(name));
        entry.name = QFile::decodeName(QByteArray::fromRawData(name, length));
        entry.nameExact = true;
        // ASCII bytes survive decoding, so only a name with a byte of 0x80 or above is encoded
        // back and compared. False means the decoded name no longer yields the bytes on the disk.
        for (qsizetype i = 0; i < length; ++i) {
            if (static_cast<unsigned char>(name[i]) >= 0x80) {
                entry.nameExact = QFile::encodeName(entry.name) == QByteArray::fromRawData(name, length);
                break;
            }
        }
        entry.error.clear();

        unsigned char type = listed->d_type;
        if (type == DT_UNKNOWN) {
            // Some file systems leave the type out of the listing.
            struct stat st = {};
            if (::fstatat(::dirfd(d->dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                entry.type = Type::Unreadable;
                entry.error = qt_error_string(errno);
                return true;
            }
            // DT_FIFO stands for whatever is no link, folder or regular file; the switch below
            // turns it into Other.
            type = S_ISLNK(st.st_mode) ? DT_LNK
                                       : (S_ISDIR(st.st_mode) ? DT_DIR : (S_ISREG(st.st_mode) ? DT_REG : DT_FIFO));
        }
        switch (type) {
        case DT_REG:
            entry.type = Type::File;
            break;
        case DT_DIR:
            entry.type = Type::Folder;
            break;
        case DT_LNK: {
            struct stat target = {};
            // Without AT_SYMLINK_NOFOLLOW this looks at the link's target, so a dangling link ends
            // up Unreadable. A link to a regular file is reported as a plain File.
            if (::fstatat(::dirfd(d->dir), name, &target, 0) != 0) {
                entry.type = Type::Unreadable;
                entry.error = qt_error_string(errno);
            } else {
                entry.type = typeOf(target) == Type::Folder ? Type::LinkToFolder : typeOf(target);
            }
            break;
        }
        default:
            entry.type = Type::Other;
            break;
        }
        return true;
    }
}

} // namespace platform
