#pragma once

#include <csignal>

#include <sys/resource.h>

namespace testsupport
{

/// Lowers the size limit of the files this process writes (RLIMIT_FSIZE) while it exists. A write
/// that crosses it is cut short and the next one fails ("File too large"), the way a file system
/// that fills up cuts a write short and then fails with "No space left on device": tests see the
/// full-disk path without root or a file system of their own. SIGXFSZ is ignored meanwhile, so
/// the failure comes back to the writer as an error instead of ending the process.
class FileSizeLimit
{
public:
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
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_before{};
    void (*m_handler)(int) = SIG_DFL;
};

} // namespace testsupport
