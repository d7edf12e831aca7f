#pragma once

#include <array>
#include <functional>

#include <QByteArray>
#include <QString>

#include "core/Result.h"
#include "core/modErrHandler.h"

/// The ".bf" cipher: Blowfish in CBC mode from a zero block over an image of two random words,
/// the little-endian data length, the data and zero padding to whole 8-byte blocks. Block halves
/// are big-endian, as in every other Blowfish implementation, so the body of a ".bf" file is
/// plain BF-CBC with a zero IV.
///
/// None of these procedures reports to the error library itself: a failure is raised as the
/// current error (modErrHandler::Err()) and returned, and the caller's handler reports it.
namespace modHEX
{

/// Error number of every cipher failure (the base number of component-defined errors).
constexpr qint32 kBlowfishErrorNumber = modErrHandler::kObjectErrorBase;
/// Wrong password, or a damaged or foreign file.
inline constexpr char kSizeDescriptorError[] = "Incorrect size descriptor in Blowfish decryption";
/// Data that the image's signed 32-bit length field cannot describe.
inline constexpr char kTooLargeError[] =
    "The data is too large for Blowfish encryption (the limit is 2147483647 bytes)";

/// One P-array and four S-boxes. A state belongs to the call or object that built it.
struct BlowfishState
{
    std::array<quint32, 18> P{};
    std::array<std::array<quint32, 256>, 4> S{};

    /// The published Blowfish initial tables (the hexadecimal fraction of pi).
    static const BlowfishState &initial();

    bool operator==(const BlowfishState &) const = default;
};

/// Fills the state with the initial tables and runs the Blowfish key schedule over the key bytes.
/// An empty key leaves the initial tables as they are; bytes after the 72nd have no effect.
void BlowfishSetKey(BlowfishState &State, const QByteArray &Key);
/// The same with the password's UTF-8 bytes as the key.
void BlowfishSetKey(BlowfishState &State, const QString &Password);

/// The round function F.
Q_ALWAYS_INLINE quint32 BlowfishRound(const BlowfishState &State, quint32 X)
{
    return ((State.S[0][X >> 24] + State.S[1][(X >> 16) & 0xFF]) ^ State.S[2][(X >> 8) & 0xFF]) + State.S[3][X & 0xFF];
}

/// Enciphers one block given as its two halves.
Q_ALWAYS_INLINE void BlowfishEncipher(const BlowfishState &State, quint32 &L, quint32 &R)
{
    // One half-round is x ^= P-word ^ F(y), with the P-word mixed in first. Written out round by
    // round, only the round function lies on the chain from one half-round to the next; in a loop
    // the compiler regroups the two XORs and the cipher runs about a tenth slower.
    const auto &P = State.P;
    const auto half = [&State](quint32 &x, quint32 y, quint32 p) {
        x ^= p;
        x ^= BlowfishRound(State, y);
    };
    quint32 l = L ^ P[0];
    quint32 r = R;
    half(r, l, P[1]);
    half(l, r, P[2]);
    half(r, l, P[3]);
    half(l, r, P[4]);
    half(r, l, P[5]);
    half(l, r, P[6]);
    half(r, l, P[7]);
    half(l, r, P[8]);
    half(r, l, P[9]);
    half(l, r, P[10]);
    half(r, l, P[11]);
    half(l, r, P[12]);
    half(r, l, P[13]);
    half(l, r, P[14]);
    half(r, l, P[15]);
    half(l, r, P[16]);
    L = r ^ P[17];
    R = l;
}

/// Deciphers one block given as its two halves.
Q_ALWAYS_INLINE void BlowfishDecipher(const BlowfishState &State, quint32 &L, quint32 &R)
{
    const auto &P = State.P;
    const auto half = [&State](quint32 &x, quint32 y, quint32 p) {
        x ^= p;
        x ^= BlowfishRound(State, y);
    };
    quint32 r = L ^ P[17];
    quint32 l = R;
    half(l, r, P[16]);
    half(r, l, P[15]);
    half(l, r, P[14]);
    half(r, l, P[13]);
    half(l, r, P[12]);
    half(r, l, P[11]);
    half(l, r, P[10]);
    half(r, l, P[9]);
    half(l, r, P[8]);
    half(r, l, P[7]);
    half(l, r, P[6]);
    half(r, l, P[5]);
    half(l, r, P[4]);
    half(r, l, P[3]);
    half(l, r, P[2]);
    half(r, l, P[1]);
    L = l ^ P[0];
    R = r;
}

/// Turns the data in Bytes into its enciphered image, in place.
core::Status BlowfishEncryptBytes(QByteArray &Bytes, const QString &Password);
/// Turns an enciphered image back into its data, in place. An image that fails the length check
/// with the password is tried once more with all-zero tables; when both fail Bytes is unchanged.
core::Status BlowfishDecryptBytes(QByteArray &Bytes, const QString &Password);

/// Replaces TargetPath by the encrypted image of SourcePath. A missing source does nothing and is
/// no failure. The image is written to a new owner-only file beside the target and renamed over
/// it only when complete, so a failure leaves an existing target as it was, and a link at the
/// target's name is replaced itself, never written through; SourcePath may equal TargetPath.
/// progress, when given, receives how far the image is, in percent. cancelled, when given, is
/// asked after every chunk: true stops the pass ("Cancelled"), the target stays as it was.
core::Status BlowfishEncryptFile(const QString &SourcePath,
                                 const QString &TargetPath,
                                 const QString &Password,
                                 const std::function<void(qint32 percent)> &progress = {},
                                 const std::function<bool()> &cancelled = {});
/// What a decrypted file is for, which decides whether it must be on the disk before it takes its
/// name.
enum class DecryptedFile
{
    /// The user's file, or one that will be renamed into the user's place: synced to the disk
    /// first, so after a crash its name holds the whole new file or the old one.
    Durable,
    /// A working copy that is only read and then deleted (a decrypted archive being unpacked):
    /// a crash loses nothing that a sync would have saved.
    Scratch,
};

/// Replaces TargetPath by the data held in the image in SourcePath, with the same guarantees. The
/// image is read in pieces on several threads and written in order; a source that ends early or
/// cannot be read fails the whole call, never giving a shorter file. progress and cancelled are
/// called on the calling thread only; cancelled is asked after every piece and at least every few
/// tens of milliseconds while pieces are awaited: true stops it ("Cancelled") within one piece,
/// the target stays as it was and no output is left.
core::Status BlowfishDecryptFile(const QString &SourcePath,
                                 const QString &TargetPath,
                                 const QString &Password,
                                 DecryptedFile Kind = DecryptedFile::Durable,
                                 const std::function<void(qint32 percent)> &progress = {},
                                 const std::function<bool()> &cancelled = {});

} // namespace modHEX
