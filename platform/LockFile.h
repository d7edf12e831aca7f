#pragma once

#include <functional>
#include <memory>

#include <QString>

namespace platform
{

/// A lock file that tells other processes a folder is in use. Its file is readable by its owner
/// only from its creation, and the lock is held from the moment the file has its name: a process
/// that finds the name finds it locked until the lock is released or its process ends, however
/// that ends (a crash, a kill). The file holds the process number, the program's name and the
/// host name, one a line, as Qt's QLockFile writes them, so that a program checking with
/// QLockFile reads it too.
class LockFile final
{
public:
    explicit LockFile(const QString &path);
    /// The lock named name in the folder held by folderHandle (a HeldFolder's handle; -1: path
    /// alone, as the generic form always does), whose path is path: it is made, checked and
    /// removed there whatever becomes of the path.
    LockFile(const QString &path, int folderHandle);
    ~LockFile();
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

    /// Takes the lock; false when the name is taken or the file cannot be made (error() says why).
    bool lock();
    /// Releases the lock and removes its file.
    void unlock();
    bool isLocked() const;
    QString path() const;
    QString error() const;

    /// Test seam: called with the path of a lock's file right after the file is made, before
    /// anything is written to it. Empty: nothing is called.
    static void setCreatedHookForTesting(std::function<void(const QString &path)> hook);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

enum class LockState
{
    None, ///< no lock file is there
    Held, ///< a live process holds it, or it cannot be told: it must stay
    Left, ///< its process is gone, however long ago
};

/// What the lock file at path is now: made by LockFile or by Qt's QLockFile (also of an older
/// program), whose holders hold it the same way.
LockState lockState(const QString &path);

} // namespace platform
