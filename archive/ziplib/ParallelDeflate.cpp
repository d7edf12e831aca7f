#include "archive/ziplib/ParallelDeflate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include <zip.h>
#include <zlib.h>

#include <QThread>
#include <QThreadPool>

#include "core/Wait.h"
#include "platform/ReadOnlyFile.h"

namespace ziplib
{

/// A block of memory for one piece's input or output. Every block has at least kCapacity bytes, so
/// any block fits any piece and blocks are reused instead of being handed back to the system.
struct PieceBuffer
{
    // The 32 KiB a piece is primed with, the piece, and what deflate may add to incompressible data.
    static constexpr std::size_t kCapacity = ParallelDeflate::kPieceSize + 64 * 1024;

    std::unique_ptr<unsigned char[]> data;
    std::size_t capacity = 0;

    void ensure(std::size_t size, std::size_t keep)
    {
        if (size <= capacity) {
            return;
        }
        auto bigger = std::make_unique_for_overwrite<unsigned char[]>(size);
        if (keep > 0) {
            std::memcpy(bigger.get(), data.get(), keep);
        }
        data = std::move(bigger);
        capacity = size;
    }
};

namespace
{

// Deflate primes each piece with up to this much of the file before it: its whole window.
constexpr std::int64_t kDictionary = 32 * 1024;
// How often the writer lets the waiting window paint: while it waits for a piece, and while it
// hands out pieces that come faster than it can write them (data that deflates to almost nothing).
constexpr std::int64_t kIdleEveryNs = 25'000'000;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QThreadPool &workers()
{
    static QThreadPool pool;
    return pool;
}

/// The blocks not in use, shared by every archive being made. Blocks stay while any archive is
/// being made and go back to the system when the last one is done.
class BufferStore
{
public:
    std::unique_ptr<PieceBuffer> take()
    {
        std::unique_ptr<PieceBuffer> buffer;
        {
            const std::lock_guard lock(m_mutex);
            if (!m_free.empty()) {
                buffer = std::move(m_free.back());
                m_free.pop_back();
            }
        }
        if (!buffer) {
            buffer = std::make_unique<PieceBuffer>();
        }
        buffer->ensure(PieceBuffer::kCapacity, 0);
        return buffer;
    }

    void give(std::unique_ptr<PieceBuffer> buffer)
    {
        if (buffer) {
            const std::lock_guard lock(m_mutex);
            m_free.push_back(std::move(buffer));
        }
    }

    void open()
    {
        const std::lock_guard lock(m_mutex);
        ++m_users;
    }

    void close()
    {
        std::vector<std::unique_ptr<PieceBuffer>> freed;
        {
            const std::lock_guard lock(m_mutex);
            if (--m_users == 0) {
                freed.swap(m_free);
            }
        }
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<PieceBuffer>> m_free;
    int m_users = 0;
};

BufferStore &buffers()
{
    static BufferStore store;
    return store;
}

/// Pieces in flight across every archive being made at once (the per-file archives of a run are
/// made several at a time), so memory stays flat however many there are. An archive may always
/// have one piece in flight: the one its writer waits for. Without that, an archive made from the
/// event loop while another one waits below it could wait for ever for pieces the other holds.
class PieceBudget
{
public:
    bool tryTake(bool force)
    {
        std::int64_t now = m_inFlight.load();
        do {
            if (!force && now >= limit()) {
                return false;
            }
        } while (!m_inFlight.compare_exchange_weak(now, now + 1));
        return true;
    }

    void give(std::int64_t count) { m_inFlight -= count; }

private:
    // Asked once: it is asked for every piece, and the processors a process may use rarely change.
    static std::int64_t limit()
    {
        static const std::int64_t pieces = std::max(8, 4 * QThread::idealThreadCount());
        return pieces;
    }

    std::atomic<std::int64_t> m_inFlight = 0;
};

PieceBudget &budget()
{
    static PieceBudget pieces;
    return pieces;
}

/// A worker thread's compressor, made once and reset for every piece: making one costs about
/// 270 KiB of memory that would otherwise come and go once per file.
class Compressor
{
public:
    ~Compressor()
    {
        if (m_ready) {
            deflateEnd(&m_stream);
        }
    }

    z_stream *reset(int level)
    {
        if (!m_ready) {
            m_stream = z_stream{};
            // Raw deflate (no zlib header): what a zip entry holds.
            if (deflateInit2(&m_stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
                return nullptr;
            }
            m_ready = true;
            m_level = level;
            return &m_stream;
        }
        if (deflateReset(&m_stream) != Z_OK) {
            return nullptr;
        }
        if (level != m_level) {
            if (deflateParams(&m_stream, level, Z_DEFAULT_STRATEGY) != Z_OK) {
                return nullptr;
            }
            m_level = level;
        }
        return &m_stream;
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
    int m_level = -1;
};

thread_local Compressor t_compressor;

} // namespace

struct ParallelDeflate::Job
{
    int file = 0;
    int index = 0;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    bool lastPlanned = false;
    bool done = false;
    std::unique_ptr<PieceBuffer> in;
    std::unique_ptr<PieceBuffer> out;
    Piece piece;
};

struct ParallelDeflate::FileEnd
{
    bool open = false;
    QString error;
    platform::FileState opened;
    platform::FileState state;  ///< of the open file, once every piece was read
    platform::FileState byName; ///< of what the name holds at that moment
};

ParallelDeflate::ParallelDeflate(std::vector<File> files, int level, std::function<void()> idle, int threads)
    : m_files(std::move(files))
    , m_level(std::clamp(level, 1, 9))
    , m_idle(std::move(idle))
    , m_lastIdle(nowNs())
{
    buffers().open();
    QThreadPool &pool = workers();
    if (pool.maxThreadCount() != QThread::idealThreadCount()) {
        // The processors this process may run on (taskset and containers narrow them).
        pool.setMaxThreadCount(QThread::idealThreadCount());
    }
    const int useful = threads > 0 ? std::min(threads, pool.maxThreadCount()) : pool.maxThreadCount();
    // Enough pieces ahead to keep every worker busy while the writer catches up, few enough that
    // memory stays within a few MiB per worker.
    m_window = static_cast<std::size_t>(std::max(4, 3 * useful));

    m_first.reserve(m_files.size() + 1);
    std::size_t count = 0;
    for (const File &file : m_files) {
        m_first.push_back(count);
        count += static_cast<std::size_t>(std::max<std::int64_t>(1, (file.size + kPieceSize - 1) / kPieceSize));
    }
    m_first.push_back(count);
    m_jobs.resize(count);
    m_ends.resize(m_files.size());
    m_piecesLeft.resize(m_files.size());
    for (std::size_t f = 0; f < m_files.size(); ++f) {
        m_piecesLeft[f] = m_first[f + 1] - m_first[f];
    }
    for (std::size_t f = 0; f < m_files.size(); ++f) {
        const std::int64_t size = std::max<std::int64_t>(0, m_files[f].size);
        const std::size_t pieces = m_first[f + 1] - m_first[f];
        for (std::size_t i = 0; i < pieces; ++i) {
            Job &job = m_jobs[m_first[f] + i];
            job.file = static_cast<int>(f);
            job.index = static_cast<int>(i);
            job.offset = static_cast<std::int64_t>(i) * kPieceSize;
            job.length = std::min(kPieceSize, size - job.offset);
            job.lastPlanned = i + 1 == pieces;
        }
    }
    const std::lock_guard lock(m_mutex);
    dispatchLocked();
}

ParallelDeflate::~ParallelDeflate()
{
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        m_changed.wait(lock, [this] {
            return m_running == 0;
        });
    }
    for (Job &job : m_jobs) {
        buffers().give(std::move(job.in));
        buffers().give(std::move(job.out));
    }
    buffers().close();
}

int ParallelDeflate::pieceCount(int file) const
{
    return static_cast<int>(m_first.at(static_cast<std::size_t>(file) + 1)
                            - m_first.at(static_cast<std::size_t>(file)));
}

void ParallelDeflate::breathe()
{
    if (m_idle && nowNs() - m_lastIdle >= kIdleEveryNs) {
        m_idle();
        m_lastIdle = nowNs();
    }
}

const ParallelDeflate::Piece &ParallelDeflate::piece(int file, int index)
{
    breathe();
    Job &job = m_jobs.at(m_first.at(static_cast<std::size_t>(file)) + static_cast<std::size_t>(index));
    std::unique_lock lock(m_mutex);
    core::waitForWorkers(
        lock,
        m_changed,
        std::chrono::nanoseconds(kIdleEveryNs),
        [&job] {
            return job.done;
        },
        [this] {
            breathe();
            return false;
        });
    return job.piece;
}

ParallelDeflate::Outcome ParallelDeflate::outcome(int file, std::int64_t rawBytes)
{
    // Every piece was taken, so the worker that read the last of them has filled the file's end.
    const File &f = m_files.at(static_cast<std::size_t>(file));
    const FileEnd &end = m_ends.at(static_cast<std::size_t>(file));
    Outcome result;
    if (!end.open) {
        result.change = Change::Unreadable;
        result.reason = end.error;
        return result;
    }
    result.modifiedNs = end.opened.modifiedNs;
    for (int i = 0; i < pieceCount(file); ++i) {
        const Piece &p = m_jobs.at(m_first.at(static_cast<std::size_t>(file)) + static_cast<std::size_t>(i)).piece;
        if (p.error != 0) {
            result.change = Change::Unreadable;
            result.reason = end.error;
            return result;
        }
        if (p.last) {
            break;
        }
    }
    // A file that shrank, grew or was written to while it was read: its pieces may come from two
    // versions, whatever they add up to.
    if (!end.state.sameVersion(end.opened) || end.opened.size != f.size || rawBytes != f.size) {
        result.change = Change::Written;
        return result;
    }
    if (!end.byName.exists) {
        result.change = Change::Deleted;
    } else if (!end.byName.sameFile(end.opened)) {
        result.change = Change::Replaced;
    }
    return result;
}

void ParallelDeflate::noteFileEnd(int file)
{
    // On the worker, not the writer: these calls and the close would otherwise stall the one
    // thread every entry goes through, once per file.
    File &f = m_files[static_cast<std::size_t>(file)];
    FileEnd &end = m_ends[static_cast<std::size_t>(file)];
    // No other piece of the file reads it any more; the writer looks only once all are done.
    const std::shared_ptr<platform::ReadOnlyFile> source = std::move(f.source);
    if (!source) {
        end.error = QStringLiteral("not opened");
        return;
    }
    end.error = source->error();
    if (source->isOpen()) {
        end.open = true;
        end.opened = source->opened();
        end.state = source->state();
        end.byName = platform::fileState(f.path);
    }
}

void ParallelDeflate::release(int file, int index)
{
    const std::size_t number = m_first.at(static_cast<std::size_t>(file)) + static_cast<std::size_t>(index);
    Job &job = m_jobs.at(number);
    buffers().give(std::move(job.in));
    buffers().give(std::move(job.out));
    job.piece.data = nullptr;
    const std::lock_guard lock(m_mutex);
    if (number >= m_released) {
        budget().give(static_cast<std::int64_t>(number + 1 - m_released));
        m_released = number + 1;
    }
    dispatchLocked();
}

void ParallelDeflate::dispatchLocked()
{
    while (!m_stopping && m_next < m_jobs.size() && m_next < m_released + m_window) {
        if (!budget().tryTake(m_next == m_released)) {
            return;
        }
        const std::size_t number = m_next++;
        File &file = m_files[static_cast<std::size_t>(m_jobs[number].file)];
        if (m_jobs[number].index == 0 && !file.source) {
            // Opened here, before any of its pieces is read, so all of them see the one file.
            file.source = std::make_shared<platform::ReadOnlyFile>();
            file.source->open(file.path);
        }
        ++m_running;
        workers().start([this, number] {
            run(number);
        });
    }
}

void ParallelDeflate::run(std::size_t number)
{
    Job &job = m_jobs[number];
    bool skip = false;
    {
        const std::lock_guard lock(m_mutex);
        skip = m_stopping;
    }
    if (!skip) {
        work(job);
        bool lastOfFile = false;
        {
            const std::lock_guard lock(m_mutex);
            lastOfFile = --m_piecesLeft[static_cast<std::size_t>(job.file)] == 0;
        }
        if (lastOfFile) {
            noteFileEnd(job.file);
        }
    }
    // Notified under the lock: the moment it is released the destructor may run.
    const std::lock_guard lock(m_mutex);
    job.done = true;
    --m_running;
    m_changed.notify_all();
}

void ParallelDeflate::work(Job &job)
{
    Piece &piece = job.piece;
    // The writer's thread set it before the piece was dispatched; it stays until the file's entry
    // is done.
    platform::ReadOnlyFile *const source = m_files[static_cast<std::size_t>(job.file)].source.get();
    if (source == nullptr || !source->isOpen()) {
        piece.error = ZIP_ER_OPEN;
        piece.last = true;
        return;
    }
    const std::int64_t before = job.index == 0 ? 0 : std::min(kDictionary, job.offset);
    job.in = buffers().take();
    unsigned char *const in = job.in->data.get();
    const std::int64_t want = before + job.length;
    const std::int64_t got = want == 0 ? 0 : source->readAt(job.offset - before, in, want);
    if (got < 0) {
        piece.error = ZIP_ER_READ;
        piece.last = true;
        return;
    }

    // A file that shrank since it was listed ends where its data ends.
    const std::int64_t primed = std::min(before, got);
    const std::int64_t raw = got - primed;
    piece.rawLength = raw;
    piece.last = job.lastPlanned || raw < job.length;
    piece.crc = static_cast<std::uint32_t>(crc32_z(0, in + primed, static_cast<z_size_t>(raw)));
    if (job.length == 0) {
        // A file listed empty is stored: there is nothing to deflate.
        return;
    }

    z_stream *z = t_compressor.reset(m_level);
    if (z == nullptr || (primed > 0 && deflateSetDictionary(z, in, static_cast<uInt>(primed)) != Z_OK)) {
        piece.error = ZIP_ER_MEMORY;
        piece.last = true;
        return;
    }
    job.out = buffers().take();
    // The last piece ends the stream; the others end on a byte boundary so the next one can follow.
    const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
    z->next_in = in + primed;
    z->avail_in = static_cast<uInt>(raw);
    std::size_t written = 0;
    for (;;) {
        z->next_out = job.out->data.get() + written;
        z->avail_out = static_cast<uInt>(job.out->capacity - written);
        const int rc = deflate(z, flush);
        written = job.out->capacity - z->avail_out;
        if (rc == Z_STREAM_ERROR) {
            piece.error = ZIP_ER_MEMORY;
            piece.last = true;
            return;
        }
        const bool finished = flush == Z_FINISH ? rc == Z_STREAM_END : z->avail_in == 0 && z->avail_out > 0;
        if (finished) {
            break;
        }
        if (z->avail_out == 0) {
            job.out->ensure(job.out->capacity * 2, written);
        }
    }

    piece.data = job.out->data.get();
    piece.length = static_cast<std::int64_t>(written);
    buffers().give(std::move(job.in));
}

} // namespace ziplib
