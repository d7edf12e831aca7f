#pragma once

#include <QByteArray>
#include <QString>
#include <QtEndian>

/// Small routines the Blowfish cipher is built from, and the pair of coders the set-file store
/// applies to a set's text.
namespace modEncrypt
{

/// (A + B) modulo 2 to the 32nd.
constexpr quint32 AddUnsigned32(quint32 A, quint32 B)
{
    return A + B;
}

/// The big-endian word in Bytes[Offset] to Bytes[Offset + 3]; Offset + 4 must not pass the end.
inline quint32 ReadBlockWord(const QByteArray &Bytes, qsizetype Offset)
{
    return qFromBigEndian<quint32>(Bytes.constData() + Offset);
}

/// Stores Word big-endian into Bytes[Offset] to Bytes[Offset + 3]; Offset + 4 must not pass the end.
inline void WriteBlockWord(quint32 Word, QByteArray &Bytes, qsizetype Offset)
{
    qToBigEndian<quint32>(Word, Bytes.data() + Offset);
}

/// True when the path names a file whose length can be read; never fails.
bool FileIsPresent(const QString &Path);

// EncodeSetText and DecodeSetText of this module sit with the set-file store (core/SetStore.h),
// which is their only user.

} // namespace modEncrypt
