#include "platform/StepSync.h"

#include <atomic>
#include <mutex>

namespace platform
{
namespace
{

std::mutex g_hookMutex;
std::function<int(int)> g_syncHook;
std::atomic<bool> g_hooked = false;

} // namespace

void StepSync::setSyncHookForTesting(std::function<int(int)> hook)
{
    const std::lock_guard lock(g_hookMutex);
    g_hooked = static_cast<bool>(hook);
    g_syncHook = std::move(hook);
}

// Called by each implementation's sync(): true when a test answered for the system, with its
// errno value in result.
bool callSyncHook(int files, int &result)
{
    if (!g_hooked.load()) {
        return false;
    }
    std::function<int(int)> hook;
    {
        const std::lock_guard lock(g_hookMutex);
        hook = g_syncHook;
    }
    if (!hook) {
        return false;
    }
    result = hook(files);
    return true;
}

int StepSync::pending() const
{
    return m_pending;
}

QString StepSync::error() const
{
    return m_error;
}

} // namespace platform
