#pragma once

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <csignal>

#include <sys/resource.h>
#endif

namespace testsupport
{

/// Lowers the size limit of the files this process writes (RLIMIT_FSIZE) while it exists. A write
/// that crosses it is cut short and the next one fails ("File too large"), the way a file system
/// that fills up cuts a write short and then fails with "No space left on device": tests see the
/// full-disk path without root or a file system of their own. SIGXFSZ is ignored meanwhile, so
/// the failure comes back to the writer as an error instead of ending the process.
///
/// Only POSIX systems have such a limit: elsewhere the object does nothing and kAvailable is false,
/// for the tests to skip.
class FileSizeLimit
{
public:
#if defined(Q_OS_UNIX)
    static constexpr bool kAvailable = true;

    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_before);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_before;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
    }
#else
    static constexpr bool kAvailable = false;

    explicit FileSizeLimit(qint64 bytes)
    {
        Q_UNUSED(bytes);
    }
#endif
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
#if defined(Q_OS_UNIX)
    rlimit m_before{};
    void (*m_handler)(int) = SIG_DFL;
#endif
};

} // namespace testsupport
