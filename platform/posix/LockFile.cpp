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

#include "platform/NewFile.h"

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
    int handle = -1;
    QString error;
};

LockFile::LockFile(const QString &path)
    : d(std::make_unique<Impl>())
{
    d->path = QFile::encodeName(path);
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

// The file is made, locked and written under a name of its own, and only then linked to the
// lock's name, which a link never takes from a file that is there: whoever finds that name finds
// it locked. A crash before the link leaves a file with the program's marker and no lock.
bool LockFile::lock()
{
    if (d->handle >= 0) {
        return true;
    }
    d->error.clear();
    const QByteArray ending = QFile::encodeName(temporaryEnding());
    QByteArray named;
    int handle = -1;
    for (int n = 1; n <= kTemporaryNames && handle < 0; ++n) {
        named = d->path + '.' + QByteArray::number(n) + ending;
        handle = ::open(named.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (handle < 0 && errno != EEXIST) {
            break;
        }
    }
    if (handle < 0) {
        d->error = qt_error_string(errno);
        return false;
    }
    callCreatedHook(named);
    // The lock goes with the open file: the system releases it when the process ends.
    bool ok = ::flock(handle, LOCK_EX | LOCK_NB) == 0 && writeAll(handle, contents());
    ok = ok && ::link(named.constData(), d->path.constData()) == 0;
    const int why = errno;
    ::unlink(named.constData());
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
    if (::fstat(d->handle, &held) == 0 && ::lstat(d->path.constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino) {
        ::unlink(d->path.constData());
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
