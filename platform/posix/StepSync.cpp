#include "platform/StepSync.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QSet>

namespace platform
{

bool callSyncHook(int files, int &result);

namespace
{

// Syncs what the path names; a file its owner may only write (or only read) is opened the other
// way. The system's errno on a failure, else 0.
int syncPath(const QByteArray &path, int flags)
{
    int handle = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | flags);
    if (handle < 0 && errno == EACCES && flags == 0) {
        handle = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (handle < 0) {
        return errno;
    }
    const int result = ::fsync(handle) == 0 ? 0 : errno;
    ::close(handle);
    return result;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype cut = path.lastIndexOf('/');
    return cut > 0 ? path.left(cut) : QByteArray("/");
}

} // namespace

// Without a call that syncs a whole file system and waits for it, each file and each folder
// holding one is synced on its own.
struct StepSync::Impl
{
    std::vector<QByteArray> files;
};

StepSync::StepSync()
    : d(std::make_unique<Impl>())
{}

StepSync::~StepSync() = default;

void StepSync::watch(const QString &folder)
{
    Q_UNUSED(folder);
}

void StepSync::add(const QString &path)
{
    d->files.push_back(QFile::encodeName(path));
    ++m_pending;
}

bool StepSync::sync()
{
    const int files = m_pending;
    m_pending = 0;
    std::vector<QByteArray> round;
    round.swap(d->files);
    int failure = 0;
    if (!callSyncHook(files, failure)) {
        // Each folder up to the root: a folder the step made is an entry of the one above it.
        QSet<QByteArray> folders;
        for (const QByteArray &file : round) {
            for (QByteArray folder = folderOf(file); !folders.contains(folder); folder = folderOf(folder)) {
                folders.insert(folder);
            }
            if (failure == 0) {
                failure = syncPath(file, 0);
            }
        }
        for (const QByteArray &folder : std::as_const(folders)) {
            if (failure == 0) {
                failure = syncPath(folder, O_DIRECTORY);
            }
        }
    }
    m_error = failure == 0 ? QString() : qt_error_string(failure);
    return failure == 0;
}

} // namespace platform
