#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "platform/FileTimes.h"

namespace platform
{

struct FileTimesReader::Impl
{
    QString folder;
    int folderFd = -1;
    bool noStatx = false;

    void closeFolder()
    {
        if (folderFd >= 0) {
            ::close(folderFd);
            folderFd = -1;
        }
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
    QByteArray name;
    if (slash >= 0 && slash + 1 < path.size()) {
        const QString folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
        if (folder != d->folder || d->folderFd < 0) {
            d->closeFolder();
            d->folder = folder;
            // A handle on the folder only to look up from: it reads nothing and needs no right to.
            d->folderFd = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        if (d->folderFd >= 0) {
            at = d->folderFd;
            name = QFile::encodeName(path.mid(slash + 1));
        }
    }
    if (at == AT_FDCWD) {
        name = QFile::encodeName(path);
    }

    FileTimes times;
    if (!d->noStatx) {
        struct statx stx = {};
        if (::statx(at, name.constData(), AT_STATX_SYNC_AS_STAT, STATX_MTIME | STATX_BTIME, &stx) == 0) {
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
    if (::fstatat(at, name.constData(), &st, 0) == 0) {
        times.exists = true;
        times.modified = st.st_mtim.tv_sec;
        times.created = times.modified;
    }
    return times;
}

} // namespace platform
