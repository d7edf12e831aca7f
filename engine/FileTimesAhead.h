#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>
#include <QThreadPool>

#include "platform/FileTimes.h"

namespace engine
{

/// The times of a list's files, read ahead on worker threads. Reading a file's times is a call
/// into the system that mostly walks the file system's tables, one file after the other; a list
/// of many files reads them on several cores while the incremental filter takes them one by one,
/// in the list's order.
class FileTimesAhead final
{
public:
    /// Fills `path` with the full path of entry `index` and answers true, or answers false for
    /// an entry that names no file. Called on the worker threads, several at once: it may only
    /// read what does not change while the reading goes on.
    using PathOf = std::function<bool(qsizetype index, QString &path)>;

    /// Starts reading the times of entries 0 to count - 1.
    FileTimesAhead(qsizetype count, PathOf pathOf);
    /// Stops the readers and waits for them.
    ~FileTimesAhead();
    FileTimesAhead(const FileTimesAhead &) = delete;
    FileTimesAhead &operator=(const FileTimesAhead &) = delete;

    /// The times of entry `index` (nothing there for an entry that names no file). Waits while
    /// they are still being read, letting events through.
    platform::FileTimes at(qsizetype index);

private:
    /// Entries are read in pieces of this many, in the list's order.
    static constexpr qsizetype kPiece = 256;

    void read();

    const qsizetype m_count;
    const PathOf m_pathOf;
    std::vector<platform::FileTimes> m_times;
    std::unique_ptr<std::atomic<bool>[]> m_pieceDone;
    std::atomic<qsizetype> m_nextPiece = 0;
    std::atomic<bool> m_stopping = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Last: its threads end before what they fill goes.
    QThreadPool m_readers;
};

} // namespace engine
