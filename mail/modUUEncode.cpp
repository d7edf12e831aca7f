/*
 * Encodes data as Base64 or uuencoded text piece by piece, so a file need not be held in memory
 * whole. After a successful open(), each FileEncoder::next() reads a chunk and hands it to a line
 * encoder, which keeps the bytes that do not yet fill a group or line for the following call. The
 * line breaks therefore do not depend on the chunk size. The call marked last flushes the rest.
 * Base64Encode stands apart and wraps a text already in memory.
 */
#include "mail/modUUEncode.h"

#include <QFileInfo>

namespace
{

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A multiple of three, so only the final line can hold a partial group; a full line carries 60
// characters of data.
constexpr int kUULineBytes = 45;

inline char b64(unsigned v)
{
    return kAlphabet[v & 63];
}

// The four characters of one full group of three bytes.
inline void putGroup(char *out, unsigned char b0, unsigned char b1, unsigned char b2)
{
    // Example: "Man" is 77, 97, 110, which splits into 19, 22, 5, 46 and gives "TWFu".
    out[0] = b64(b0 >> 2);
    out[1] = b64(((b0 & 3) << 4) | (b1 >> 4));
    out[2] = b64(((b1 & 15) << 2) | (b2 >> 6));
    out[3] = b64(b2 & 63);
}

// The final one or two bytes with their "=" padding; the fill bits are zero.
void putTail(QByteArray &out, const unsigned char *tail, int count)
{
    // count must be 1 or 2: "M" gives "TQ==" and "Ma" gives "TWE=".
    char chars[4] = {b64(tail[0] >> 2), '=', '=', '='};
    if (count == 1) {
        chars[1] = b64((tail[0] & 3) << 4);
    } else {
        chars[1] = b64(((tail[0] & 3) << 4) | (tail[1] >> 4));
        chars[2] = b64((tail[1] & 15) << 2);
    }
    out.append(chars, 4);
}

inline char uuChar(unsigned v)
{
    // A value of 0 would be a blank, which mail gateways strip from line ends.
    return v == 0 ? '`' : static_cast<char>(v + 32);
}

// count runs from 1 to 45. The leading length character tells a decoder which bytes are real, so
// the blanks filling the last group do no harm: the single byte "A" gives "!02`@".
void uuLine(QByteArray &out, const unsigned char *data, int count)
{
    unsigned char padded[kUULineBytes];
    std::fill(std::begin(padded), std::end(padded), static_cast<unsigned char>(' '));
    std::copy(data, data + count, padded);
    out.append(uuChar(static_cast<unsigned>(count)));
    for (int i = 0; i < count; i += 3) {
        const unsigned char b0 = padded[i];
        const unsigned char b1 = padded[i + 1];
        const unsigned char b2 = padded[i + 2];
        const char chars[4] = {uuChar(b0 >> 2),
                               uuChar(((b0 & 3) << 4) | (b1 >> 4)),
                               uuChar(((b1 & 15) << 2) | (b2 >> 6)),
                               uuChar(b2 & 63)};
        out.append(chars, 4);
    }
    out.append("\r\n", 2);
}

} // namespace

namespace modGeneral
{

// A single leftover character joins the line before it: with lineLength 3, "abc" gives "YWJj"
// unbroken. CR LF stands between lines, not after the last one.
QByteArray Base64Encode(const QByteArray &text, int lineLength)
{
    const QByteArray plain = text.toBase64();
    if (lineLength <= 0) {
        return plain;
    }
    QByteArray out;
    for (qsizetype at = 0; at < plain.size(); at += lineLength) {
        out += plain.mid(at, lineLength);
        if (plain.size() - (at + lineLength) >= 2) {
            out += "\r\n";
        } else {
            out += plain.mid(at + lineLength);
            break;
        }
    }
    return out;
}

} // namespace modGeneral

namespace modUUEncode
{

// One or two bytes short of a group wait in m_carry, since padding may stand only at the very end.
// m_lineLength also lives on between calls, so lines break at the same places however the data is
// cut.
void Base64LineEncoder::encode(const char *data, qsizetype size, bool last, QByteArray &out)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    qsizetype at = 0;
    // Room for every group and its line break, so the loop below never reallocates.
    out.reserve(out.size() + (size / 3 + 2) * 4 + (size / 51 + 2) * 2 + 8);

    // Seventeen groups are 68 characters from 51 bytes. So 52 bytes give one line of 72
    // characters, padded group included, while 54 bytes break before the 18th group.
    auto emitGroup = [&](unsigned char b0, unsigned char b1, unsigned char b2) {
        // A line is broken before the group that would follow its 17th, and only when another
        // group comes, so the last line takes the final partial group as well.
        if (m_lineLength > 64) {
            out.append("\r\n", 2);
            m_lineLength = 0;
        }
        char chars[4];
        putGroup(chars, b0, b1, b2);
        out.append(chars, 4);
        m_lineLength += 4;
        m_anyOutput = true;
    };

    // Older bytes go first to keep the order. A tiny chunk can leave the group still unfilled,
    // which then waits for the next call.
    while (m_carryCount > 0 && m_carryCount < 3 && at < size) {
        m_carry[m_carryCount++] = bytes[at++];
    }
    if (m_carryCount == 3) {
        emitGroup(m_carry[0], m_carry[1], m_carry[2]);
        m_carryCount = 0;
    }
    while (size - at >= 3) {
        emitGroup(bytes[at], bytes[at + 1], bytes[at + 2]);
        at += 3;
    }
    while (at < size) {
        m_carry[m_carryCount++] = bytes[at++];
    }
    if (last) {
        if (m_carryCount > 0) {
            putTail(out, m_carry, m_carryCount);
            m_anyOutput = true;
            m_carryCount = 0;
        }
        // Empty input yields no text at all, not even a line break.
        if (m_anyOutput) {
            out.append("\r\n", 2);
        }
    }
}

void UULineEncoder::encode(const char *data, qsizetype size, bool last, QByteArray &out)
{
    qsizetype at = 0;
    out.reserve(out.size() + (size / kUULineBytes + 2) * 63);
    if (!m_carry.isEmpty()) {
        // Example: with 40 bytes carried and 100 new ones, 5 complete the first line, 90 make two
        // more and 5 are carried on.
        const qsizetype take = std::min<qsizetype>(kUULineBytes - m_carry.size(), size);
        m_carry.append(data, take);
        at = take;
        if (m_carry.size() == kUULineBytes) {
            uuLine(out, reinterpret_cast<const unsigned char *>(m_carry.constData()), kUULineBytes);
            m_carry.clear();
        }
    }
    while (size - at >= kUULineBytes) {
        uuLine(out, reinterpret_cast<const unsigned char *>(data + at), kUULineBytes);
        at += kUULineBytes;
    }
    if (at < size) {
        m_carry.append(data + at, size - at);
    }
    if (last && !m_carry.isEmpty()) {
        uuLine(out, reinterpret_cast<const unsigned char *>(m_carry.constData()), static_cast<int>(m_carry.size()));
        m_carry.clear();
    }
}

QByteArray uuBegin(const QString &fileName)
{
    QByteArray name;
    // The decomposition splits an accented letter so that its base letter survives: "Café ß.txt"
    // becomes "Cafe _.txt".
    for (const QChar c : fileName.normalized(QString::NormalizationForm_KD)) {
        if (c.category() == QChar::Mark_NonSpacing) {
            continue; // the accent of a decomposed letter
        }
        if (c.isLowSurrogate()) {
            continue; // the high half already stood for the character
        }
        const char16_t u = c.unicode();
        name += u >= 32 && u < 127 ? static_cast<char>(u) : '_';
    }
    return "begin 664 " + name + "\r\n";
}

// The lone backtick is a line of length 0 as uuChar() writes it, which closes the data.
QByteArray uuEnd()
{
    return QByteArrayLiteral("`\r\nend\r\n");
}

FileEncoder::FileEncoder(const QString &path, FileEncoding encoding, const QString &name)
    : m_path(path)
    , m_name(name.isEmpty() ? QFileInfo(path).fileName() : name)
    , m_encoding(encoding)
    , m_file(path)
{}

core::Status FileEncoder::open()
{
    if (!m_file.open(QIODevice::ReadOnly)) {
        return core::Status::failure(
            QStringLiteral("The attachment %1 cannot be read: %2").arg(m_path, m_file.errorString()));
    }
    return {};
}

// A piece can be empty before the end, when a small chunk only fills the carry, so callers go by
// atEnd(). chunkBytes must be above zero, as a read of 0 bytes counts as the end.
core::Result<QByteArray> FileEncoder::next(qint64 chunkBytes)
{
    QByteArray out;
    if (m_done) {
        return out;
    }
    if (!m_started && m_encoding == FileEncoding::UUEncode) {
        out = uuBegin(m_name);
    }
    m_started = true;
    QByteArray buffer(chunkBytes, Qt::Uninitialized);
    const qint64 got = m_file.read(buffer.data(), chunkBytes);
    if (got < 0) {
        return core::Result<QByteArray>::failure(
            QStringLiteral("The attachment %1 cannot be read: %2").arg(m_path, m_file.errorString()));
    }
    // When the end shows only as a read of 0 bytes, the encoder still has to run once more to
    // flush what it carries.
    const bool last = m_file.atEnd() || got == 0;
    if (m_encoding == FileEncoding::Base64) {
        m_base64.encode(buffer.constData(), got, last, out);
    } else {
        m_uu.encode(buffer.constData(), got, last, out);
        if (last) {
            out += uuEnd();
        }
    }
    if (last) {
        m_file.close();
        m_done = true;
    }
    return out;
}

namespace
{

// A read failure midway drops the text gathered so far and returns the failure alone.
core::Result<QByteArray> encodeWhole(const QString &path, FileEncoding encoding)
{
    FileEncoder encoder(path, encoding);
    if (const core::Status opened = encoder.open(); !opened) {
        return core::Result<QByteArray>::failure(opened.error());
    }
    QByteArray text;
    while (!encoder.atEnd()) {
        const core::Result<QByteArray> piece = encoder.next();
        if (!piece) {
            return piece;
        }
        text += *piece;
    }
    return text;
}

} // namespace

core::Result<QByteArray> Base64EncodeFile(const QString &path)
{
    return encodeWhole(path, FileEncoding::Base64);
}

core::Result<QByteArray> UUEncodeFile(const QString &path)
{
    return encodeWhole(path, FileEncoding::UUEncode);
}

} // namespace modUUEncode
