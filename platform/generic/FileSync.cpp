#include "platform/FileSync.h"

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileDevice>

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform
{

bool callFileSyncHook(const QString &path, int &result);

namespace
{

#if !defined(Q_OS_WIN) && defined(Q_OS_UNIX)
// Asked again when a signal cut the wait short.
int syncDescriptor(int handle)
{
    while (::fsync(handle) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}
#endif

} // namespace

bool syncToDisk(QFileDevice &file)
{
    const int descriptor = file.handle();
    if (descriptor < 0) {
        return false;
    }
    int result = 0;
    if (callFileSyncHook(file.fileName(), result)) {
        return result == 0;
    }
#if defined(Q_OS_WIN)
    // Qt's descriptor stands for a handle of the system's: flushing that handle is what reaches
    // the disk. _commit does the same through the C runtime where no handle comes back.
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
    if (handle != INVALID_HANDLE_VALUE) {
        return ::FlushFileBuffers(handle) != 0;
    }
    return ::_commit(descriptor) == 0;
#elif defined(Q_OS_UNIX)
    return syncDescriptor(descriptor) == 0;
#else
    return false;
#endif
}

// Syncs the file or folder the path names, never what a link there points to; the system's error
// number on a failure (GetLastError's on Windows, which qt_error_string tells as well), else 0.
int syncPath(const QString &path, bool folder)
{
    int result = 0;
    if (callFileSyncHook(path, result)) {
        return result;
    }
#if defined(Q_OS_WIN)
    // A folder opens for flushing only to a program holding the backup privilege; NTFS writes a
    // folder's entries through its journal.
    if (folder) {
        return 0;
    }
    // Flushing needs a handle that may write; the file's own contents are not touched.
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE handle = ::CreateFileW(native.c_str(),
                                        GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr,
                                        OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return static_cast<int>(::GetLastError());
    }
    result = ::FlushFileBuffers(handle) ? 0 : static_cast<int>(::GetLastError());
    ::CloseHandle(handle);
    return result;
#elif defined(Q_OS_UNIX)
    const QByteArray native = QFile::encodeName(path);
    // A file its owner may only write is opened for writing: fsync takes either.
    const int flags = O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0);
    int handle = ::open(native.constData(), O_RDONLY | flags);
    if (handle < 0 && errno == EACCES && !folder) {
        handle = ::open(native.constData(), O_WRONLY | flags);
    }
    if (handle < 0) {
        return errno;
    }
    result = syncDescriptor(handle);
    ::close(handle);
    return result;
#else
    Q_UNUSED(folder);
    return ENOSYS;
#endif
}

} // namespace platform
