#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>

namespace platform
{
class ReadOnlyFile;
}

namespace ziplib
{

struct PieceBuffer;

/// Deflates the files of one archive on worker threads, ahead of the writer, and hands the results
/// back in file order, so an archive is written on all cores while its entries, messages and
/// progress keep the order of the names.
///
/// Each file is opened once, and every one of its pieces is read from that one open file, so an
/// entry holds the file as it was when it was opened even if it is replaced or deleted meanwhile.
/// Whether it was written to while it was read is told by outcome() after its last piece.
///
/// A file is cut into pieces of kPieceSize bytes. Each piece is deflated on its own, primed with
/// the 32 KiB before it, and all but the last end on a byte boundary (a sync flush), so the pieces
/// of a file joined together are one standard raw deflate stream. Data that does not compress
/// costs only the few bytes of deflate's own stored blocks; a file listed empty is stored.
///
/// Memory stays flat: at most a fixed number of pieces are read or held at a time, whatever the
/// number and size of the files, and the buffers and compressor states are kept for reuse, so
/// packing thousands of files does not hand memory back to the system once per file.
class ParallelDeflate final
{
public:
    static constexpr std::int64_t kPieceSize = 1024 * 1024;

    struct File
    {
        QString path;
        std::int64_t size = 0; ///< the size when opened (or listed); the entry is cut at it
        /// The file opened for reading, or null: it is then opened when its first piece is due.
        std::shared_ptr<platform::ReadOnlyFile> source;
    };

    /// How a file fared while its pieces were read.
    enum class Change
    {
        None,
        Replaced,   ///< another file took its name: the entry holds the version opened, whole
        Deleted,    ///< its name is gone: the entry holds the version opened, whole
        Written,    ///< written to while read: the entry may mix two versions
        Unreadable, ///< it could not be opened or read: the entry holds what was read, if anything
    };
    struct Outcome
    {
        Change change = Change::None;
        QString reason;              ///< why, for Unreadable
        std::int64_t modifiedNs = 0; ///< the modification time of the version opened
    };

    /// One piece of a file, ready to be written.
    struct Piece
    {
        const unsigned char *data = nullptr;
        std::int64_t length = 0;    ///< deflated bytes at data
        std::uint32_t crc = 0;      ///< CRC-32 of the piece's uncompressed bytes
        std::int64_t rawLength = 0; ///< uncompressed bytes the piece covers
        bool last = false;          ///< the file's stream ends with this piece (it may end early: a
                                    ///< file that shrank while it was packed)
        int error = 0;              ///< a libzip error code (ZIP_ER_OPEN, ZIP_ER_READ) or 0
    };

    /// Called while the caller waits for a piece, and at least every few tens of milliseconds
    /// while pieces are handed out, however fast they come and however small they deflate.

    /// level: 1 to 9. idle: called now and then while pieces are handed out or waited for (the
    /// event loop of the window that waits), may be empty. threads: 0 for as many as the process may run at
    /// once.
    ParallelDeflate(std::vector<File> files, int level, std::function<void()> idle, int threads = 0);
    /// Waits for the pieces still being deflated; the ones not started are dropped.
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate &) = delete;
    ParallelDeflate &operator=(const ParallelDeflate &) = delete;

    int fileCount() const { return static_cast<int>(m_first.size()) - 1; }
    int pieceCount(int file) const;
    /// The piece, once deflated. Pieces are taken in order: file by file, piece by piece, each
    /// released before the next one is asked for (skipped pieces are released too).
    const Piece &piece(int file, int index);
    /// Done with the piece: its memory goes back for the pieces still to come.
    void release(int file, int index);
    /// After the file's last piece was released: how the file fared while it was read, given the
    /// bytes its entry holds. Lets go of the open file.
    Outcome outcome(int file, std::int64_t rawBytes);

private:
    struct Job;
    /// What the worker that read a file's last piece saw of it, for outcome().
    struct FileEnd;

    void dispatchLocked();
    void noteFileEnd(int file);
    void breathe();
    void run(std::size_t job);
    void work(Job &job);

    std::vector<File> m_files;
    std::vector<std::size_t> m_first; ///< first job of each file, and the job count at the end
    std::vector<Job> m_jobs;
    std::vector<FileEnd> m_ends;
    std::vector<std::size_t> m_piecesLeft; ///< per file: pieces not yet read (under m_mutex)
    int m_level;
    std::function<void()> m_idle;
    std::size_t m_window;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_next = 0;     ///< next job to hand to a worker
    std::size_t m_released = 0; ///< jobs released by the writer, all of them before this one
    std::size_t m_running = 0;  ///< jobs handed to workers and not finished
    bool m_stopping = false;
    std::int64_t m_lastIdle = 0; ///< steady-clock nanoseconds of the last idle call
};

} // namespace ziplib
