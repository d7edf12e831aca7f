#include "platform/LockFile.h"

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include "platform/HeldFolder.h"

namespace platform
{
namespace
{

std::mutex g_hookMutex;
std::function<void(const QString &path)> g_createdHook;

void callCreatedHook(const QByteArray &path)
{
    std::function<void(const QString &)> hook;
    {
        const std::lock_guard lock(g_hookMutex);
        hook = g_createdHook;
    }
    if (hook) {
        hook(QFile::decodeName(path));
    }
}

// Names tried for the file before it has the lock's name.
constexpr int kTemporaryNames = 100;

// What QLockFile writes: the process, the program, the host, the machine and the boot. A program
// that checks the lock with QLockFile looks whether that process still runs.
QByteArray contents()
{
    // The name the system gives the running program, which QLockFile compares with its own look
    // at the process; where there is no /proc, the program's file.
    QString program = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName();
    if (program.isEmpty()) {
        program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    }
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' + program.toUtf8() + '\n'
           + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId()
           + '\n';
}

bool writeAll(int handle, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(handle, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

struct LockFile::Impl
{
    QByteArray path;
    QByteArray folderPath;
    int folder = AT_FDCWD; ///< the folder name is in (a handle of our own), or the current one
    QByteArray name;       ///< in folder
    int handle = -1;
    QString error;

    ~Impl()
    {
        if (folder >= 0) {
            ::close(folder);
        }
    }
};

LockFile::LockFile(const QString &path)
    : d(std::make_unique<Impl>())
{
    d->path = QFile::encodeName(path);
    d->name = d->path;
    const qsizetype cut = d->path.lastIndexOf('/');
    d->folderPath = cut > 0 ? d->path.left(cut) : QByteArray(cut == 0 ? "/" : ".");
}

LockFile::LockFile(const QString &path, int folderHandle)
    : LockFile(path)
{
    if (folderHandle >= 0) {
        d->folder = ::fcntl(folderHandle, F_DUPFD_CLOEXEC, 0);
        if (d->folder >= 0) {
            d->name = QFile::encodeName(QFileInfo(path).fileName());
        } else {
            d->folder = AT_FDCWD;
        }
    }
}

LockFile::~LockFile()
{
    unlock();
}

void LockFile::setCreatedHookForTesting(std::function<void(const QString &path)> hook)
{
    const std::lock_guard lock(g_hookMutex);
    g_createdHook = std::move(hook);
}

// The file is made, locked and written without a name where the system allows (else under a short
// random name of its own in the lock's folder, which is always one of the program's own), and only
// then linked to the lock's name, which a link never takes from a file that is there: whoever finds
// that name finds it locked.
bool LockFile::lock()
{
    if (d->handle >= 0) {
        return true;
    }
    d->error.clear();
    const bool held = d->folder != AT_FDCWD;
    QByteArray named;
    int handle = -1;
#ifdef O_TMPFILE
    if (::access("/proc/self/fd", X_OK) == 0) {
        handle = ::openat(d->folder,
                          held ? "." : d->folderPath.constData(),
                          O_TMPFILE | O_WRONLY | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    }
#endif
    const bool unnamed = handle >= 0;
    for (int n = 0; n < kTemporaryNames && handle < 0; ++n) {
        const QByteArray random = QFile::encodeName(HeldFolder::temporaryName());
        named = held ? random : d->folderPath + '/' + random;
        handle = ::openat(d->folder,
                          named.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
        if (handle < 0 && errno != EEXIST) {
            break;
        }
    }
    if (handle < 0) {
        d->error = qt_error_string(errno);
        return false;
    }
    const QByteArray procEntry = QByteArray("/proc/self/fd/") + QByteArray::number(handle);
    callCreatedHook(unnamed ? procEntry : held ? d->folderPath + '/' + named : named);
    // The lock goes with the open file: the system releases it when the process ends.
    bool ok = ::flock(handle, LOCK_EX | LOCK_NB) == 0 && writeAll(handle, contents());
    if (ok) {
        ok = unnamed ? ::linkat(AT_FDCWD, procEntry.constData(), d->folder, d->name.constData(), AT_SYMLINK_FOLLOW) == 0
                     : ::linkat(d->folder, named.constData(), d->folder, d->name.constData(), 0) == 0;
    }
    const int why = errno;
    if (!unnamed) {
        ::unlinkat(d->folder, named.constData(), 0);
    }
    if (!ok) {
        ::close(handle);
        d->error = qt_error_string(why);
        return false;
    }
    d->handle = handle;
    return true;
}

void LockFile::unlock()
{
    if (d->handle < 0) {
        return;
    }
    // Removed only while the name is still this lock's own file.
    struct stat held = {};
    struct stat named = {};
    if (::fstat(d->handle, &held) == 0 && ::fstatat(d->folder, d->name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        ::unlinkat(d->folder, d->name.constData(), 0);
    }
    ::close(d->handle);
    d->handle = -1;
}

bool LockFile::isLocked() const
{
    return d->handle >= 0;
}

QString LockFile::path() const
{
    return QFile::decodeName(d->path);
}

QString LockFile::error() const
{
    return d->error;
}

LockState lockState(const QString &path)
{
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) {
        return errno == ENOENT ? LockState::None : LockState::Held;
    }
    // A shared lock is refused while a holder keeps the file locked; taking it changes nothing
    // for anyone, and it goes with the close.
    const bool taken = ::flock(handle, LOCK_SH | LOCK_NB) == 0;
    ::close(handle);
    return taken ? LockState::Left : LockState::Held;
}

} // namespace platform
