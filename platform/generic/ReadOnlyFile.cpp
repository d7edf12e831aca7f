#include "platform/ReadOnlyFile.h"

#include <mutex>

#include <QFile>
#include <QFileInfo>

namespace platform
{

void callReadHook(const QString &path, std::int64_t offset);

namespace
{

FileState fromInfo(const QFileInfo &info)
{
    FileState state;
    if (!info.exists()) {
        return state;
    }
    state.exists = true;
    state.size = info.size();
    state.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1'000'000;
    // Qt keeps the owner's bits at 0x7000, the group's at 0x70 and the others' at 0x7.
    const auto bits = static_cast<unsigned>(info.permissions().toInt());
    state.permissions = ((bits >> 12) & 7U) << 6 | ((bits >> 4) & 7U) << 3 | (bits & 7U);
    return state;
}

} // namespace

FileState fileState(const QString &path)
{
    return fromInfo(QFileInfo(path));
}

// Where the system offers no positional read of its own, one open file is shared under a lock.
// The error text is guarded by the same lock: a failed read may be told on one thread while
// another reads.
struct ReadOnlyFile::Impl
{
    QFile file;
    mutable std::mutex mutex;
    FileState opened;
    QString error;
};

ReadOnlyFile::ReadOnlyFile()
    : d(std::make_unique<Impl>())
{}

ReadOnlyFile::~ReadOnlyFile() = default;

bool ReadOnlyFile::open(const QString &path)
{
    d->file.setFileName(path);
    if (!QFileInfo(path).isFile()) {
        d->error = QStringLiteral("not a regular file");
        return false;
    }
    if (!d->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        d->error = d->file.errorString();
        return false;
    }
    d->opened = fileState(path);
    return true;
}

bool ReadOnlyFile::isOpen() const
{
    return d->file.isOpen();
}

QString ReadOnlyFile::path() const
{
    return d->file.fileName();
}

std::int64_t ReadOnlyFile::readAt(std::int64_t offset, void *into, std::int64_t length)
{
    callReadHook(d->file.fileName(), offset);
    const std::lock_guard lock(d->mutex);
    if (!d->file.seek(offset)) {
        d->error = d->file.errorString();
        return -1;
    }
    std::int64_t got = 0;
    while (got < length) {
        const qint64 n = d->file.read(static_cast<char *>(into) + got, length - got);
        if (n < 0) {
            d->error = d->file.errorString();
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    return got;
}

void ReadOnlyFile::willRead(std::int64_t, std::int64_t)
{
    // No portable way to ask for read-ahead: the reads themselves fetch the bytes.
}

FileState ReadOnlyFile::state() const
{
    FileState state = d->opened;
    state.size = d->file.size();
    state.modifiedNs = d->file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch() * 1'000'000;
    return state;
}

const FileState &ReadOnlyFile::opened() const
{
    return d->opened;
}

QString ReadOnlyFile::error() const
{
    const std::lock_guard lock(d->mutex);
    return d->error;
}

std::int64_t allowManyOpenFiles()
{
    return -1;
}

} // namespace platform
