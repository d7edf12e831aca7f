#pragma once

#include <csignal>

#include <sys/resource.h>

namespace testsupport
{

/// A disk that fills up, for tests that cannot make a small file system: once fill() is called,
/// every write that would take a file of this process past the given size fails ("File too
/// large"), as writes to a full disk do. Undone when destroyed.
class DiskLimit
{
public:
    DiskLimit()
    {
        getrlimit(RLIMIT_FSIZE, &m_before);
        // The limit's signal would end the process; the failing write is what the test wants.
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~DiskLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    DiskLimit(const DiskLimit &) = delete;
    DiskLimit &operator=(const DiskLimit &) = delete;

    /// From now on no file grows past bytes.
    void fill(rlim_t bytes)
    {
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }

private:
    rlimit m_before{};
    void (*m_signal)(int) = SIG_DFL;
};

} // namespace testsupport
