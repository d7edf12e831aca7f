#include "platform/LockFile.h"

#include <mutex>

#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace platform
{
namespace
{

std::mutex g_hookMutex;
std::function<void(const QString &path)> g_createdHook;

} // namespace

// Qt's lock where the system has no POSIX permission bits: the file takes the access of the folder
// it is made in, and its holder is told from the process number it holds.
struct LockFile::Impl
{
    explicit Impl(const QString &path)
        : file(path)
    {
        // Only a lock whose process is gone counts as left, however old it is.
        file.setStaleLockTime(0);
    }
    QLockFile file;
    QString error;
};

LockFile::LockFile(const QString &path)
    : d(std::make_unique<Impl>(path))
{}

LockFile::LockFile(const QString &path, int folderHandle)
    : d(std::make_unique<Impl>(path))
{
    Q_UNUSED(folderHandle);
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

bool LockFile::lock()
{
    if (d->file.isLocked()) {
        return true;
    }
    if (!d->file.tryLock(0)) {
        d->error = d->file.error() == QLockFile::LockFailedError ? QStringLiteral("Locked by another process")
                                                                 : QStringLiteral("The lock file cannot be made");
        return false;
    }
    // Owner-only as soon as it is there: Qt makes it with the usual bits.
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    std::function<void(const QString &)> hook;
    {
        const std::lock_guard lock(g_hookMutex);
        hook = g_createdHook;
    }
    if (hook) {
        hook(path());
    }
    return true;
}

void LockFile::unlock()
{
    if (d->file.isLocked()) {
        d->file.unlock();
    }
}

bool LockFile::isLocked() const
{
    return d->file.isLocked();
}

QString LockFile::path() const
{
    return d->file.fileName();
}

QString LockFile::error() const
{
    return d->error;
}

LockState lockState(const QString &path)
{
    if (!QFileInfo::exists(path)) {
        return LockState::None;
    }
    QLockFile lock(path);
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        return LockState::Held;
    }
    lock.unlock();
    return LockState::Left;
}

} // namespace platform
