/*
 * Has the system put an open file on the disk, unless the hook takes the call over and supplies
 * the result.
 */
#include "platform/FileSync.h"

#include <cerrno>

#include <unistd.h>

#include <QFileDevice>

namespace platform
{

bool callFileSyncHook(const QString &path, int &result);

bool syncToDisk(QFileDevice &file)
{
    const int handle = file.handle();
    if (handle < 0) {
        return false;
    }
    int result = 0;
    if (callFileSyncHook(file.fileName(), result)) {
        return result == 0;
    }
    return ::fsync(handle) == 0;
}

} // namespace platform
