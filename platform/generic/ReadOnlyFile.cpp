#include "platform/ReadOnlyFile.h"

#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Permissions.h"

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace platform
{

void callReadHook(const QString &path, std::int64_t offset);

namespace
{

#if defined(Q_OS_WIN)
// The volume and the file's index on it, which a rename keeps and a new file does not share.
void identify(HANDLE handle, FileState &state)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &info)) {
        state.device = info.dwVolumeSerialNumber;
        state.number = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    }
}
#endif

// Which file the path names, where the system tells it; left 0 elsewhere.
void identifyPath(const QString &path, FileState &state)
{
#if defined(Q_OS_WIN)
    // Asks for the attributes only, sharing everything: a file open elsewhere is still looked at.
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE handle = ::CreateFileW(native.c_str(),
                                        FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr,
                                        OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS,
                                        nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        identify(handle, state);
        ::CloseHandle(handle);
    }
#elif defined(Q_OS_UNIX)
    struct stat st
    {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        state.device = static_cast<std::uint64_t>(st.st_dev);
        state.number = static_cast<std::uint64_t>(st.st_ino);
    }
#else
    Q_UNUSED(path);
    Q_UNUSED(state);
#endif
}

// Which file an open descriptor reads, so the state opened is the open file's, whatever the name
// holds by the time it is asked.
void identifyOpen(int descriptor, FileState &state)
{
#if defined(Q_OS_WIN)
    identify(reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)), state);
#elif defined(Q_OS_UNIX)
    struct stat st
    {};
    if (::fstat(descriptor, &st) == 0) {
        state.device = static_cast<std::uint64_t>(st.st_dev);
        state.number = static_cast<std::uint64_t>(st.st_ino);
    }
#else
    Q_UNUSED(descriptor);
    Q_UNUSED(state);
#endif
}

FileState fromInfo(const QFileInfo &info)
{
    FileState state;
    if (!info.exists()) {
        return state;
    }
    state.exists = true;
    state.size = info.size();
    state.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1'000'000;
    state.permissions = modeFromPermissions(info.permissions());
    return state;
}

} // namespace

FileState fileState(const QString &path)
{
    FileState state = fromInfo(QFileInfo(path));
    if (state.exists) {
        identifyPath(path, state);
    }
    return state;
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
    // Size, time and bits of the open file itself (Qt asks the open handle), not of what the name
    // holds a moment later.
    FileState &opened = d->opened;
    opened.exists = true;
    opened.size = d->file.size();
    opened.modifiedNs = d->file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch() * 1'000'000;
    opened.permissions = modeFromPermissions(d->file.permissions());
    identifyOpen(d->file.handle(), opened);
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
