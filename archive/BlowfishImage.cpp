#include "archive/BlowfishImage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <openssl/rand.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>

#include "core/FileWrite.h"
#include "core/Wait.h"
#include "platform/FileSync.h"
#include "platform/HeldFolder.h"
#include "platform/ReadOnlyFile.h"
#include "platform/TemporaryBeside.h"

namespace archive
{
namespace
{

using modHEX::BlowfishState;

// Numbers of the file-system failures; the error library and its callers tell them apart by them.
constexpr qint32 kFileAccessError = 75; // "Path/File access error"
constexpr qint32 kInputPastEnd = 62;
const QString kInputPastEndText = QStringLiteral("Input past end of file");

core::Status raise(qint32 number, const QString &description)
{
    modErrHandler::Raise(number, description);
    return core::Status::failure(description);
}

core::Status sizeDescriptorFailure()
{
    return raise(modHEX::kBlowfishErrorNumber, QString::fromLatin1(modHEX::kSizeDescriptorError));
}

core::Status fileFailure(const QFileDevice &file, const QString &path)
{
    // The system's reason ("No space left on device"), also where Qt kept none.
    return raise(kFileAccessError, core::failureText(file) + QStringLiteral(" (") + path + QLatin1Char(')'));
}

// Reads exactly `length` bytes at `offset` of one open file; a file that ends early is a failure.
core::Status readExactlyAt(platform::ReadOnlyFile &file, qint64 offset, uchar *into, qint64 length)
{
    const std::int64_t got = file.readAt(offset, into, length);
    if (got < 0) {
        return raise(kFileAccessError, file.error() + QStringLiteral(" (") + file.path() + QLatin1Char(')'));
    }
    if (got < length) {
        return raise(kInputPastEnd, kInputPastEndText + QStringLiteral(" (") + file.path() + QLatin1Char(')'));
    }
    return {};
}

// The first 12 bytes of an image: two random words (0 to 2147483647, never read back) and the
// data length, all little-endian.
void writeHeader(uchar *image, qint64 n)
{
    quint32 words[2];
    if (RAND_bytes(reinterpret_cast<unsigned char *>(words), sizeof words) != 1) {
        QRandomGenerator::system()->fillRange(words);
    }
    qToLittleEndian<quint32>(words[0] & 0x7FFFFFFFu, image);
    qToLittleEndian<quint32>(words[1] & 0x7FFFFFFFu, image + 4);
    qToLittleEndian<qint32>(static_cast<qint32>(n), image + 8);
}

// Picks the tables that turn the image's first two blocks into a length field that fits an image
// of `total` bytes: the keyed ones, else (when allowed) all-zero tables, so that images enciphered
// with empty tables still read whatever the password.
const BlowfishState *pickState(const BlowfishState &keyed,
                               ZeroTableFallback fallback,
                               const uchar *firstBlocks,
                               qint64 total,
                               qint64 &n)
{
    static const BlowfishState zero{};
    const BlowfishState *candidates[] = {&keyed, fallback == ZeroTableFallback::Yes ? &zero : nullptr};
    for (const BlowfishState *candidate : candidates) {
        if (candidate == nullptr) {
            continue;
        }
        uchar head[16];
        std::memcpy(head, firstBlocks, sizeof head);
        quint32 cl = 0;
        quint32 cr = 0;
        cbcDecrypt(*candidate, head, sizeof head, cl, cr);
        n = qFromLittleEndian<qint32>(head + 8);
        if (passesLengthCheck(n, total)) {
            return candidate;
        }
    }
    return nullptr;
}

bool isWellFormedImage(qint64 total)
{
    return total >= 16 && total % 8 == 0;
}

// Raises the progress values of a walk over the blocks of an image of `total` bytes: after a block
// whose offset has reached the limit, the whole percent of that offset; then the limit moves just
// past the next percent. A walk ends with 100.
class ImageProgress
{
public:
    ImageProgress(const ProgressCallback &callback, qint64 total)
        : m_callback(callback)
        , m_total(total)
    {}

    // The blocks at offsets begin to end (exclusive) are done.
    void blocksDone(qint64 begin, qint64 end)
    {
        if (!m_callback) {
            return;
        }
        for (;;) {
            const qint64 offset = (std::max(m_limit, begin) + 7) / 8 * 8;
            if (offset >= end) {
                return;
            }
            const auto percent = static_cast<qint32>(std::floor(double(offset) / double(m_total) * 100.0));
            m_limit = static_cast<qint64>(std::nearbyint((percent + 1) / 100.0 * double(m_total) + 1.0));
            report(percent);
        }
    }

    void finish()
    {
        if (m_callback && m_last != 100) {
            report(100);
        }
    }

private:
    void report(qint32 percent)
    {
        m_last = percent;
        m_callback(percent);
    }

    const ProgressCallback &m_callback;
    qint64 m_total;
    qint64 m_limit = 0;
    qint32 m_last = -1;
};

void yieldToEventLoop()
{
    core::letEventsThrough();
}

// The output of an image walk: a new file in the target folder's working folder, owner-only from
// the start, renamed
// over the target only when whole. A failure leaves an existing target as it was, and a link at
// the target's name is replaced itself: nothing is ever written through it to the file it names.
// A durable file is on the disk before the rename: a decrypted file may replace one the user
// keeps, while an encrypted image is a working file that is copied on before it counts.
class ReplacingFile
{
public:
    ReplacingFile(const QString &target, bool durable)
        : m_target(target)
        , m_durable(durable)
        , m_file(QFileInfo(target).absolutePath())
    {}

    bool open()
    {
        // The working folders of passes that were killed, by their locks: nothing else would ever
        // remove them.
        platform::removeLeftovers(QFileInfo(m_target).absolutePath());
        return m_file.create();
    }
    qint64 write(const char *data, qint64 length) { return m_file.write(data, length); }
    QFileDevice &device() { return m_file; }

    // The target itself is named in the error when the rename fails.
    bool commit(QString &error)
    {
        // A failed final flush (a full disk) would put the file in place cut short.
        if (!m_file.flush() || (m_durable && !platform::syncToDisk(m_file))) {
            error = core::failureText(m_file);
            return false;
        }
        m_file.close();
        std::error_code code;
        std::filesystem::rename(std::filesystem::path(QDir::toNativeSeparators(m_file.fileName()).toStdU16String()),
                                std::filesystem::path(QDir::toNativeSeparators(m_target).toStdU16String()),
                                code);
        if (code) {
            error = QString::fromStdString(code.message());
            return false;
        }
        m_file.renamed();
        return true;
    }

private:
    QString m_target;
    bool m_durable;
    platform::TemporaryBeside m_file;
};

core::Status commitFailure(const QString &error, const QString &path)
{
    return raise(kFileAccessError, error + QStringLiteral(" (") + path + QLatin1Char(')'));
}

core::Status cancelledStatus()
{
    return core::Status::failure(QStringLiteral("Cancelled"));
}

// ---- Deciphering eight blocks at once --------------------------------------------------------------

// CBC decryption deciphers every block on its own, so eight blocks go through the rounds side by
// side: the table look-ups of one overlap the dependent chain of the others, which one block at a
// time leaves idle, and one core deciphers about three times as fast. The lanes are written out by
// folds, not loops: at -O2 a loop over them is not unrolled and the halves then go through memory.
constexpr std::size_t kLanes = 8;
constexpr qint64 kLaneBytes = 8 * static_cast<qint64>(kLanes);
using Lanes = std::make_index_sequence<kLanes>;

template <typename Body, std::size_t... I>
Q_ALWAYS_INLINE void forEachLane(Body &&body, std::index_sequence<I...>)
{
    (body(std::integral_constant<std::size_t, I>{}), ...);
}

// One round of modHEX::BlowfishDecipher (two half-rounds, the P-word mixed in first) on every lane.
template <std::size_t... I>
Q_ALWAYS_INLINE void decipherRound(const BlowfishState &state,
                                   quint32 *l,
                                   quint32 *r,
                                   quint32 pl,
                                   quint32 pr,
                                   std::index_sequence<I...>)
{
    ((l[I] ^= pl), ...);
    ((l[I] ^= modHEX::BlowfishRound(state, r[I])), ...);
    ((r[I] ^= pr), ...);
    ((r[I] ^= modHEX::BlowfishRound(state, l[I])), ...);
}

// modHEX::BlowfishDecipher on the blocks (L[i], R[i]) of every lane.
template <std::size_t... I>
Q_ALWAYS_INLINE void decipherLanes(const BlowfishState &state, quint32 *L, quint32 *R, std::index_sequence<I...> lanes)
{
    const auto &P = state.P;
    quint32 l[kLanes];
    quint32 r[kLanes];
    ((r[I] = L[I] ^ P[17]), ...);
    ((l[I] = R[I]), ...);
    decipherRound(state, l, r, P[16], P[15], lanes);
    decipherRound(state, l, r, P[14], P[13], lanes);
    decipherRound(state, l, r, P[12], P[11], lanes);
    decipherRound(state, l, r, P[10], P[9], lanes);
    decipherRound(state, l, r, P[8], P[7], lanes);
    decipherRound(state, l, r, P[6], P[5], lanes);
    decipherRound(state, l, r, P[4], P[3], lanes);
    decipherRound(state, l, r, P[2], P[1], lanes);
    ((L[I] = l[I] ^ P[0]), ...);
    ((R[I] = r[I]), ...);
}

// ---- Decryption in pieces ---------------------------------------------------------------------------

// A piece is read with the cipher block before it, whose words chain into the piece's first block.
constexpr qint64 kChainBytes = 8;
// How often a writer that waits for a piece lets the window paint and asks whether to stop.
constexpr auto kWaitSlice = std::chrono::milliseconds(25);

QThreadPool &decryptPool()
{
    static QThreadPool pool;
    // The processors this process may run on (taskset and containers narrow them).
    if (pool.maxThreadCount() != QThread::idealThreadCount()) {
        pool.setMaxThreadCount(QThread::idealThreadCount());
    }
    return pool;
}

// What went wrong with a piece: kept by the worker, raised on the calling thread, whose current
// error it is.
struct PieceFailure
{
    qint32 number = 0;
    QString text;

    explicit operator bool() const { return number != 0; }
};

// Reads the piece of `length` bytes at `offset` of the image, with the block before it, into
// buffer and deciphers it there; the piece's plain bytes start at buffer + kChainBytes. Runs on any
// thread and raises nothing. A piece the file cannot give whole is a failure: a file that ended
// early never passes for a shorter image.
PieceFailure decipherPiece(const BlowfishState &state,
                           platform::ReadOnlyFile &file,
                           qint64 offset,
                           qint64 length,
                           uchar *buffer)
{
    const qint64 lead = offset == 0 ? 0 : kChainBytes;
    const qint64 wanted = lead + length;
    const std::int64_t got = file.readAt(offset - lead, buffer + kChainBytes - lead, wanted);
    if (got < 0) {
        return {kFileAccessError, file.error() + QStringLiteral(" (") + file.path() + QLatin1Char(')')};
    }
    if (got < wanted) {
        return {kInputPastEnd, kInputPastEndText + QStringLiteral(" (") + file.path() + QLatin1Char(')')};
    }
    quint32 cl = 0;
    quint32 cr = 0;
    if (lead != 0) {
        cl = qFromBigEndian<quint32>(buffer);
        cr = qFromBigEndian<quint32>(buffer + 4);
    }
    cbcDecrypt(state, buffer + kChainBytes, length, cl, cr);
    return {};
}

// Deciphers the pieces of one image on the worker pool, a few ahead of the writer, and hands them
// back in order. Only the writer's thread takes them, so the event loop, the progress and the
// cancel stay there. The pieces share a fixed few slots, each taken again once its piece is
// written, so memory stays the same whatever the image's size.
class PieceDecipher
{
public:
    struct Slot
    {
        qint64 index = -1;
        bool done = false;
        PieceFailure failure;
        std::unique_ptr<uchar[]> buffer;

        const uchar *plain() const { return buffer.get() + kChainBytes; }
    };

    PieceDecipher(const BlowfishState &state, platform::ReadOnlyFile &file, qint64 total, int workers)
        : m_state(state)
        , m_file(file)
        , m_total(total)
        , m_count((total + kImageChunkBytes - 1) / kImageChunkBytes)
        , m_window(std::min<qint64>(workers + kDecryptPiecesAhead, m_count))
        , m_slots(static_cast<std::size_t>(m_window))
    {
        for (Slot &slot : m_slots) {
            slot.buffer = std::make_unique_for_overwrite<uchar[]>(kChainBytes + kImageChunkBytes);
        }
        const std::lock_guard lock(m_mutex);
        dispatchLocked();
    }

    // Starts no more pieces and waits for the ones in flight, which read the file and the slots:
    // at most one piece per worker is still being deciphered, the others end at once.
    ~PieceDecipher()
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        m_changed.wait(lock, [this] {
            return m_outstanding == 0;
        });
    }

    PieceDecipher(const PieceDecipher &) = delete;
    PieceDecipher &operator=(const PieceDecipher &) = delete;

    // The piece once deciphered (its failure, if any, is in the slot), or nullptr when stillWanted,
    // asked every kWaitSlice while the piece is awaited, answered false.
    const Slot *take(qint64 index, const std::function<bool()> &stillWanted)
    {
        Slot &slot = slotOf(index);
        std::unique_lock lock(m_mutex);
        const bool done = core::waitForWorkers(
            lock,
            m_changed,
            kWaitSlice,
            [&slot, index] {
                return slot.index == index && slot.done;
            },
            [&stillWanted] {
                return !stillWanted();
            });
        return done ? &slot : nullptr;
    }

    // Done with the piece: its slot takes the next piece to come.
    void release(qint64 index)
    {
        const std::lock_guard lock(m_mutex);
        m_released = index + 1;
        dispatchLocked();
    }

private:
    Slot &slotOf(qint64 index) { return m_slots[static_cast<std::size_t>(index % m_window)]; }

    void dispatchLocked()
    {
        while (m_next < m_count && m_next < m_released + m_window) {
            const qint64 index = m_next++;
            Slot &slot = slotOf(index);
            slot.index = index;
            slot.done = false;
            slot.failure = {};
            ++m_outstanding;
            decryptPool().start([this, index] {
                run(index);
            });
        }
    }

    void run(qint64 index)
    {
        Slot &slot = slotOf(index);
        bool stopping = false;
        {
            const std::lock_guard lock(m_mutex);
            stopping = m_stopping;
        }
        PieceFailure failure;
        if (!stopping) {
            const qint64 offset = index * kImageChunkBytes;
            failure =
                decipherPiece(m_state, m_file, offset, std::min(kImageChunkBytes, m_total - offset), slot.buffer.get());
        }
        // Told under the lock: the writer may end the walk, and this object, the moment it sees it.
        const std::lock_guard lock(m_mutex);
        slot.failure = std::move(failure);
        slot.done = true;
        --m_outstanding;
        m_changed.notify_all();
    }

    const BlowfishState &m_state;
    platform::ReadOnlyFile &m_file;
    const qint64 m_total;
    const qint64 m_count;
    const qint64 m_window;
    std::vector<Slot> m_slots;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_next = 0;        ///< the next piece to hand to a worker
    qint64 m_released = 0;    ///< pieces written by the writer, all of them before this one
    qint64 m_outstanding = 0; ///< pieces handed to the pool and not finished
    bool m_stopping = false;
};

} // namespace

void cbcEncrypt(const BlowfishState &state, uchar *data, qint64 length, quint32 &cl, quint32 &cr)
{
    quint32 chainL = cl;
    quint32 chainR = cr;
    for (uchar *p = data, *end = data + length; p < end; p += 8) {
        quint32 l = qFromBigEndian<quint32>(p) ^ chainL;
        quint32 r = qFromBigEndian<quint32>(p + 4) ^ chainR;
        modHEX::BlowfishEncipher(state, l, r);
        qToBigEndian<quint32>(l, p);
        qToBigEndian<quint32>(r, p + 4);
        chainL = l;
        chainR = r;
    }
    cl = chainL;
    cr = chainR;
}

void cbcDecrypt(const BlowfishState &state, uchar *data, qint64 length, quint32 &cl, quint32 &cr)
{
    quint32 chainL = cl;
    quint32 chainR = cr;
    uchar *p = data;
    uchar *const end = data + length;
    for (; end - p >= kLaneBytes; p += kLaneBytes) {
        quint32 x[kLanes];
        quint32 y[kLanes];
        quint32 l[kLanes];
        quint32 r[kLanes];
        forEachLane(
            [&](auto i) {
                x[i] = qFromBigEndian<quint32>(p + 8 * i);
                y[i] = qFromBigEndian<quint32>(p + 8 * i + 4);
                l[i] = x[i];
                r[i] = y[i];
            },
            Lanes{});
        decipherLanes(state, l, r, Lanes{});
        forEachLane(
            [&](auto i) {
                qToBigEndian<quint32>(l[i] ^ chainL, p + 8 * i);
                qToBigEndian<quint32>(r[i] ^ chainR, p + 8 * i + 4);
                chainL = x[i];
                chainR = y[i];
            },
            Lanes{});
    }
    for (; p < end; p += 8) {
        const quint32 x = qFromBigEndian<quint32>(p);
        const quint32 y = qFromBigEndian<quint32>(p + 4);
        quint32 l = x;
        quint32 r = y;
        modHEX::BlowfishDecipher(state, l, r);
        qToBigEndian<quint32>(l ^ chainL, p);
        qToBigEndian<quint32>(r ^ chainR, p + 4);
        chainL = x;
        chainR = y;
    }
    cl = chainL;
    cr = chainR;
}

core::Status encryptImage(const BlowfishState &state, QByteArray &bytes, const ProgressCallback &progress)
{
    const qint64 n = bytes.size();
    if (n > kMaxImageData) {
        return raise(modHEX::kBlowfishErrorNumber, QString::fromLatin1(modHEX::kTooLargeError));
    }
    const qint64 total = imageSize(n);
    bytes.resize(total);
    auto *image = reinterpret_cast<uchar *>(bytes.data());
    std::memmove(image + 12, image, static_cast<std::size_t>(n));
    std::memset(image + 12 + n, 0, static_cast<std::size_t>(total - 12 - n));
    writeHeader(image, n);

    ImageProgress tracker(progress, total);
    quint32 cl = 0;
    quint32 cr = 0;
    for (qint64 pos = 0; pos < total;) {
        const qint64 length = std::min(kImageChunkBytes, total - pos);
        cbcEncrypt(state, reinterpret_cast<uchar *>(bytes.data()) + pos, length, cl, cr);
        tracker.blocksDone(pos, pos + length);
        pos += length;
        yieldToEventLoop();
    }
    tracker.finish();
    return {};
}

core::Status decryptImage(const BlowfishState &state,
                          ZeroTableFallback fallback,
                          QByteArray &bytes,
                          const ProgressCallback &progress)
{
    const qint64 total = bytes.size();
    if (!isWellFormedImage(total)) {
        return sizeDescriptorFailure();
    }
    qint64 n = 0;
    const BlowfishState *chosen =
        pickState(state, fallback, reinterpret_cast<const uchar *>(bytes.constData()), total, n);
    if (chosen == nullptr) {
        return sizeDescriptorFailure();
    }

    ImageProgress tracker(progress, total);
    quint32 cl = 0;
    quint32 cr = 0;
    for (qint64 pos = 0; pos < total;) {
        const qint64 length = std::min(kImageChunkBytes, total - pos);
        cbcDecrypt(*chosen, reinterpret_cast<uchar *>(bytes.data()) + pos, length, cl, cr);
        tracker.blocksDone(pos, pos + length);
        pos += length;
        yieldToEventLoop();
    }
    std::memmove(bytes.data(), bytes.constData() + 12, static_cast<std::size_t>(n));
    bytes.resize(n);
    tracker.finish();
    return {};
}

core::Status encryptImageFile(const BlowfishState &state,
                              const QString &source,
                              const QString &target,
                              const ProgressCallback &progress,
                              const std::function<bool()> &cancelled)
{
    // One open file for the whole pass: a source replaced meanwhile is enciphered as it was opened.
    auto in = std::make_unique<platform::ReadOnlyFile>();
    if (!in->open(source)) {
        return raise(kFileAccessError, in->error() + QStringLiteral(" (") + source + QLatin1Char(')'));
    }
    const qint64 n = in->opened().size;
    if (n > kMaxImageData) {
        return raise(modHEX::kBlowfishErrorNumber, QString::fromLatin1(modHEX::kTooLargeError));
    }
    const qint64 total = imageSize(n);
    const qint64 dataEnd = 12 + n;

    // The temporary file beside the target only replaces it on commit(); any early return
    // discards it and leaves the target as it was.
    ReplacingFile out(target, false);
    if (!out.open()) {
        return fileFailure(out.device(), target);
    }
    QByteArray buffer(std::min(kImageChunkBytes, total), Qt::Uninitialized);
    auto *chunk = reinterpret_cast<uchar *>(buffer.data());
    ImageProgress tracker(progress, total);
    quint32 cl = 0;
    quint32 cr = 0;
    for (qint64 pos = 0; pos < total;) {
        const qint64 length = std::min(kImageChunkBytes, total - pos);
        qint64 filled = 0;
        if (pos == 0) {
            writeHeader(chunk, n);
            filled = 12;
        }
        const qint64 wanted = std::min(pos + length, dataEnd) - (pos + filled);
        if (wanted > 0) {
            if (const core::Status read = readExactlyAt(*in, pos + filled - 12, chunk + filled, wanted); !read) {
                return read;
            }
            filled += wanted;
        }
        std::memset(chunk + filled, 0, static_cast<std::size_t>(length - filled));
        cbcEncrypt(state, chunk, length, cl, cr);
        if (!core::writeAll(out.device(), buffer.constData(), length)) {
            return fileFailure(out.device(), target);
        }
        tracker.blocksDone(pos, pos + length);
        pos += length;
        yieldToEventLoop();
        if (cancelled && cancelled()) {
            return cancelledStatus();
        }
    }
    // Closed before the rename so that a source equal to the target can be replaced everywhere.
    in.reset();
    if (QString error; !out.commit(error)) {
        return commitFailure(error, target);
    }
    tracker.finish();
    return {};
}

int decryptWorkers()
{
    return decryptPool().maxThreadCount();
}

core::Status decryptImageFile(const BlowfishState &state,
                              ZeroTableFallback fallback,
                              const QString &source,
                              const QString &target,
                              modHEX::DecryptedFile kind,
                              const ProgressCallback &progress,
                              const std::function<bool()> &cancelled,
                              int threads)
{
    // One open file for every piece, read at positions: a source replaced meanwhile is read as it
    // was opened, and a pipe or device, which has no positions, is refused.
    auto in = std::make_unique<platform::ReadOnlyFile>();
    if (!in->open(source)) {
        return raise(kFileAccessError, in->error() + QStringLiteral(" (") + source + QLatin1Char(')'));
    }
    const qint64 total = in->opened().size;
    if (!isWellFormedImage(total)) {
        return sizeDescriptorFailure();
    }
    uchar head[16];
    if (const core::Status read = readExactlyAt(*in, 0, head, sizeof head); !read) {
        return read;
    }
    qint64 n = 0;
    const BlowfishState *chosen = pickState(state, fallback, head, total, n);
    if (chosen == nullptr) {
        return sizeDescriptorFailure();
    }
    const qint64 dataEnd = 12 + n;

    ReplacingFile out(target, kind == modHEX::DecryptedFile::Durable);
    if (!out.open()) {
        return fileFailure(out.device(), target);
    }
    const qint64 count = (total + kImageChunkBytes - 1) / kImageChunkBytes;
    const int workers = threads > 0 ? threads : decryptWorkers();
    // Left before the file it reads: it waits for the pieces in flight.
    std::optional<PieceDecipher> pieces;
    std::unique_ptr<uchar[]> single;
    if (count > 1 && workers > 1) {
        pieces.emplace(*chosen, *in, total, workers);
    } else {
        single = std::make_unique_for_overwrite<uchar[]>(kChainBytes + std::min(kImageChunkBytes, total));
    }
    const auto stillWanted = [&cancelled] {
        yieldToEventLoop();
        return !(cancelled && cancelled());
    };
    ImageProgress tracker(progress, total);
    for (qint64 index = 0; index < count; ++index) {
        const qint64 pos = index * kImageChunkBytes;
        const qint64 length = std::min(kImageChunkBytes, total - pos);
        const uchar *plain = nullptr;
        PieceFailure failure;
        if (pieces) {
            const PieceDecipher::Slot *slot = pieces->take(index, stillWanted);
            if (slot == nullptr) {
                return cancelledStatus();
            }
            failure = slot->failure;
            plain = slot->plain();
        } else {
            failure = decipherPiece(*chosen, *in, pos, length, single.get());
            plain = single.get() + kChainBytes;
        }
        if (failure) {
            return raise(failure.number, failure.text);
        }
        const qint64 from = std::max<qint64>(pos, 12);
        const qint64 to = std::min(pos + length, dataEnd);
        if (to > from
            && !core::writeAll(out.device(), reinterpret_cast<const char *>(plain) + (from - pos), to - from)) {
            return fileFailure(out.device(), target);
        }
        if (pieces) {
            pieces->release(index);
        }
        tracker.blocksDone(pos, pos + length);
        yieldToEventLoop();
        if (cancelled && cancelled()) {
            return cancelledStatus();
        }
    }
    // Closed before the rename so that a source equal to the target can be replaced everywhere.
    pieces.reset();
    in.reset();
    if (QString error; !out.commit(error)) {
        return commitFailure(error, target);
    }
    tracker.finish();
    return {};
}

} // namespace archive
