#include "platform/NewFile.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace platform
{

bool callFileSyncHook(const QString &path, int &result);

namespace
{

std::atomic<bool> g_namedFromTheStart = false;

// Temporary names tried beside one target before giving up.
constexpr int kTemporaryNames = 100;

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype cut = path.lastIndexOf('/');
    return cut > 0 ? path.left(cut) : QByteArray("/");
}

// "name.korvane-part", "name.2.korvane-part", ...; a name too long for that gets a short one of
// its own. The marker lets a later step tell what a crash left from the user's files.
QByteArray temporaryName(const QByteArray &target, int n, bool shortName)
{
    const QByteArray ending = QFile::encodeName(temporaryEnding());
    if (shortName) {
        return folderOf(target) + "/korvane-" + QByteArray::number(n + 1) + ending;
    }
    if (n == 0) {
        return target + ending;
    }
    return target + '.' + QByteArray::number(n + 1) + ending;
}

#ifdef O_TMPFILE
// An unnamed file is named through its /proc entry, which some sandboxes lack.
bool canNameUnnamedFiles()
{
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

QByteArray procPath(int handle)
{
    return "/proc/self/fd/" + QByteArray::number(handle);
}
#endif

} // namespace

struct NewFile::Impl
{
    int handle = -1;
    QByteArray target;
    QByteArray named;   ///< the temporary name the file has while it is this object's
    QByteArray waiting; ///< the name a file placed as Waiting was left under
    bool unnamed = false;
    QString error;

    void fail(int number) { error = qt_error_string(number); }

    bool closeHandle()
    {
        const int closing = handle;
        handle = -1;
        if (::close(closing) != 0 && errno != EINTR) {
            fail(errno);
            return false;
        }
        return true;
    }

    // Links the unnamed file, or the named one, to path: never over something that is there.
    bool linkTo(const QByteArray &path)
    {
#ifdef O_TMPFILE
        if (unnamed) {
            return ::linkat(AT_FDCWD, procPath(handle).constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0;
        }
#endif
        return ::link(named.constData(), path.constData()) == 0;
    }
};

NewFile::NewFile()
    : d(std::make_unique<Impl>())
{}

NewFile::~NewFile()
{
    discard();
}

void NewFile::setNamedFromTheStartForTesting(bool named)
{
    g_namedFromTheStart = named;
}

bool NewFile::create(const QString &target)
{
    discard();
    d->target = QFile::encodeName(target);
    d->unnamed = false;
    d->waiting.clear();
    d->error.clear();
#ifdef O_TMPFILE
    if (!g_namedFromTheStart.load() && canNameUnnamedFiles()) {
        d->handle = ::open(folderOf(d->target).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (d->handle >= 0) {
            d->unnamed = true;
            return true;
        }
        // File systems without unnamed files answer one of these; the file then gets a name.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            d->fail(errno);
            return false;
        }
    }
#endif
    bool shortName = false;
    for (int n = 0; n < kTemporaryNames; ++n) {
        const QByteArray name = temporaryName(d->target, n, shortName);
        // Exclusive, so neither a file nor a link that is there is ever written through.
        d->handle = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (d->handle >= 0) {
            d->named = name;
            return true;
        }
        if (errno == ENAMETOOLONG && !shortName) {
            shortName = true;
            n = -1;
            continue;
        }
        if (errno != EEXIST) {
            d->fail(errno);
            return false;
        }
    }
    d->fail(EEXIST);
    return false;
}

bool NewFile::setPermissions(unsigned bits)
{
    if (::fchmod(d->handle, static_cast<mode_t>(bits & 0777U)) != 0) {
        d->fail(errno);
        return false;
    }
    return true;
}

bool NewFile::write(const char *data, std::int64_t size)
{
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(d->handle, data + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            d->fail(errno);
            return false;
        }
        done += n;
    }
    return true;
}

bool NewFile::syncToDisk()
{
    QByteArray path = d->named;
#ifdef O_TMPFILE
    if (d->unnamed) {
        path = procPath(d->handle);
    }
#endif
    int result = 0;
    if (!callFileSyncHook(QFile::decodeName(path), result)) {
        result = ::fsync(d->handle) == 0 ? 0 : errno;
    }
    if (result != 0) {
        d->fail(result);
        return false;
    }
    return true;
}

bool NewFile::setModified(std::int64_t ns)
{
    constexpr std::int64_t kPerSecond = 1'000'000'000;
    std::int64_t seconds = ns / kPerSecond;
    std::int64_t rest = ns % kPerSecond;
    if (rest < 0) {
        rest += kPerSecond;
        --seconds;
    }
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(rest);
    if (::futimens(d->handle, times) != 0) {
        d->fail(errno);
        return false;
    }
    return true;
}

NewFile::Placed NewFile::place()
{
    if (d->handle < 0) {
        d->fail(EBADF);
        return Placed::Failed;
    }
    // A close can be the first to report a failed write (on network file systems): a named file
    // is closed before it is linked, an unnamed one must stay open until it has a name.
    if (!d->unnamed && !d->closeHandle()) {
        discard();
        return Placed::Failed;
    }
    if (d->linkTo(d->target)) {
        if (d->unnamed) {
            if (!d->closeHandle()) {
                ::unlink(d->target.constData());
                return Placed::Failed;
            }
        } else {
            ::unlink(d->named.constData());
            d->named.clear();
        }
        return Placed::AtTarget;
    }
    const int why = errno;
    if (!d->unnamed) {
        // Something is there, or this file system links no files: the file waits under its name
        // and is renamed over the target later.
        if (why == EEXIST || why == EPERM || why == EOPNOTSUPP || why == EXDEV || why == EMLINK || why == ENOSYS) {
            d->waiting = d->named;
            d->named.clear();
            return Placed::Waiting;
        }
        d->fail(why);
        discard();
        return Placed::Failed;
    }
    if (why != EEXIST) {
        d->fail(why);
        discard();
        return Placed::Failed;
    }
    bool shortName = false;
    for (int n = 0; n < kTemporaryNames; ++n) {
        const QByteArray name = temporaryName(d->target, n, shortName);
        if (d->linkTo(name)) {
            d->named = name;
            d->unnamed = false;
            if (!d->closeHandle()) {
                discard();
                return Placed::Failed;
            }
            d->waiting = d->named;
            d->named.clear();
            return Placed::Waiting;
        }
        if (errno == ENAMETOOLONG && !shortName) {
            shortName = true;
            n = -1;
            continue;
        }
        if (errno != EEXIST) {
            d->fail(errno);
            discard();
            return Placed::Failed;
        }
    }
    d->fail(EEXIST);
    discard();
    return Placed::Failed;
}

QString NewFile::waitingPath() const
{
    return QFile::decodeName(d->waiting);
}

void NewFile::discard()
{
    if (d->handle >= 0) {
        ::close(d->handle);
        d->handle = -1;
    }
    if (!d->named.isEmpty()) {
        ::unlink(d->named.constData());
        d->named.clear();
    }
}

QString NewFile::error() const
{
    return d->error;
}

bool replaceFile(const QString &waiting, const QString &target, QString &error)
{
    if (::rename(QFile::encodeName(waiting).constData(), QFile::encodeName(target).constData()) != 0) {
        error = qt_error_string(errno);
        return false;
    }
    return true;
}

} // namespace platform
