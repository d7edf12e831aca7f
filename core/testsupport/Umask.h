#pragma once

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace testsupport
{

/// Sets the process's umask to 022 while it exists, as most sessions have it: a file made without
/// bits of its own is then readable by others, so a test sees whether a file was made owner-only
/// or only made so afterwards. Only POSIX systems have a umask: elsewhere the object does nothing
/// and kAvailable is false, for the tests to skip.
class CommonUmask
{
public:
#if defined(Q_OS_UNIX)
    static constexpr bool kAvailable = true;

    CommonUmask()
        : m_before(::umask(022))
    {}
    ~CommonUmask()
    {
        ::umask(m_before);
    }
#else
    static constexpr bool kAvailable = false;
#endif
    CommonUmask(const CommonUmask &) = delete;
    CommonUmask &operator=(const CommonUmask &) = delete;

private:
#if defined(Q_OS_UNIX)
    mode_t m_before;
#endif
};

} // namespace testsupport
