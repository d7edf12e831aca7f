/*
 * Reads regular files by position and tells what the system records about a file. Opening checks
 * the descriptor and keeps a snapshot of the file's state, while state() asks the system again, so
 * that comparing the two shows a change made since. Reads carry their own offset and share no file
 * position, so several threads can use one object once open() has returned; the error text they
 * share is behind a mutex.
 */
#include "platform/ReadOnlyFile.h"

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace platform
{

void callReadHook(const QString &path, std::int64_t offset);

namespace
{

FileState fromStat(const struct stat &st)
{
    FileState state;
    state.exists = true;
    state.device = static_cast<std::uint64_t>(st.st_dev);
    state.number = static_cast<std::uint64_t>(st.st_ino);
    state.size = static_cast<std::int64_t>(st.st_size);
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2'000'000'005.
    state.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    // Keeps the read, write and execute bits only: a mode of 0104755 gives 0755.
    state.permissions = static_cast<unsigned>(st.st_mode) & 0777U;
    return state;
}

} // namespace

// Follows symbolic links. Any failure, not just a missing file, gives a default FileState.
FileState fileState(const QString &path)
{
    struct stat st
    {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return {};
    }
    return fromStat(st);
}

struct ReadOnlyFile::Impl
{
    int fd = -1;
    QString path;
    FileState opened;
    // The pieces of one file are read on several threads at once, and a failed read on one of them
    // may be told while another fails.
    mutable std::mutex errorMutex;
    QString error;

    void setError(QString text)
    {
        const std::lock_guard lock(errorMutex);
        error = std::move(text);
    }
};

ReadOnlyFile::ReadOnlyFile()
    : d(std::make_unique<Impl>())
{}

ReadOnlyFile::~ReadOnlyFile()
{
    if (d->fd >= 0) {
        ::close(d->fd);
    }
}

bool ReadOnlyFile::open(const QString &path)
{
    d->path = path;
    // Without blocking: opening a pipe would otherwise wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        d->setError(qt_error_string(errno));
        return false;
    }
    struct stat st
    {};
    // Asked of the descriptor, not the path, so the check and the snapshot describe the file that
    // will be read even if the path is renamed meanwhile.
    if (::fstat(fd, &st) != 0) {
        // The text is made before the close, which could change errno.
        d->setError(qt_error_string(errno));
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        d->setError(QStringLiteral("not a regular file"));
        ::close(fd);
        return false;
    }
    // O_NONBLOCK stays: a regular file ignores it, and clearing it costs two calls per file.
    d->fd = fd;
    d->opened = fromStat(st);
    return true;
}

bool ReadOnlyFile::isOpen() const
{
    return d->fd >= 0;
}

QString ReadOnlyFile::path() const
{
    return d->path;
}

// Returns fewer bytes than asked only at the end of the file: 100 bytes at offset 950 of a
// 1000-byte file give 50, then pread returns 0 and the loop ends. An error gives -1 even when
// earlier rounds have already filled part of the buffer.
std::int64_t ReadOnlyFile::readAt(std::int64_t offset, void *into, std::int64_t length)
{
    callReadHook(d->path, offset);
    auto *out = static_cast<char *>(into);
    std::int64_t got = 0;
    while (got < length) {
        const ssize_t n =
            ::pread(d->fd, out + got, static_cast<size_t>(length - got), static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            d->setError(qt_error_string(errno));
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    return got;
}

void ReadOnlyFile::willRead(std::int64_t offset, std::int64_t length)
{
    // Only a hint, so its result is ignored. A length of 0 is kept out because posix_fadvise takes
    // it as "to the end of the file".
    if (d->fd >= 0 && length > 0) {
        ::posix_fadvise(d->fd, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
    }
}

FileState ReadOnlyFile::state() const
{
    struct stat st
    {};
    if (d->fd < 0 || ::fstat(d->fd, &st) != 0) {
        return {};
    }
    return fromStat(st);
}

const FileState &ReadOnlyFile::opened() const
{
    return d->opened;
}

QString ReadOnlyFile::error() const
{
    const std::lock_guard lock(d->errorMutex);
    return d->error;
}

// Raises the soft limit to the hard one, which needs no privilege, and returns the limit then in
// force: soft 1024 and hard 4096 give 4096, or 1024 if the raise is refused. -1 means unlimited or
// unknown.
std::int64_t allowManyOpenFiles()
{
    struct rlimit limit
    {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return -1;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<std::int64_t>(limit.rlim_cur);
}

} // namespace platform
