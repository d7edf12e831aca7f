#include "platform/HeldFolder.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/TemporaryBeside.h"

namespace platform
{

void beforeCreateForTesting(const QString &folder);

namespace
{

// Names tried before giving up on making a temporary file.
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

} // namespace

HeldFolder::HeldFolder(int handle, QString path)
    : m_handle(handle)
    , m_path(std::move(path))
{}

HeldFolder::~HeldFolder()
{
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

std::shared_ptr<const HeldFolder> HeldFolder::enter(const QString &name, Entered &entered) const
{
    const QByteArray raw = encoded(name);
    constexpr int kFlags = kHolding | O_NOFOLLOW;
    int handle = ::openat(m_handle, raw.constData(), kFlags);
    if (handle < 0 && errno == ENOENT) {
        // Made by someone else meanwhile is as good as made here: it is opened the same way.
        if (::mkdirat(m_handle, raw.constData(), 0777) == 0 || errno == EEXIST) {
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

std::unique_ptr<HeldFile> HeldFolder::createTemporary(const char *kind, QString &error) const
{
    beforeCreateForTesting(m_path);
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const QString name = temporaryName(kind);
        int handle = -1;
        {
            TemporaryNames names;
            // Owner-only from its creation; a name that is taken (a link too) is never opened.
            handle = ::openat(m_handle,
                              encoded(name).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
            if (handle >= 0) {
                names.hold(m_path + QLatin1Char('/') + name);
            }
        }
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
            ::unlinkat(m_handle, encoded(name).constData(), 0);
            releaseTemporary(m_path + QLatin1Char('/') + name);
            return nullptr;
        }
        return std::unique_ptr<HeldFile>(new HeldFile(shared_from_this(), name, std::move(file)));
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

void HeldFolder::remove(const QString &name) const
{
    ::unlinkat(m_handle, encoded(name).constData(), 0);
}

void HeldFolder::removeLeftovers() const
{
    // The held handle may not list: the same folder is opened again through it to be read.
    const int listing = ::openat(m_handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return;
    }
    DIR *dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return;
    }
    const TemporaryNames names;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!isTemporaryName(name) || names.held(m_path + QLatin1Char('/') + name)) {
            continue;
        }
        // The link itself goes: removing a name never follows it. A folder stays.
        const Kind kind = kindOf(name);
        if (kind == Kind::File || kind == Kind::Link) {
            ::unlinkat(m_handle, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

} // namespace platform
