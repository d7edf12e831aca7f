/*
 * Works on a folder by its path alone, with no system handle kept open. Objects come from open()
 * or enter() as shared pointers; temporary files are made in a locked working folder inside the
 * folder and renamed from there to their final name. The destructor empties and removes that
 * working folder, while the lock in it tells other processes that it is in use. When a process
 * ends without this, removeLeftovers() finds the lock abandoned and clears the folder.
 */
#include "platform/HeldFolder.h"

#include <filesystem>

#include <QDir>
#include <QFileInfo>

#include "platform/LockFile.h"

namespace platform
{

void beforeCreateForTesting(const QString &folder);
QString workFolderName();
bool isWorkFolderName(const QString &name);
QString workLockName();

namespace
{

constexpr int kTries = 100;

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdU16String());
}

bool isLink(const QFileInfo &info)
{
    return info.isSymLink() || info.isJunction();
}

// Removes every file and link in folder (a link itself); folders in it stay.
void emptyFolder(const QString &folder, const QString &keep)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // isDir() follows links, so the link test has to come first: a link to a folder would
        // otherwise count as a folder and stay.
        if (entry.fileName() != keep && (isLink(entry) || !entry.isDir())) {
            QFile::remove(entry.filePath());
        }
    }
}

} // namespace

HeldFolder::HeldFolder(int handle, QString path)
    : m_handle(handle)
    , m_path(std::move(path))
{}

HeldFolder::~HeldFolder()
{
    removeWorkFolder();
}

bool HeldFolder::holdsHandles()
{
    return false;
}

std::shared_ptr<const HeldFolder> HeldFolder::open(const QString &path, QString &error)
{
    if (!QFileInfo(path).isDir()) {
        error = QStringLiteral("not a folder");
        return nullptr;
    }
    return std::shared_ptr<const HeldFolder>(new HeldFolder(-1, path));
}

std::shared_ptr<const HeldFolder> HeldFolder::enter(const QString &name, Entered &entered, bool *made) const
{
    // Only the path is held here: each level is checked as it is entered.
    const QString path = m_path + QLatin1Char('/') + name;
    if (made != nullptr) {
        *made = false;
    }
    QFileInfo info(path);
    // exists() follows links, so a dangling link would pass for a missing name further down; it is
    // refused before that.
    if (isLink(info)) {
        entered = Entered::Link;
        return nullptr;
    }
    if (!info.exists()) {
        // A failed mkdir() is not final: when another process made the folder first, the fresh
        // look below accepts it and made stays false.
        if (QDir().mkdir(path) && made != nullptr) {
            *made = true;
        }
        info = QFileInfo(path);
        if (isLink(info)) {
            entered = Entered::Link;
            return nullptr;
        }
    }
    if (!info.isDir()) {
        entered = Entered::NotFolder;
        return nullptr;
    }
    entered = Entered::Held;
    return std::shared_ptr<const HeldFolder>(new HeldFolder(-1, path));
}

HeldFolder::Kind HeldFolder::kindOf(const QString &name) const
{
    const QFileInfo info(m_path + QLatin1Char('/') + name);
    if (isLink(info)) {
        return Kind::Link;
    }
    if (!info.exists()) {
        return Kind::None;
    }
    if (info.isDir()) {
        return Kind::Folder;
    }
    return info.isFile() ? Kind::File : Kind::Other;
}

std::shared_ptr<const HeldFolder> HeldFolder::makeWorkFolder(QString &error) const
{
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const QString name = workFolderName();
        const QString path = m_path + QLatin1Char('/') + name;
        // Only a taken name, a dangling link included, leads to another attempt; a failed mkdir()
        // ends the search at once.
        if (QFileInfo::exists(path) || isLink(QFileInfo(path))) {
            continue;
        }
        if (!QDir().mkdir(path)) {
            error = QStringLiteral("the working folder %1 could not be made").arg(path);
            return nullptr;
        }
        // Owner-only where the system has permission bits.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Until the lock file exists, lockState() answers None for this folder, so a
        // removeLeftovers() running elsewhere passes it over; afterwards the lock reads as held.
        auto lock = std::make_unique<LockFile>(path + QLatin1Char('/') + workLockName());
        if (!lock->lock()) {
            error = lock->error();
            QDir().rmdir(path);
            return nullptr;
        }
        m_workName = name;
        m_workLock = std::move(lock);
        return std::shared_ptr<const HeldFolder>(new HeldFolder(-1, path));
    }
    error = QStringLiteral("no free name for a working folder");
    return nullptr;
}

void HeldFolder::removeWorkFolder() const
{
    if (!m_work) {
        return;
    }
    const QString path = m_work->path();
    // The lock file is spared here and released after the rest, so the folder stays marked as in
    // use while its files go. rmdir() takes only an empty folder, so one that still holds a
    // subfolder remains.
    emptyFolder(path, workLockName());
    m_work.reset();
    m_workLock.reset();
    QDir().rmdir(path);
}

std::unique_ptr<HeldFile> HeldFolder::createTemporary(QString &error) const
{
    beforeCreateForTesting(m_path);
    const std::shared_ptr<const HeldFolder> work = workFolder(error);
    if (!work) {
        return nullptr;
    }
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const QString name = temporaryName();
        auto file = std::make_unique<QFile>(work->path() + QLatin1Char('/') + name);
        // Exclusive and owner-only from its creation.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
            // shared_from_this() needs this object to be owned by a shared_ptr, as open() and
            // enter() ensure.
            return std::unique_ptr<HeldFile>(new HeldFile(shared_from_this(), work, name, std::move(file)));
        }
        // NewOnly also fails on a name already taken, which calls for another name; with no such
        // file the failure is a real one and is reported.
        if (!file->exists()) {
            error = file->errorString();
            return nullptr;
        }
    }
    error = QStringLiteral("no free name for a temporary file");
    return nullptr;
}

bool HeldFolder::rename(const QString &from, const QString &to, QString &error) const
{
    std::error_code code;
    // Replaces a file that already has the name, where QFile::rename() would refuse.
    std::filesystem::rename(fsPath(m_path + QLatin1Char('/') + from), fsPath(m_path + QLatin1Char('/') + to), code);
    if (code) {
        error = QString::fromStdString(code.message());
        return false;
    }
    return true;
}

bool HeldFolder::renameTemporary(const QString &temporary, const QString &to, QString &error) const
{
    const std::shared_ptr<const HeldFolder> work = workFolder(error);
    if (!work) {
        return false;
    }
    std::error_code code;
    std::filesystem::rename(fsPath(work->path() + QLatin1Char('/') + temporary),
                            fsPath(m_path + QLatin1Char('/') + to),
                            code);
    if (code) {
        error = QString::fromStdString(code.message());
        return false;
    }
    return true;
}

void HeldFolder::removeTemporary(const QString &temporary) const
{
    // m_work is read directly rather than through workFolder(), so nothing is created just to
    // remove a file from it.
    const std::lock_guard lock(m_workMutex);
    if (m_work) {
        m_work->remove(temporary);
    }
}

void HeldFolder::remove(const QString &name) const
{
    QFile::remove(m_path + QLatin1Char('/') + name);
}

void HeldFolder::removeLeftovers() const
{
    const QFileInfoList entries =
        QDir(m_path).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // Only a folder itself whose lock a process of the program made and let go of (by
        // ending): the lock decides, never the name.
        if (!isWorkFolderName(entry.fileName()) || isLink(entry) || !entry.isDir()) {
            continue;
        }
        const QString lockPath = entry.filePath() + QLatin1Char('/') + workLockName();
        if (lockState(lockPath) != LockState::Left) {
            continue;
        }
        emptyFolder(entry.filePath(), workLockName());
        // The lock goes after the files: a clean-up cut short before this point leaves the lock
        // behind, and the next one still recognises the folder.
        QFile::remove(lockPath);
        QDir().rmdir(entry.filePath());
    }
}

} // namespace platform
