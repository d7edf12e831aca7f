#include "archive/ziplib/ParallelInflate.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>

#include <zlib.h>

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include "core/Wait.h"
#include "platform/HeldFolder.h"
#include "platform/ReadOnlyFile.h"
#include "platform/TemporaryBeside.h"

namespace ziplib
{

namespace
{

// How often the waiting thread lets its event loop run and asks whether to stop.
constexpr std::int64_t kBreathNs = 20'000'000;
// A directory larger than this is not read into memory here: libzip reads such an archive alone.
constexpr std::int64_t kDirectoryCap = 256 * 1024 * 1024;
// Of an entry handed out, this much is announced to the system ahead of its worker.
constexpr std::int64_t kAnnounced = 256 * 1024;
// Room for the local header's name and extra field, which the central directory does not tell.
constexpr std::int64_t kHeaderRoom = 30 + 2 * 65535;

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::int64_t kEndSize = 22;
constexpr std::int64_t kCentralSize = 46;
constexpr std::int64_t kLocalSize = 30;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint16_t le16(const unsigned char *p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t le32(const unsigned char *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
           | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t le64(const unsigned char *p)
{
    return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

QThreadPool &workers()
{
    static QThreadPool pool;
    return pool;
}

/// A worker's buffers and decompressor, made once per thread and reused for every entry, so
/// extracting thousands of files does not take and hand back memory once per file.
class Inflater
{
public:
    ~Inflater()
    {
        if (m_ready) {
            inflateEnd(&m_stream);
        }
    }

    z_stream *reset()
    {
        if (!m_ready) {
            m_stream = z_stream{};
            // Raw deflate (no zlib header): what a zip entry holds.
            if (inflateInit2(&m_stream, -MAX_WBITS) != Z_OK) {
                return nullptr;
            }
            m_ready = true;
            return &m_stream;
        }
        return inflateReset(&m_stream) == Z_OK ? &m_stream : nullptr;
    }

    unsigned char *in()
    {
        if (!m_in) {
            m_in = std::make_unique_for_overwrite<unsigned char[]>(ParallelInflate::kChunk);
        }
        return m_in.get();
    }

    unsigned char *out()
    {
        if (!m_out) {
            m_out = std::make_unique_for_overwrite<unsigned char[]>(ParallelInflate::kChunk);
        }
        return m_out.get();
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
    std::unique_ptr<unsigned char[]> m_in;
    std::unique_ptr<unsigned char[]> m_out;
};

thread_local Inflater t_inflater;

struct Failure
{
    ParallelInflate::State state;
    QString reason;
};

} // namespace

std::vector<std::int64_t> localHeaderOffsets(platform::ReadOnlyFile &archive, QByteArray *comment)
{
    const std::int64_t fileSize = archive.opened().size;
    if (fileSize < kEndSize) {
        return {};
    }
    // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
    const std::int64_t tailSize = std::min<std::int64_t>(fileSize, kEndSize + 65535);
    std::vector<unsigned char> tail(static_cast<std::size_t>(tailSize));
    if (archive.readAt(fileSize - tailSize, tail.data(), tailSize) != tailSize) {
        return {};
    }
    std::int64_t end = -1;
    for (std::int64_t at = tailSize - kEndSize; at >= 0; --at) {
        if (le32(&tail[static_cast<std::size_t>(at)]) == kEndSignature) {
            end = at;
            break;
        }
    }
    if (end < 0) {
        return {};
    }
    // A second end record that could name a directory (one that lies before it and starts as a
    // directory does) makes the file ambiguous: libzip takes whichever it finds most complete,
    // which may be the other one. Such a file is read through libzip alone.
    for (std::int64_t at = end - 1; at >= 0; --at) {
        const unsigned char *other = &tail[static_cast<std::size_t>(at)];
        if (le32(other) != kEndSignature) {
            continue;
        }
        const std::uint64_t otherCount = le16(other + 10);
        const std::uint64_t otherSize = le32(other + 12);
        const std::uint64_t otherOffset = le32(other + 16);
        if (otherCount == 0xffff || otherSize == 0xffffffff || otherOffset == 0xffffffff) {
            return {};
        }
        const auto position = static_cast<std::uint64_t>(fileSize - tailSize + at);
        unsigned char signature[4];
        if (otherOffset + otherSize <= position
            && (otherCount == 0
                || (archive.readAt(static_cast<std::int64_t>(otherOffset), signature, 4) == 4
                    && le32(signature) == kCentralSignature))) {
            return {};
        }
    }
    const unsigned char *record = &tail[static_cast<std::size_t>(end)];
    if (comment != nullptr) {
        // What the record says it holds, as far as the file goes.
        const auto length = std::min<std::int64_t>(le16(record + 20), tailSize - end - kEndSize);
        *comment = QByteArray(reinterpret_cast<const char *>(record + kEndSize), static_cast<qsizetype>(length));
    }
    std::uint64_t count = le16(record + 10);
    std::uint64_t directorySize = le32(record + 12);
    std::uint64_t directoryOffset = le32(record + 16);
    const bool overflowed = count == 0xffff || directorySize == 0xffffffff || directoryOffset == 0xffffffff;
    // Zip64: a locator right before the end record names the larger end record. libzip follows
    // a locator wherever one stands there, overflow or not, so it is followed here too; and
    // where the two records name different directories the file is ambiguous (a second
    // directory can hide behind either): it is read through libzip alone.
    const std::int64_t locatorAt = fileSize - tailSize + end - 20;
    unsigned char locator[20];
    const bool hasLocator =
        locatorAt >= 0 && archive.readAt(locatorAt, locator, 20) == 20 && le32(locator) == kEnd64LocatorSignature;
    if (overflowed && !hasLocator) {
        return {};
    }
    if (hasLocator) {
        const auto end64At = static_cast<std::int64_t>(le64(locator + 8));
        unsigned char end64[56];
        if (end64At < 0 || end64At > fileSize - 56 || archive.readAt(end64At, end64, 56) != 56
            || le32(end64) != kEnd64Signature) {
            return {};
        }
        const std::uint64_t count64 = le64(end64 + 32);
        const std::uint64_t size64 = le64(end64 + 40);
        const std::uint64_t offset64 = le64(end64 + 48);
        const auto agrees = [](std::uint64_t ordinary, std::uint64_t overflow, std::uint64_t wide) {
            return ordinary == overflow || ordinary == wide;
        };
        if (!agrees(count, 0xffff, count64) || !agrees(directorySize, 0xffffffff, size64)
            || !agrees(directoryOffset, 0xffffffff, offset64)) {
            return {};
        }
        count = count64;
        directorySize = size64;
        directoryOffset = offset64;
    }
    if (directorySize > static_cast<std::uint64_t>(std::min(kDirectoryCap, fileSize))
        || directoryOffset > static_cast<std::uint64_t>(fileSize) - directorySize
        || count > directorySize / kCentralSize) {
        return {};
    }
    std::vector<unsigned char> directory(static_cast<std::size_t>(directorySize));
    const auto length = static_cast<std::int64_t>(directorySize);
    if (archive.readAt(static_cast<std::int64_t>(directoryOffset), directory.data(), length) != length) {
        return {};
    }

    std::vector<std::int64_t> offsets;
    offsets.reserve(static_cast<std::size_t>(count));
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (at + kCentralSize > directory.size() || le32(&directory[at]) != kCentralSignature) {
            return {};
        }
        const unsigned char *entry = &directory[at];
        const std::size_t nameLength = le16(entry + 28);
        const std::size_t extraLength = le16(entry + 30);
        const std::size_t commentLength = le16(entry + 32);
        const std::size_t next = at + kCentralSize + nameLength + extraLength + commentLength;
        if (next > directory.size()) {
            return {};
        }
        std::uint64_t offset = le32(entry + 42);
        if (offset == 0xffffffff) {
            // The zip64 extra field holds, in this order, each of these that overflowed.
            const bool size = le32(entry + 24) == 0xffffffff;
            const bool packed = le32(entry + 20) == 0xffffffff;
            const unsigned char *extra = entry + kCentralSize + nameLength;
            bool found = false;
            for (std::size_t e = 0; e + 4 <= extraLength;) {
                const std::uint16_t id = le16(extra + e);
                const std::size_t fieldLength = le16(extra + e + 2);
                if (e + 4 + fieldLength > extraLength) {
                    break;
                }
                if (id == 0x0001) {
                    const std::size_t skip = (size ? 8 : 0) + (packed ? 8 : 0);
                    if (skip + 8 <= fieldLength) {
                        offset = le64(extra + e + 4 + skip);
                        found = true;
                    }
                    break;
                }
                e += 4 + fieldLength;
            }
            if (!found) {
                return {};
            }
        }
        if (offset > static_cast<std::uint64_t>(fileSize)) {
            return {};
        }
        offsets.push_back(static_cast<std::int64_t>(offset));
        at = next;
    }
    return offsets;
}

bool ParallelInflate::headerMatches(const unsigned char *header, const Job &job)
{
    const std::size_t nameLength = le16(header + 26);
    const std::size_t extraLength = le16(header + 28);
    if (nameLength != static_cast<std::size_t>(job.name.size())
        || le16(header + 8) != (job.deflated ? Z_DEFLATED : 0)) {
        return false;
    }
    std::vector<unsigned char> rest(nameLength + extraLength);
    const auto restLength = static_cast<std::int64_t>(rest.size());
    if (m_archive->readAt(job.headerOffset + kLocalSize, rest.data(), restLength) != restLength
        || std::memcmp(rest.data(), job.name.constData(), nameLength) != 0) {
        return false;
    }
    std::uint64_t size = le32(header + 22);
    std::uint64_t packed = le32(header + 18);
    const std::uint32_t crc = le32(header + 14);
    if (size == 0xffffffff || packed == 0xffffffff) {
        // The zip64 extra field holds, in this order, each of these that overflowed.
        const unsigned char *extra = rest.data() + nameLength;
        bool found = false;
        for (std::size_t e = 0; e + 4 <= extraLength && !found;) {
            const std::size_t fieldLength = le16(extra + e + 2);
            if (e + 4 + fieldLength > extraLength) {
                break;
            }
            if (le16(extra + e) == 0x0001) {
                std::size_t at = e + 4;
                found = true;
                for (std::uint64_t *value : {&size, &packed}) {
                    if (*value != 0xffffffff) {
                        continue;
                    }
                    if (at + 8 > e + 4 + fieldLength) {
                        return false;
                    }
                    *value = le64(extra + at);
                    at += 8;
                }
            }
            e += 4 + fieldLength;
        }
        if (!found) {
            return false;
        }
    }
    const auto agrees = [&header](std::uint64_t local, std::uint64_t directory) {
        // With a data descriptor (flag bit 3) the local header may leave its values at 0.
        return local == directory || (local == 0 && (le16(header + 6) & 0x0008) != 0);
    };
    return agrees(size, static_cast<std::uint64_t>(job.size))
           && agrees(packed, static_cast<std::uint64_t>(job.packedSize)) && agrees(crc, job.crc);
}

struct ParallelInflate::Slot
{
    Job job;
    Result result;
    bool done = false; ///< under m_mutex
};

ParallelInflate::ParallelInflate(std::shared_ptr<platform::ReadOnlyFile> archive,
                                 std::function<void()> idle,
                                 std::function<bool()> stopRequested,
                                 int threads)
    : m_archive(std::move(archive))
    , m_archiveSize(m_archive->opened().size)
    , m_idle(std::move(idle))
    , m_stopRequested(std::move(stopRequested))
    , m_lastBreath(nowNs())
{
    QThreadPool &pool = workers();
    if (pool.maxThreadCount() != QThread::idealThreadCount()) {
        // The processors this process may run on (taskset and containers narrow them).
        pool.setMaxThreadCount(QThread::idealThreadCount());
    }
    const int useful = threads > 0 ? std::min(threads, pool.maxThreadCount()) : pool.maxThreadCount();
    // Far enough ahead that one large entry does not leave the other workers idle while its result
    // is awaited; the results themselves are small.
    m_window = static_cast<std::size_t>(std::max(64, 16 * useful));
}

ParallelInflate::~ParallelInflate()
{
    stop();
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] {
            return m_running == 0;
        });
    }
    for (const std::unique_ptr<Slot> &slot : m_slots) {
        if (slot && slot->result.state == State::Staged) {
            slot->job.folder->removeTemporary(QFileInfo(slot->result.staged).fileName());
            platform::releaseTemporary(slot->result.staged);
        }
    }
}

void ParallelInflate::stop()
{
    m_stopping = true;
}

void ParallelInflate::breathe()
{
    if (nowNs() - m_lastBreath < kBreathNs) {
        return;
    }
    if (m_idle) {
        m_idle();
    }
    if (m_stopRequested && !m_stopping && m_stopRequested()) {
        stop();
    }
    m_lastBreath = nowNs();
}

std::size_t ParallelInflate::add(Job job)
{
    const std::size_t number = m_added++;
    auto slot = std::make_unique<Slot>();
    slot->job = std::move(job);
    Slot *const raw = slot.get();
    m_slots.push_back(std::move(slot));
    // A modest read-ahead: the start of each entry handed out is fetched while the workers are
    // still busy with the ones before it.
    m_archive->willRead(raw->job.headerOffset, std::min(kAnnounced, raw->job.packedSize + kHeaderRoom));
    {
        const std::lock_guard lock(m_mutex);
        ++m_running;
    }
    workers().start([this, raw] {
        run(raw);
    });
    return number;
}

bool ParallelInflate::ready(std::size_t number)
{
    Slot *const slot = m_slots.at(number).get();
    const std::lock_guard lock(m_mutex);
    return slot->done;
}

ParallelInflate::Result ParallelInflate::collect(std::size_t number)
{
    Slot *const slot = m_slots.at(number).get();
    breathe();
    {
        std::unique_lock lock(m_mutex);
        core::waitForWorkers(
            lock,
            m_changed,
            std::chrono::nanoseconds(kBreathNs),
            [slot] {
                return slot->done;
            },
            [this] {
                breathe();
                return false;
            });
    }
    Result result = std::move(slot->result);
    m_slots[number].reset();
    ++m_collected;
    return result;
}

void ParallelInflate::run(Slot *slot)
{
    if (m_stopping) {
        slot->result.state = State::Stopped;
    } else {
        work(*slot);
    }
    // Notified under the lock: the moment it is released the destructor may run.
    const std::lock_guard lock(m_mutex);
    slot->done = true;
    --m_running;
    m_changed.notify_all();
}

void ParallelInflate::work(Slot &slot)
{
    const Job &job = slot.job;
    Result &result = slot.result;
    const auto fail = [&result](State state, const QString &reason) {
        result.state = state;
        result.reason = reason;
    };

    unsigned char header[kLocalSize];
    if (m_archive->readAt(job.headerOffset, header, kLocalSize) != kLocalSize || le32(header) != kLocalSignature) {
        fail(State::Damaged, QStringLiteral("no local header where the directory says"));
        return;
    }
    if (!headerMatches(header, job)) {
        fail(State::NotMatching, QStringLiteral("the local header is not the one the directory describes"));
        return;
    }
    const std::int64_t start = job.headerOffset + kLocalSize + le16(header + 26) + le16(header + 28);
    if (job.packedSize < 0 || job.size < 0 || start > m_archiveSize - job.packedSize) {
        fail(State::Damaged, QStringLiteral("the entry's data runs past the end of the archive"));
        return;
    }

    // Owner-only from its creation (QTemporaryFile makes it 0600), under a name of its own beside
    // the target: the rename at the end cannot cross a file system.
    std::unique_ptr<platform::HeldFile> out;
    if (!job.target.isEmpty()) {
        QString reason;
        out = createOutput(job, reason);
        if (!out) {
            fail(State::NotWritten, reason);
            return;
        }
    }

    z_stream *z = nullptr;
    if (job.deflated && (z = t_inflater.reset()) == nullptr) {
        fail(State::Damaged, QStringLiteral("no decompressor could be made"));
        return;
    }
    unsigned char *const in = t_inflater.in();
    unsigned char *const block = t_inflater.out();
    std::int64_t produced = 0;
    uLong crc = crc32_z(0, nullptr, 0);
    std::optional<Failure> failure;
    // Takes `length` bytes of the file's data: checks them against the size the directory gives,
    // sums them and writes them.
    const auto take = [&](const unsigned char *data, std::int64_t length) {
        if (length > job.size - produced) {
            failure = Failure{State::Damaged, QStringLiteral("more data than the directory says")};
            return false;
        }
        produced += length;
        crc = crc32_z(crc, data, static_cast<z_size_t>(length));
        if (out && out->file().write(reinterpret_cast<const char *>(data), length) != length) {
            failure = Failure{State::NotWritten, out->file().errorString()};
            return false;
        }
        return true;
    };

    bool ended = !job.deflated;
    std::int64_t position = start;
    std::int64_t left = job.packedSize;
    while (left > 0 && !failure) {
        if (m_stopping) {
            result.state = State::Stopped;
            return;
        }
        const std::int64_t length = std::min(kChunk, left);
        if (left > length) {
            m_archive->willRead(position + length, std::min(kChunk, left - length));
        }
        const std::int64_t got = m_archive->readAt(position, in, length);
        if (got != length) {
            failure = Failure{State::Damaged,
                              got < 0 ? m_archive->error() : QStringLiteral("the archive ends inside the entry")};
            break;
        }
        position += length;
        left -= length;
        if (!job.deflated) {
            take(in, length);
            continue;
        }
        z->next_in = in;
        z->avail_in = static_cast<uInt>(length);
        for (;;) {
            if (m_stopping) {
                result.state = State::Stopped;
                return;
            }
            z->next_out = block;
            z->avail_out = static_cast<uInt>(kChunk);
            const int rc = inflate(z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                failure = Failure{State::Damaged,
                                  QStringLiteral("bad compressed data")
                                      + (z->msg != nullptr
                                             ? QStringLiteral(" (") + QString::fromLatin1(z->msg) + QLatin1Char(')')
                                             : QString())};
                break;
            }
            const auto inflated = static_cast<std::int64_t>(kChunk - z->avail_out);
            if (inflated > 0 && !take(block, inflated)) {
                break;
            }
            ended = rc == Z_STREAM_END;
            // A full block may leave more to come out of the same input; otherwise the input is
            // used up and the next piece is read.
            if (ended || rc == Z_BUF_ERROR || z->avail_out != 0) {
                break;
            }
        }
        if (ended) {
            break;
        }
    }
    if (!failure && !ended) {
        failure = Failure{State::Damaged, QStringLiteral("the compressed data ends early")};
    }
    if (!failure && produced != job.size) {
        failure =
            Failure{State::Damaged, QStringLiteral("%1 bytes where the directory says %2").arg(produced).arg(job.size)};
    }
    if (!failure && static_cast<std::uint32_t>(crc) != job.crc) {
        failure = Failure{State::Damaged, QStringLiteral("CRC error")};
    }
    if (failure) {
        // The temporary file goes with `out`.
        fail(failure->state, failure->reason);
        return;
    }
    if (!out) {
        result.state = State::Checked;
        return;
    }

    if (m_stopping) {
        result.state = State::Stopped;
        return;
    }
    result = placeOutput(*out, job);
}

std::unique_ptr<platform::HeldFile> ParallelInflate::createOutput(const Job &job, QString &reason)
{
    if (!job.folder) {
        reason = QStringLiteral("no folder held for it");
        return nullptr;
    }
    return job.folder->createTemporary(reason);
}

ParallelInflate::Result ParallelInflate::placeOutput(platform::HeldFile &out, const Job &job)
{
    Result result;
    QFile &file = out.file();
    if (!file.flush()) {
        result.state = State::NotWritten;
        result.reason = file.errorString();
        return result;
    }
    if (job.modified.isValid()) {
        file.setFileTime(job.modified, QFileDevice::FileModificationTime);
    }
    file.setPermissions(job.permissions);
    const QString name = QFileInfo(job.target).fileName();
    if (!job.replace && job.folder->kindOf(name) != platform::HeldFolder::Kind::None) {
        out.handOver();
        result.state = State::Staged;
        result.staged = out.path();
        return result;
    }
    // A link at the target is replaced, never followed.
    if (!out.renameTo(name, result.reason)) {
        result.state = State::NotWritten;
        return result;
    }
    result.state = State::Placed;
    return result;
}

} // namespace ziplib
