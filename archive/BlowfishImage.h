#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

#include "archive/modHEX.h"
#include "core/Result.h"

/// The engine behind modHEX and clsBlowfish: builds and reads ".bf" images in memory or streamed
/// between files, in chunks, yielding to the event loop after each chunk.
namespace archive
{

/// Receives the progress values of an image walk (see ImageProgress).
using ProgressCallback = std::function<void(qint32 percent)>;

/// Bytes enciphered between two yields to the event loop; a multiple of the block size.
inline constexpr qint64 kImageChunkBytes = 1024 * 1024;
/// Largest data the signed 32-bit length field can describe.
inline constexpr qint64 kMaxImageData = 2147483647;

/// Length of the image of n data bytes: n + 12 rounded up to a multiple of 8.
constexpr qint64 imageSize(qint64 n)
{
    return (n + 12 + 7) / 8 * 8;
}

/// True when the length field n fits an image of T bytes (0 to 7 bytes of padding).
constexpr bool passesLengthCheck(qint64 n, qint64 T)
{
    return n >= 0 && T - 19 <= n && n <= T - 12;
}

/// Whether a decryption that fails the length check with the keyed tables tries all-zero tables.
enum class ZeroTableFallback
{
    No,
    Yes,
};

/// CBC over whole blocks in place; the chaining words carry over between calls.
void cbcEncrypt(const modHEX::BlowfishState &state, uchar *data, qint64 length, quint32 &cl, quint32 &cr);
void cbcDecrypt(const modHEX::BlowfishState &state, uchar *data, qint64 length, quint32 &cl, quint32 &cr);

/// Turns the data in bytes into its image, in place.
core::Status encryptImage(const modHEX::BlowfishState &state, QByteArray &bytes, const ProgressCallback &progress = {});
/// Turns an image back into its data, in place; bytes stay as they were on failure.
core::Status decryptImage(const modHEX::BlowfishState &state,
                          ZeroTableFallback fallback,
                          QByteArray &bytes,
                          const ProgressCallback &progress = {});

/// Streams the image of source into a temporary file beside target and renames it over target
/// once complete. Nothing is read into memory beyond one chunk. cancelled, asked after every
/// chunk, stops it ("Cancelled") and leaves target as it was.
core::Status encryptImageFile(const modHEX::BlowfishState &state,
                              const QString &source,
                              const QString &target,
                              const ProgressCallback &progress = {},
                              const std::function<bool()> &cancelled = {});
/// Streams the data held in the image in source to target in the same way. CBC decryption of a
/// block needs only the cipher block before it, so the image is deciphered in pieces of
/// kImageChunkBytes on `threads` workers (0: one per processor the process may run on), a piece
/// per worker and kDecryptPiecesAhead more in flight, and written in order; an image of one piece,
/// or a single worker, is deciphered on the calling thread. Every piece is read from one open
/// file (only a regular file is taken); one that ends early or fails to read fails the call.
/// progress and cancelled are called on the calling thread only, cancelled after every piece and
/// while pieces are awaited; true stops it ("Cancelled") and leaves target as it was.
core::Status decryptImageFile(const modHEX::BlowfishState &state,
                              ZeroTableFallback fallback,
                              const QString &source,
                              const QString &target,
                              modHEX::DecryptedFile kind,
                              const ProgressCallback &progress = {},
                              const std::function<bool()> &cancelled = {},
                              int threads = 0);

/// Pieces deciphered ahead of the writer beyond one per worker, so no worker waits for the next.
inline constexpr int kDecryptPiecesAhead = 2;
/// The workers a decryption with `threads` 0 uses: the processors the process may run on.
int decryptWorkers();

} // namespace archive
