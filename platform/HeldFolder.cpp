/*
 * Keeps temporary files in a working folder until they are renamed to their target, handed over or
 * deleted. HeldFile deletes its file on destruction unless renameTo() succeeded or handOver() was
 * called; WaitingFile does likewise for a file it knows by name alone. Both work through a shared
 * HeldFolder, which makes its working folder on first demand. A handed-over file's folder stays in
 * a process-wide map until releaseTemporary() gets the same path.
 */
#include "platform/HeldFolder.h"

#include <map>

#include <QRandomGenerator>

#include "platform/LockFile.h"

namespace platform
{

namespace
{

std::mutex g_hookMutex;
std::function<void(const QString &)> g_beforeCreate;

// Files handed over to a caller keep their folder, and with it their working folder, held.
std::mutex g_handedMutex;
std::map<QString, std::shared_ptr<const HeldFolder>> g_handed;

QString randomText(int length)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i) {
        // sizeof counts the closing NUL, so the bound is 37 - 1 = 36, itself excluded: indexes run
        // from 0 to 35.
        text += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof(kLetters) - 1))]);
    }
    return text;
}

} // namespace

// Shared with each form: the working folder's name and its lock's.
QString workFolderName()
{
    return QStringLiteral(".korvane-work-") + randomText(10);
}

bool isWorkFolderName(const QString &name)
{
    // The prefix has 14 characters and workFolderName() adds 10 random ones, hence 24; the length
    // must change with either.
    return name.size() == 24 && name.startsWith(QLatin1String(".korvane-work-"));
}

QString workLockName()
{
    return QStringLiteral("lock");
}

void HeldFolder::setBeforeCreateHookForTesting(std::function<void(const QString &)> hook)
{
    const std::lock_guard lock(g_hookMutex);
    g_beforeCreate = std::move(hook);
}

// Called by each form's createTemporary() before it makes the file.
void beforeCreateForTesting(const QString &folder)
{
    std::function<void(const QString &)> hook;
    {
        const std::lock_guard lock(g_hookMutex);
        // Copied under the lock but called outside it, so a hook may itself replace the hook
        // without deadlock.
        hook = g_beforeCreate;
    }
    if (hook) {
        hook(folder);
    }
}

QString HeldFolder::temporaryName()
{
    return randomText(8);
}

std::shared_ptr<const HeldFolder> HeldFolder::workFolder(QString &error) const
{
    const std::lock_guard lock(m_workMutex);
    // The lock makes concurrent first callers share one working folder. After a null result the
    // next call tries again.
    if (!m_work) {
        m_work = makeWorkFolder(error);
    }
    return m_work;
}

HeldFile::HeldFile(std::shared_ptr<const HeldFolder> folder,
                   std::shared_ptr<const HeldFolder> work,
                   QString name,
                   std::unique_ptr<QFile> file)
    : m_folder(std::move(folder))
    , m_work(std::move(work))
    , m_name(std::move(name))
    , m_file(std::move(file))
{}

HeldFile::~HeldFile()
{
    if (m_kept) {
        return;
    }
    // Closed first because Windows can refuse to delete an open file. An empty name means
    // renameTo() already moved it.
    m_file->close();
    if (!m_name.isEmpty()) {
        m_work->remove(m_name);
    }
}

QString HeldFile::path() const
{
    return m_work->path() + QLatin1Char('/') + m_name;
}

bool HeldFile::renameTo(const QString &target, QString &error)
{
    m_file->close();
    // On failure the name stays set, so the destructor still removes the temporary file.
    if (!m_folder->renameTemporary(m_name, target, error)) {
        return false;
    }
    // Gone from under its temporary name: nothing is left to remove.
    m_name.clear();
    return true;
}

void HeldFile::handOver()
{
    m_file->close();
    m_kept = true;
    holdTemporary(path(), m_folder);
}

void holdTemporary(const QString &path, std::shared_ptr<const HeldFolder> folder)
{
    const std::lock_guard lock(g_handedMutex);
    g_handed[path] = std::move(folder);
}

// A path that is not held, or was already released, is ignored.
void releaseTemporary(const QString &path)
{
    std::shared_ptr<const HeldFolder> folder;
    {
        const std::lock_guard lock(g_handedMutex);
        const auto found = g_handed.find(path);
        if (found == g_handed.end()) {
            return;
        }
        folder = std::move(found->second);
        g_handed.erase(found);
    }
    // The folder may end here, outside the lock: its working folder is removed then.
}

void removeLeftovers(const QString &folder)
{
    QString error;
    if (const std::shared_ptr<const HeldFolder> held = HeldFolder::open(folder, error)) {
        held->removeLeftovers();
    }
}

} // namespace platform

// ---- WaitingFile ------------------------------------------------------------------------------

#include "platform/NewFile.h"

namespace platform
{

WaitingFile::WaitingFile(std::shared_ptr<const HeldFolder> folder, QString temporary, QString target)
    : m_folder(std::move(folder))
    , m_temporary(std::move(temporary))
    , m_target(std::move(target))
{}

WaitingFile::~WaitingFile()
{
    discard();
}

WaitingFile::WaitingFile(WaitingFile &&other) noexcept
    : m_folder(std::move(other.m_folder))
    , m_temporary(std::move(other.m_temporary))
    , m_target(std::move(other.m_target))
{
    other.m_folder.reset();
}

WaitingFile &WaitingFile::operator=(WaitingFile &&other) noexcept
{
    // Without this test, self-assignment would discard the very file it should keep.
    if (this != &other) {
        discard();
        m_folder = std::move(other.m_folder);
        m_temporary = std::move(other.m_temporary);
        m_target = std::move(other.m_target);
        other.m_folder.reset();
    }
    return *this;
}

bool WaitingFile::replace(QString &error)
{
    if (!m_folder) {
        error = QStringLiteral("No file is waiting");
        return false;
    }
    if (!m_folder->renameTemporary(m_temporary, m_target, error)) {
        // Unlike in HeldFile::renameTo(), a failed rename deletes the temporary file at once, so a
        // second call finds nothing waiting.
        discard();
        return false;
    }
    m_folder.reset();
    return true;
}

// Asking may create the working folder. Empty when no file waits or that folder cannot be had.
QString WaitingFile::path() const
{
    QString error;
    const std::shared_ptr<const HeldFolder> work = m_folder ? m_folder->workFolder(error) : nullptr;
    return work ? work->path() + QLatin1Char('/') + m_temporary : QString();
}

void WaitingFile::discard()
{
    // A set m_folder marks a waiting file; clearing it makes a second call do nothing.
    if (m_folder) {
        m_folder->removeTemporary(m_temporary);
        m_folder.reset();
    }
}

} // namespace platform
