#include "platform/NewFile.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "platform/HeldFolder.h"

namespace platform
{

bool callFileSyncHook(const QString &path, int &result);

namespace
{

std::atomic<bool> g_namedFromTheStart = false;

// Temporary names tried in a working folder before giving up.
constexpr int kTemporaryNames = 100;

QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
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
    std::shared_ptr<const HeldFolder> folder;
    std::shared_ptr<const HeldFolder> work; ///< the working folder the file has a name in
    QString target;
    QString named; ///< the file's name in the working folder while it is this object's
    WaitingFile waiting;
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

    // Links the file to name in the folder held by at: never over something that is there.
    bool linkTo(int at, const QString &name) const
    {
#ifdef O_TMPFILE
        if (unnamed) {
            return ::linkat(AT_FDCWD, procPath(handle).constData(), at, encoded(name).constData(), AT_SYMLINK_FOLLOW)
                   == 0;
        }
#endif
        return ::linkat(work->handle(), encoded(named).constData(), at, encoded(name).constData(), 0) == 0;
    }

    // A new file under a free name in the working folder.
    bool createNamed()
    {
        QString why;
        work = folder->workFolder(why);
        if (!work) {
            error = why;
            return false;
        }
        for (int n = 0; n < kTemporaryNames; ++n) {
            const QString name = HeldFolder::temporaryName();
            // Exclusive, so neither a file nor a link that is there is ever written through.
            handle = ::openat(work->handle(),
                              encoded(name).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
            if (handle >= 0) {
                named = name;
                return true;
            }
            if (errno != EEXIST) {
                fail(errno);
                return false;
            }
        }
        fail(EEXIST);
        return false;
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
    const QFileInfo info(target);
    QString error;
    std::shared_ptr<const HeldFolder> folder = HeldFolder::open(info.absolutePath(), error);
    if (!folder) {
        discard();
        d->error = error;
        return false;
    }
    return create(std::move(folder), info.fileName());
}

bool NewFile::create(std::shared_ptr<const HeldFolder> folder, const QString &name)
{
    discard();
    d->folder = std::move(folder);
    d->work.reset();
    d->target = name;
    d->unnamed = false;
    d->waiting = WaitingFile();
    d->error.clear();
#ifdef O_TMPFILE
    if (!g_namedFromTheStart.load() && canNameUnnamedFiles()) {
        d->handle = ::openat(d->folder->handle(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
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
    return d->createNamed();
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
    QByteArray path;
#ifdef O_TMPFILE
    if (d->unnamed) {
        path = procPath(d->handle);
    }
#endif
    if (path.isEmpty() && d->work) {
        path = encoded(d->work->path() + QLatin1Char('/') + d->named);
    }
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
    const int folder = d->folder->handle();
    if (d->linkTo(folder, d->target)) {
        if (d->unnamed) {
            if (!d->closeHandle()) {
                ::unlinkat(folder, encoded(d->target).constData(), 0);
                return Placed::Failed;
            }
        } else {
            d->work->remove(d->named);
            d->named.clear();
        }
        return Placed::AtTarget;
    }
    const int why = errno;
    if (!d->unnamed) {
        // Something is there, or this file system links no files: the file waits under its name
        // and is renamed over the target later.
        if (why == EEXIST || why == EPERM || why == EOPNOTSUPP || why == EXDEV || why == EMLINK || why == ENOSYS) {
            d->waiting = WaitingFile(d->folder, d->named, d->target);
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
    // The older file is there: the new one waits in the working folder.
    QString error;
    d->work = d->folder->workFolder(error);
    if (!d->work) {
        d->error = error;
        discard();
        return Placed::Failed;
    }
    for (int n = 0; n < kTemporaryNames; ++n) {
        const QString name = HeldFolder::temporaryName();
        if (d->linkTo(d->work->handle(), name)) {
            d->unnamed = false;
            d->named = name;
            if (!d->closeHandle()) {
                discard();
                return Placed::Failed;
            }
            d->waiting = WaitingFile(d->folder, d->named, d->target);
            d->named.clear();
            return Placed::Waiting;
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

WaitingFile NewFile::takeWaiting()
{
    return std::move(d->waiting);
}

void NewFile::discard()
{
    if (d->handle >= 0) {
        ::close(d->handle);
        d->handle = -1;
    }
    if (!d->named.isEmpty() && d->work) {
        d->work->remove(d->named);
        d->named.clear();
    }
}

QString NewFile::error() const
{
    return d->error;
}

} // namespace platform
