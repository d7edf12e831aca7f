/*
 * Turns a received message back into named blocks of bytes. One path scans plain text for
 * uuencoded blocks and passes their data lines to uudecode(); the other cuts a MIME message at its
 * boundary and decodes the Base64 body of each attachment part. Both list the attachments in
 * message order and keep nothing between calls.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

/// Takes received mail apart the way a recipient's mail reader does, so tests compare the
/// attachments' bytes with the files that were sent.
namespace maildecode
{

struct Attachment
{
    QString name;
    QByteArray bytes;
};

/// The bytes of uuencoded data lines (without their line ends).
inline QByteArray uudecode(const QList<QByteArray> &lines)
{
    QByteArray decoded;
    for (const QByteArray &line : lines) {
        // The first character gives the line's byte count: "M" is 77, so 77 - 32 = 45, and "`" is
        // 96, so (96 - 32) & 63 = 0. The line must not be empty.
        const int count = (line.at(0) - 32) & 63;
        QByteArray chunk;
        for (qsizetype at = 1; at + 3 < line.size(); at += 4) {
            int v[4];
            for (int k = 0; k < 4; ++k) {
                v[k] = (line.at(at + k) - 32) & 63;
            }
            chunk += static_cast<char>((v[0] << 2) | (v[1] >> 4));
            chunk += static_cast<char>(((v[1] & 15) << 4) | (v[2] >> 2));
            chunk += static_cast<char>(((v[2] & 3) << 6) | v[3]);
        }
        // Groups decode to three bytes each, so the padding of the last one is cut here: a line
        // for one byte has one group and keeps 1 of 3.
        decoded += chunk.left(count);
    }
    return decoded;
}

/// The uuencoded blocks of a plain-text message.
inline QList<Attachment> uuAttachments(const QByteArray &content)
{
    QList<Attachment> found;
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).startsWith("begin 664 ")) {
            continue;
        }
        Attachment a;
        // "begin 664 " is 10 characters long, and chopped(1) drops the CR that splitting at LF
        // leaves.
        a.name = QString::fromUtf8(lines.at(i).mid(10).chopped(1));
        QList<QByteArray> data;
        // Moves the outer index along, so data lines are not searched for another "begin".
        for (++i; i < lines.size() && lines.at(i) != "`\r"; ++i) {
            data << lines.at(i).chopped(1);
        }
        a.bytes = uudecode(data);
        found << a;
    }
    return found;
}

/// The Base64 attachments of a MIME message with the boundary "QOVANT".
inline QList<Attachment> mimeAttachments(const QByteArray &content)
{
    QList<Attachment> found;
    static const QRegularExpression plain(QStringLiteral("filename=\"([^\"]*)\""));
    static const QRegularExpression extended(QStringLiteral("filename\\*=UTF-8''(\\S*)"));
    QList<QByteArray> parts;
    for (qsizetype at = 0; at >= 0;) {
        // The boundary is 8 characters long, hence next + 8. After the last one, the rest becomes
        // a final part, which is skipped below for want of a blank line or an attachment header.
        const qsizetype next = content.indexOf("--QOVANT", at);
        parts << content.mid(at, next < 0 ? -1 : next - at);
        at = next < 0 ? -1 : next + 8;
    }
    for (const QByteArray &part : parts) {
        const qsizetype headerEnd = part.indexOf("\r\n\r\n");
        if (headerEnd < 0 || !part.left(headerEnd).contains("Content-Disposition: attachment;")) {
            continue;
        }
        const QString header = QString::fromUtf8(part.left(headerEnd));
        Attachment a;
        if (const auto m = plain.match(header); m.hasMatch()) {
            a.name = m.captured(1);
        } else if (const auto e = extended.match(header); e.hasMatch()) {
            a.name = QUrl::fromPercentEncoding(e.captured(1).toLatin1());
        }
        QByteArray body = part.mid(headerEnd + 4);
        body.replace("\r\n", "");
        a.bytes = QByteArray::fromBase64(body);
        found << a;
    }
    return found;
}

} // namespace maildecode
