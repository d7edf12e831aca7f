#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "platform/StepSync.h"

namespace platform
{

bool callSyncHook(int files, int &result);

// One open folder per file system the step writes to: syncfs() puts all of a file system's
// written data on the disk in one wait, and since Linux 5.8 it reports a failure to write back
// anything of that file system since the folder was opened, which is why folders are opened
// before their files are written.
struct StepSync::Impl
{
    QString lastFolder;
    std::vector<int> handles;
    std::vector<dev_t> devices;
    // A folder that could not be opened: its file system is reached by syncing all of them.
    bool syncAll = false;

    ~Impl()
    {
        for (const int handle : handles) {
            ::close(handle);
        }
    }
};

StepSync::StepSync()
    : d(std::make_unique<Impl>())
{}

StepSync::~StepSync() = default;

void StepSync::watch(const QString &folder)
{
    if (folder == d->lastFolder) {
        return;
    }
    d->lastFolder = folder;
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st
    {};
    if (handle < 0 || ::fstat(handle, &st) != 0) {
        if (handle >= 0) {
            ::close(handle);
        }
        d->syncAll = true;
        return;
    }
    for (const dev_t device : d->devices) {
        if (device == st.st_dev) {
            ::close(handle);
            return;
        }
    }
    d->handles.push_back(handle);
    d->devices.push_back(st.st_dev);
}

void StepSync::add(const QString &path)
{
    Q_UNUSED(path);
    ++m_pending;
}

bool StepSync::sync()
{
    const int files = m_pending;
    m_pending = 0;
    int failure = 0;
    if (!callSyncHook(files, failure)) {
        if (d->syncAll) {
            ::sync();
        }
        for (const int handle : d->handles) {
            if (::syncfs(handle) != 0 && failure == 0) {
                failure = errno;
            }
        }
    }
    m_error = failure == 0 ? QString() : qt_error_string(failure);
    return failure == 0;
}

} // namespace platform
