#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include "core/Result.h"

/// Base64 of a short text, for the AUTH LOGIN answers.
namespace modGeneral
{

/// The Base64 (RFC 2045) of the bytes. A positive lineLength puts CR LF after every lineLength
/// characters as long as at least two more characters follow; 0 gives one line.
QByteArray Base64Encode(const QByteArray &text, int lineLength = 0);

} // namespace modGeneral

/// The attachment encoders of the mail client. Both keep their line layouts exactly, since mail
/// readers and the uudecode tools of the recipients take them apart again:
///  - Base64: lines of 68 characters (51 bytes); the last line also carries the final partial
///    group, so it may hold up to 72; every line ends with CR LF; an empty file gives "".
///  - uuencode: "begin 664 <name>", lines of 45 bytes (61 characters, spaces written as "`"), a
///    single "`" line and "end", each ending with CR LF.
///
/// The encoders work in pieces, so an attachment of any size is sent without ever being held in
/// memory whole.
namespace modUUEncode
{

/// Encodes a stream of bytes into the Base64 lines above, piece by piece.
class Base64LineEncoder final
{
public:
    /// Appends the encoding of the next bytes to out. Pass last = true with the final piece (it
    /// may be empty).
    void encode(const char *data, qsizetype size, bool last, QByteArray &out);

private:
    unsigned char m_carry[3] = {};
    int m_carryCount = 0;
    int m_lineLength = 0;
    bool m_anyOutput = false;
};

/// Encodes a stream of bytes into uuencoded data lines, piece by piece (without the "begin" and
/// "end" lines, see uuBegin() and uuEnd()).
class UULineEncoder final
{
public:
    void encode(const char *data, qsizetype size, bool last, QByteArray &out);

private:
    QByteArray m_carry; ///< fewer than 45 bytes waiting for the rest of their line
};

/// "begin 664 " and the name, CR LF. The message that carries it is declared US-ASCII, so the
/// name goes in an ASCII form: accents are dropped and every other character outside printable
/// ASCII becomes "_" ("Grüße.zip" gives "Gru_e.zip"), so the name cannot end the line early either.
QByteArray uuBegin(const QString &fileName);
/// The closing "`" line and "end", each with CR LF.
QByteArray uuEnd();

enum class FileEncoding
{
    Base64,
    UUEncode,
};

/// Reads a file and hands out its encoded text in pieces. The uuencoded form includes its
/// "begin" and "end" lines.
class FileEncoder final
{
public:
    /// name: the one the uuencoded "begin" line gives ("": the file's own).
    FileEncoder(const QString &path, FileEncoding encoding, const QString &name = QString());

    /// Opens the file; fails with a reason naming the file.
    core::Status open();
    /// The next piece of encoded text, from about chunkBytes of the file. An empty piece with
    /// atEnd() means the file is done. A read failure is a failure, never a short text.
    core::Result<QByteArray> next(qint64 chunkBytes = 192 * 1024);
    bool atEnd() const { return m_done; }

private:
    QString m_path;
    QString m_name;
    FileEncoding m_encoding;
    QFile m_file;
    Base64LineEncoder m_base64;
    UULineEncoder m_uu;
    bool m_started = false;
    bool m_done = false;
};

/// The whole Base64 text of a file ("" for an empty file).
core::Result<QByteArray> Base64EncodeFile(const QString &path);
/// The whole uuencoded block of a file, from "begin 664" to "end". The name in the "begin" line is
/// the file's own name.
core::Result<QByteArray> UUEncodeFile(const QString &path);

} // namespace modUUEncode
