#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStringEncoder>

#include "platform/FileTimes.h"

namespace platform
{

struct FileTimesReader::Impl
{
    QString folder;
    int folderFd = -1;
    bool noStatx = false;
    QStringEncoder encoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    QByteArray name; ///< the name being looked up, in the file system's encoding, ended by NUL

    void closeFolder()
    {
        if (folderFd >= 0) {
            ::close(folderFd);
            folderFd = -1;
        }
    }

    // A list names many files: their names are encoded into one buffer kept from file to file.
    const char *encode(QStringView text)
    {
        name.resize(encoder.requiredSpace(text.size()) + 1);
        char *end = encoder.appendToBuffer(name.data(), text);
        *end = '\0';
        return name.constData();
    }
};

FileTimesReader::FileTimesReader()
    : d(std::make_unique<Impl>())
{}

FileTimesReader::~FileTimesReader()
{
    d->closeFolder();
}

FileTimes FileTimesReader::read(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    int at = AT_FDCWD;
    const char *name = nullptr;
    if (slash >= 0 && slash + 1 < path.size()) {
        const QStringView folder = slash == 0 ? QStringView(u"/") : QStringView(path).left(slash);
        if (d->folder != folder || d->folderFd < 0) {
            d->closeFolder();
            d->folder = folder.toString();
            // A handle on the folder only to look up from: it reads nothing and needs no right to.
            d->folderFd = ::open(d->encode(folder), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        if (d->folderFd >= 0) {
            at = d->folderFd;
            name = d->encode(QStringView(path).mid(slash + 1));
        }
    }
    if (name == nullptr) {
        name = d->encode(path);
    }

    FileTimes times;
    if (!d->noStatx) {
        struct statx stx = {};
        if (::statx(at, name, AT_STATX_SYNC_AS_STAT, STATX_MTIME | STATX_BTIME, &stx) == 0) {
            times.exists = true;
            times.modified = stx.stx_mtime.tv_sec;
            // A birth time the file system does not give (or gives as zero) is no birth time:
            // the file's last change stands in for it.
            const bool born =
                (stx.stx_mask & STATX_BTIME) != 0 && (stx.stx_btime.tv_sec != 0 || stx.stx_btime.tv_nsec != 0);
            times.created = born ? stx.stx_btime.tv_sec : times.modified;
            return times;
        }
        if (errno != ENOSYS) {
            return times;
        }
        d->noStatx = true;
    }
    struct stat st = {};
    if (::fstatat(at, name, &st, 0) == 0) {
        times.exists = true;
        times.modified = st.st_mtim.tv_sec;
        times.created = times.modified;
    }
    return times;
}

} // namespace platform
