#include "platform/HeldFolder.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/LockFile.h"

namespace platform
{

void beforeCreateForTesting(const QString &folder);
QString workFolderName();
bool isWorkFolderName(const QString &name);
QString workLockName();

namespace
{

// Names tried before giving up on making a temporary file or a working folder.
constexpr int kTries = 100;

// A folder is held only to be named from: where the system allows, without the right to list it,
// so a folder its owner may write in but not list is held as well.
#ifdef O_PATH
constexpr int kHolding = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kHolding = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
}

HeldFolder::Kind kindOfMode(mode_t mode)
{
    if (S_ISLNK(mode)) {
        return HeldFolder::Kind::Link;
    }
    if (S_ISDIR(mode)) {
        return HeldFolder::Kind::Folder;
    }
    return S_ISREG(mode) ? HeldFolder::Kind::File : HeldFolder::Kind::Other;
}

// Every name in the folder held by handle, "." and ".." left out. The held handle may not list:
// the same folder is opened again through it to be read.
QList<QByteArray> namesIn(int handle)
{
    QList<QByteArray> names;
    const int listing = ::openat(handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return names;
    }
    DIR *dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names << name;
        }
    }
    ::closedir(dir);
    return names;
}

// Removes every file and link in the folder held by handle (never what a link names); a folder in
// it stays, and so does the folder itself then.
void emptyFolder(int handle, const QByteArray &keepLast)
{
    for (const QByteArray &name : namesIn(handle)) {
        struct stat st
        {};
        if (name != keepLast && ::fstatat(handle, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && !S_ISDIR(st.st_mode)) {
            ::unlinkat(handle, name.constData(), 0);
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
    if (m_handle >= 0) {
        ::close(m_handle);
    }
}

bool HeldFolder::holdsHandles()
{
    return true;
}

std::shared_ptr<const HeldFolder> HeldFolder::open(const QString &path, QString &error)
{
    const int handle = ::open(encoded(path).constData(), kHolding);
    if (handle < 0) {
        error = qt_error_string(errno);
        return nullptr;
    }
    return std::shared_ptr<const HeldFolder>(new HeldFolder(handle, path));
}

std::shared_ptr<const HeldFolder> HeldFolder::enter(const QString &name, Entered &entered, bool *made) const
{
    const QByteArray raw = encoded(name);
    constexpr int kFlags = kHolding | O_NOFOLLOW;
    if (made != nullptr) {
        *made = false;
    }
    int handle = ::openat(m_handle, raw.constData(), kFlags);
    if (handle < 0 && errno == ENOENT) {
        // Made by someone else meanwhile is as good as made here: it is opened the same way.
        if (::mkdirat(m_handle, raw.constData(), 0777) == 0) {
            if (made != nullptr) {
                *made = true;
            }
            handle = ::openat(m_handle, raw.constData(), kFlags);
        } else if (errno == EEXIST) {
            handle = ::openat(m_handle, raw.constData(), kFlags);
        }
    }
    if (handle < 0) {
        entered = kindOf(name) == Kind::Link ? Entered::Link : Entered::NotFolder;
        return nullptr;
    }
    entered = Entered::Held;
    return std::shared_ptr<const HeldFolder>(new HeldFolder(handle, m_path + QLatin1Char('/') + name));
}

HeldFolder::Kind HeldFolder::kindOf(const QString &name) const
{
    struct stat st
    {};
    if (::fstatat(m_handle, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return Kind::None;
    }
    return kindOfMode(st.st_mode);
}

std::shared_ptr<const HeldFolder> HeldFolder::makeWorkFolder(QString &error) const
{
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const QString name = workFolderName();
        const QByteArray raw = encoded(name);
        // Owner-only and new: a name that is taken is never used.
        if (::mkdirat(m_handle, raw.constData(), S_IRWXU) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            error = qt_error_string(errno);
            return nullptr;
        }
        const int handle = ::openat(m_handle, raw.constData(), kHolding | O_NOFOLLOW);
        if (handle < 0) {
            error = qt_error_string(errno);
            ::unlinkat(m_handle, raw.constData(), AT_REMOVEDIR);
            return nullptr;
        }
        std::shared_ptr<const HeldFolder> work(new HeldFolder(handle, m_path + QLatin1Char('/') + name));
        auto lock = std::make_unique<LockFile>(work->path() + QLatin1Char('/') + workLockName(), handle);
        if (!lock->lock()) {
            error = lock->error();
            work.reset();
            ::unlinkat(m_handle, raw.constData(), AT_REMOVEDIR);
            return nullptr;
        }
        m_workName = name;
        m_workLock = std::move(lock);
        return work;
    }
    error = qt_error_string(EEXIST);
    return nullptr;
}

void HeldFolder::removeWorkFolder() const
{
    if (!m_work) {
        return;
    }
    // Files still in it are this folder's own, none handed over (those hold the folder): the
    // lock goes last, so no clean-up takes the folder while it is emptied.
    emptyFolder(m_work->m_handle, encoded(workLockName()));
    ::unlinkat(m_work->m_handle, encoded(workLockName()).constData(), 0);
    m_work.reset();
    m_workLock.reset();
    ::unlinkat(m_handle, encoded(m_workName).constData(), AT_REMOVEDIR);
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
        // Owner-only from its creation; a name that is taken (a link too) is never opened.
        const int handle = ::openat(work->m_handle,
                                    encoded(name).constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                    S_IRUSR | S_IWUSR);
        if (handle < 0) {
            if (errno == EEXIST) {
                continue;
            }
            error = qt_error_string(errno);
            return nullptr;
        }
        auto file = std::make_unique<QFile>();
        if (!file->open(handle, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            error = file->errorString();
            ::close(handle);
            ::unlinkat(work->m_handle, encoded(name).constData(), 0);
            return nullptr;
        }
        return std::unique_ptr<HeldFile>(new HeldFile(shared_from_this(), work, name, std::move(file)));
    }
    error = qt_error_string(EEXIST);
    return nullptr;
}

bool HeldFolder::rename(const QString &from, const QString &to, QString &error) const
{
    if (::renameat(m_handle, encoded(from).constData(), m_handle, encoded(to).constData()) != 0) {
        error = qt_error_string(errno);
        return false;
    }
    return true;
}

bool HeldFolder::renameTemporary(const QString &temporary, const QString &to, QString &error) const
{
    QString why;
    const std::shared_ptr<const HeldFolder> work = workFolder(why);
    if (!work) {
        error = why;
        return false;
    }
    if (::renameat(work->m_handle, encoded(temporary).constData(), m_handle, encoded(to).constData()) != 0) {
        error = qt_error_string(errno);
        return false;
    }
    return true;
}

void HeldFolder::removeTemporary(const QString &temporary) const
{
    const std::lock_guard lock(m_workMutex);
    if (m_work) {
        m_work->remove(temporary);
    }
}

void HeldFolder::remove(const QString &name) const
{
    ::unlinkat(m_handle, encoded(name).constData(), 0);
}

void HeldFolder::removeLeftovers() const
{
    const uid_t me = ::geteuid();
    for (const QByteArray &raw : namesIn(m_handle)) {
        const QString name = QFile::decodeName(raw);
        if (!isWorkFolderName(name)) {
            continue;
        }
        // Only a folder itself, this user's, whose lock a process of the program made and let go
        // of (by ending): the lock decides, never the name.
        struct stat st
        {};
        if (::fstatat(m_handle, raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)
            || st.st_uid != me) {
            continue;
        }
        const int handle = ::openat(m_handle, raw.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (handle < 0) {
            continue;
        }
        struct stat opened
        {};
        // The folder looked at is the folder opened, and its lock is left: a live holder keeps
        // even a shared lock off (platform::lockState() in the held folder).
        bool left = false;
        if (::fstat(handle, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev) {
            const int lock =
                ::openat(handle, encoded(workLockName()).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat lockStat
            {};
            left = lock >= 0 && ::fstat(lock, &lockStat) == 0 && S_ISREG(lockStat.st_mode)
                   && ::flock(lock, LOCK_SH | LOCK_NB) == 0;
            if (lock >= 0) {
                ::close(lock);
            }
        }
        if (left) {
            emptyFolder(handle, encoded(workLockName()));
            ::unlinkat(handle, encoded(workLockName()).constData(), 0);
            ::unlinkat(m_handle, raw.constData(), AT_REMOVEDIR);
        }
        ::close(handle);
    }
}

} // namespace platform
