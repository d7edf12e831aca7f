#include "platform/FileSync.h"

#include <unistd.h>

#include <QFileDevice>

namespace platform
{

bool syncToDisk(QFileDevice &file)
{
    const int handle = file.handle();
    return handle >= 0 && ::fsync(handle) == 0;
}

} // namespace platform
