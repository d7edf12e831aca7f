#include "platform/FileSync.h"

#include <atomic>
#include <mutex>

#include <QString>

namespace platform
{
namespace
{

std::mutex g_hookMutex;
std::function<int(const QString &)> g_fileSyncHook;
std::atomic<bool> g_hooked = false;

} // namespace

void setFileSyncHookForTesting(std::function<int(const QString &path)> hook)
{
    const std::lock_guard lock(g_hookMutex);
    g_hooked = static_cast<bool>(hook);
    g_fileSyncHook = std::move(hook);
}

// Called by each implementation before it syncs one file or folder: true when a test answered for
// the system, with its errno value in result.
bool callFileSyncHook(const QString &path, int &result)
{
    if (!g_hooked.load()) {
        return false;
    }
    std::function<int(const QString &)> hook;
    {
        const std::lock_guard lock(g_hookMutex);
        hook = g_fileSyncHook;
    }
    if (!hook) {
        return false;
    }
    result = hook(path);
    return true;
}

} // namespace platform
