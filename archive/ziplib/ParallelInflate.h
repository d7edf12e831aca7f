#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

namespace platform
{
class HeldFile;
class HeldFolder;
class ReadOnlyFile;
} // namespace platform

namespace ziplib
{

/// Where each entry's local header lies, by the archive's central directory, in the directory's
/// order (the order libzip numbers the entries in). Empty when the directory cannot be read this
/// way (a damaged end record, a directory that does not start where the end record says, more
/// than 256 MiB of directory, a zip64 end record that names another directory than the ordinary
/// one): the entries are then read through libzip alone. comment, when
/// given, receives the comment of the end record read, which tells it from any other end record
/// the file holds.
std::vector<std::int64_t> localHeaderOffsets(platform::ReadOnlyFile &archive, QByteArray *comment = nullptr);

/// Inflates the stored and deflated entries of one archive on worker threads, each into a file
/// of its own, while the caller hands out the entries and takes the results back in its order.
///
/// Every worker reads the one open archive by position, a large piece at a time, and the kernel is
/// told about the pieces a little ahead. An entry is written under a temporary name beside its
/// target (created readable by its owner only) and renamed onto the target only when its size and
/// CRC checked out, so a damaged entry fails alone and leaves nothing behind. A stop makes the
/// workers drop the entries in hand within one piece: no partial file is left anywhere.
///
/// The caller's thread stays responsive: while it waits it calls the idle function about every
/// 20 ms and asks the stop function at the same moments.
class ParallelInflate final
{
public:
    /// Compressed bytes read at a time, and the size of the output block.
    static constexpr std::int64_t kChunk = 1024 * 1024;

    struct Job
    {
        std::int64_t headerOffset = 0; ///< of the entry's local header
        /// The entry's name as the directory stores it. The local header must hold this name and
        /// the method, sizes and CRC below, or the entry is not read (NotMatching).
        QByteArray name;
        std::int64_t packedSize = 0;
        std::int64_t size = 0;
        std::uint32_t crc = 0;
        bool deflated = false; ///< else stored
        /// Where the file goes. Empty: the entry is read and checked, nothing is written.
        QString target;
        /// The folder of the target, held: the file is made and renamed within it, under the
        /// target's file name. Needed whenever there is a target.
        std::shared_ptr<const platform::HeldFolder> folder;
        /// Whether a file found at the target may be replaced. When not, a file that stands there
        /// by the time the entry is whole stays, and the entry is kept whole beside it (Staged).
        bool replace = false;
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        QDateTime modified; ///< invalid: the file keeps the time of its writing
    };

    enum class State
    {
        Placed,  ///< the file is at its target
        Staged,  ///< a file stood at the target: the entry waits beside it under `staged`
        Checked, ///< read and checked only
        Damaged, ///< the entry's data is bad; `reason` says how
        /// the local header is not the entry's: the directory read here is not libzip's, and the
        /// entry is left to libzip (nothing was read or written)
        NotMatching,
        NotWritten, ///< the file could not be written or put in place; `reason` says why
        Stopped,    ///< dropped by a stop
    };
    struct Result
    {
        State state = State::Stopped;
        QString staged; ///< for Staged: the caller renames it onto the target or removes it
        QString reason;
    };

    /// Makes the file of a job with a target beside it, owner-only from its creation. Null:
    /// reason says why.
    static std::unique_ptr<platform::HeldFile> createOutput(const Job &job, QString &reason);
    /// Puts a whole output in place as the job says: its time and bits set, then renamed over the
    /// target, or kept beside it (Staged) when a file stands there that may not be replaced.
    static Result placeOutput(platform::HeldFile &out, const Job &job);

    /// threads: 0 for as many as the process may run at once.
    ParallelInflate(std::shared_ptr<platform::ReadOnlyFile> archive,
                    std::function<void()> idle,
                    std::function<bool()> stopRequested,
                    int threads = 0);
    /// Stops, waits for the workers, and removes the staged files nobody collected.
    ~ParallelInflate();
    ParallelInflate(const ParallelInflate &) = delete;
    ParallelInflate &operator=(const ParallelInflate &) = delete;

    /// Whether another job may be added: only a bounded number wait to be collected.
    bool hasRoom() const { return m_added - m_collected < m_window; }
    /// Hands the job to the workers; answers its number (0, 1, ... in the order added).
    std::size_t add(Job job);
    /// Waits for the job's result, breathing meanwhile. Jobs are collected in the order added.
    Result collect(std::size_t number);
    /// Whether the job's result is there (collect would not wait).
    bool ready(std::size_t number);
    /// Calls the idle function and asks the stop function when about 20 ms have passed.
    void breathe();
    /// Whether a stop was asked for (the stop function answered true once).
    bool stopped() const { return m_stopping.load(); }

private:
    struct Slot;

    void run(Slot *slot);
    void work(Slot &slot);
    /// Whether the local header (its fixed part in `header`) holds the job's name, method, sizes
    /// and CRC.
    bool headerMatches(const unsigned char *header, const Job &job);
    void stop();

    std::shared_ptr<platform::ReadOnlyFile> m_archive;
    std::int64_t m_archiveSize = 0;
    std::function<void()> m_idle;
    std::function<bool()> m_stopRequested;
    std::size_t m_window = 0;
    std::size_t m_added = 0;
    std::size_t m_collected = 0;
    std::vector<std::unique_ptr<Slot>> m_slots; ///< by number; a slot goes once it was collected
    std::int64_t m_lastBreath = 0;

    std::atomic<bool> m_stopping = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_running = 0; ///< jobs handed to the pool and not finished (under m_mutex)
};

} // namespace ziplib
