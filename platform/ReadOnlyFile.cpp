#include "platform/ReadOnlyFile.h"

#include <atomic>
#include <mutex>

#include <QStorageInfo>

namespace platform
{
namespace
{

std::mutex g_hookMutex;
std::function<void(const QString &, std::int64_t)> g_readHook;
std::atomic<bool> g_hooked = false;
std::atomic<std::int64_t> g_freeSpace = -1;

} // namespace

void ReadOnlyFile::setReadHookForTesting(std::function<void(const QString &, std::int64_t)> hook)
{
    const std::lock_guard lock(g_hookMutex);
    g_hooked = static_cast<bool>(hook);
    g_readHook = std::move(hook);
}

// Called by each implementation's readAt.
void callReadHook(const QString &path, std::int64_t offset)
{
    if (!g_hooked.load()) {
        return;
    }
    // The hook is copied under the lock and called after its release, so it may itself call
    // setReadHookForTesting() without a deadlock.
    std::function<void(const QString &, std::int64_t)> hook;
    {
        const std::lock_guard lock(g_hookMutex);
        hook = g_readHook;
    }
    if (hook) {
        hook(path, offset);
    }
}

std::int64_t freeSpace(const QString &folder)
{
    const std::int64_t fake = g_freeSpace.load();
    if (fake >= 0) {
        return fake;
    }
    QStorageInfo storage(folder);
    storage.refresh();
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

void setFreeSpaceForTesting(std::int64_t bytes)
{
    g_freeSpace = bytes;
}

} // namespace platform
