#include "archive/BlowfishImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <openssl/rand.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QtEndian>

#include "core/FileWrite.h"
#include "platform/FileSync.h"
#include "platform/ReadOnlyFile.h"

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

// Reads exactly `length` bytes; a file that ends early (it shrank meanwhile) is a failure.
core::Status readExactly(QFile &file, const QString &path, uchar *into, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        const qint64 got = file.read(reinterpret_cast<char *>(into) + done, length - done);
        if (got < 0) {
            return fileFailure(file, path);
        }
        if (got == 0) {
            return raise(kInputPastEnd, kInputPastEndText + QStringLiteral(" (") + path + QLatin1Char(')'));
        }
        done += got;
    }
    return {};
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
    QCoreApplication::processEvents();
}

// The output of an image walk: a new file beside the target, owner-only from the start, renamed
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
        , m_file(QFileInfo(target).absolutePath() + QStringLiteral("/.korvane-XXXXXX"))
    {}

    bool open() { return m_file.open(); }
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
        m_file.setAutoRemove(false);
        return true;
    }

private:
    QString m_target;
    bool m_durable;
    QTemporaryFile m_file;
};

core::Status commitFailure(const QString &error, const QString &path)
{
    return raise(kFileAccessError, error + QStringLiteral(" (") + path + QLatin1Char(')'));
}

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
    for (uchar *p = data, *end = data + length; p < end; p += 8) {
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
            return core::Status::failure(QStringLiteral("Cancelled"));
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

core::Status decryptImageFile(const BlowfishState &state,
                              ZeroTableFallback fallback,
                              const QString &source,
                              const QString &target,
                              const ProgressCallback &progress)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        return fileFailure(in, source);
    }
    const qint64 total = in.size();
    if (!isWellFormedImage(total)) {
        return sizeDescriptorFailure();
    }
    uchar head[16];
    if (const core::Status read = readExactly(in, source, head, sizeof head); !read) {
        return read;
    }
    qint64 n = 0;
    const BlowfishState *chosen = pickState(state, fallback, head, total, n);
    if (chosen == nullptr) {
        return sizeDescriptorFailure();
    }
    if (!in.seek(0)) {
        return fileFailure(in, source);
    }
    const qint64 dataEnd = 12 + n;

    ReplacingFile out(target, true);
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
        if (const core::Status read = readExactly(in, source, chunk, length); !read) {
            return read;
        }
        cbcDecrypt(*chosen, chunk, length, cl, cr);
        const qint64 from = std::max<qint64>(pos, 12);
        const qint64 to = std::min(pos + length, dataEnd);
        if (to > from && !core::writeAll(out.device(), buffer.constData() + (from - pos), to - from)) {
            return fileFailure(out.device(), target);
        }
        tracker.blocksDone(pos, pos + length);
        pos += length;
        yieldToEventLoop();
    }
    in.close();
    if (QString error; !out.commit(error)) {
        return commitFailure(error, target);
    }
    tracker.finish();
    return {};
}

} // namespace archive
