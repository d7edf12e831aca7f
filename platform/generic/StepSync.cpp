#include "platform/StepSync.h"

#include <QtGlobal>

namespace platform
{

bool callSyncHook(int files, int &result);

// No portable call reaches the disk's own cache: each file was flushed to the system when it was
// closed, which is all that can be asked here.
struct StepSync::Impl
{};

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
    Q_UNUSED(path);
    ++m_pending;
}

bool StepSync::sync()
{
    const int files = m_pending;
    m_pending = 0;
    int failure = 0;
    callSyncHook(files, failure);
    m_error = failure == 0 ? QString() : qt_error_string(failure);
    return failure == 0;
}

} // namespace platform
