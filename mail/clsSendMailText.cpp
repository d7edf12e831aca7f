// The message text of clsSendMail and its own encoders.

#include <algorithm>
#include <cmath>

#include <QDate>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>

#include "core/Clock.h"
#include "core/Wait.h"
#include "mail/MailMessage.h"
#include "mail/clsSendMail.h"
#include "mail/clsSendMailTexts.h"
#include "mail/modMXQuery.h"

using namespace sendmail;

namespace
{

constexpr int kLineLimit = 998;
// The longest word a header carries as it is: on a line of its own after the longest header name
// it stays within kLineLimit.
constexpr int kLongestPlainWord = 900;
// A full 76-character line holds 57 bytes, and 200 x 57 = 11400. SendFile encodes each chunk on
// its own, so a size that is no multiple of 57 would put short lines or padding in mid-file.
constexpr int kBase64Chunk = 11400; // 200 lines of 76 characters
// 45 bytes make 60 characters behind one length character. Keep it a multiple of 3, so that just a
// file's last line is padded, and at most 63, or UUEncodeLine returns nothing.
constexpr int kUUPiece = 45;
constexpr qint64 kPendingLimit = 4095;

// Maps six bits (0 to 63) to a printable character: 1 gives '!', 63 gives '_'. Zero would give a
// space, which can get lost at a line's end.
char uuChar(int value)
{
    return value == 0 ? '`' : char(value + 32);
}

// The body's lines, whatever ends them: CR LF, or a CR or LF alone. SMTP knows only CR LF, and
// servers refuse a bare CR or LF or pass it on as part of the line, so every end counts.
QStringList bodyLines(const QString &text)
{
    // A line end at the close of the text leaves an empty last entry, so PrepareBody's join
    // restores it: a CR LF b LF gives a, b and an empty string.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            continue;
        }
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            ++i;
        }
        start = i + 1;
    }
    lines << text.mid(start);
    return lines;
}

/// A leading dot would end the DATA early, so every line that begins with one gets a second. A
/// line begins after LF only: the text has CR LF line ends by then, and a dot after a CR that
/// is no line end would stay doubled at the recipient.
QByteArray stuffDots(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + 8);
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && c == '.') {
            out.append('.');
        }
        out.append(c);
        lineStart = c == '\n';
    }
    return out;
}

// Writes the days since 30 December 1899 and the part of the day in hundred-millionths as eight
// hex digits each: noon on 1 January 2000 is 36526 and 50000000, so the text ends in
// 00008EAE.02FAF080. Base64 has no underscore, so no line of an encoded file can match it.
QString boundary(const QDateTime &now)
{
    const qint64 day = QDate(1899, 12, 30).daysTo(now.date());
    const qint64 fraction = std::llround(double(now.time().msecsSinceStartOfDay()) / 86400000.0 * 100000000.0);
    return QStringLiteral("----_=_NextPart_000_")
           + QString::number(day, 16).toUpper().rightJustified(8, QLatin1Char('0')) + QLatin1Char('.')
           + QString::number(fraction, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

} // namespace

// ---- Encoders ----

QByteArray clsSendMail::Base64EncodeBytes(const QByteArray &bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 38 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        out += encoded.mid(i, 76) + "\r\n";
    }
    return out;
}

QString clsSendMail::Base64EncodeText(const QString &text)
{
    return text.isEmpty() ? QString() : QString::fromLatin1(Base64EncodeBytes(text.toLatin1()));
}

// Writes the length character, then four characters for three bytes: "Cat" becomes #0V%T. A last
// group of one or two bytes is filled up with = signs, so "C" becomes !0P==, and the length
// character tells how many bytes count.
QByteArray clsSendMail::UUEncodeLine(const QByteArray &piece)
{
    if (piece.size() > 63) {
        return QByteArray();
    }
    QByteArray out(1, uuChar(int(piece.size())));
    for (qsizetype i = 0; i < piece.size(); i += 3) {
        const qsizetype n = qMin<qsizetype>(3, piece.size() - i);
        const quint8 a = quint8(piece[i]);
        const quint8 b = n > 1 ? quint8(piece[i + 1]) : 0;
        const quint8 c = n > 2 ? quint8(piece[i + 2]) : 0;
        out.append(uuChar(a >> 2));
        out.append(uuChar(((a & 0x03) << 4) | (b >> 4)));
        if (n == 1) {
            out.append("==");
            break;
        }
        out.append(uuChar(((b & 0x0F) << 2) | (c >> 6)));
        if (n == 2) {
            out.append('=');
            break;
        }
        out.append(uuChar(c & 0x3F));
    }
    return out;
}

// Returns the text as it is, in quotes if asked, unless it holds a byte above 126 or a word that
// is too long; then it returns encoded words. Those go out without the quotes, because mail
// readers do not decode them inside a quoted string.
QString clsSendMail::EncodeHeaderText(const QString &text, bool quote)
{
    const QByteArray bytes = text.toLatin1();
    const bool high = std::any_of(bytes.begin(), bytes.end(), [](char c) {
        return quint8(c) > 126;
    });
    // Folding breaks a header only at blanks: a word too long for a line of its own goes out
    // as encoded words, which can be cut anywhere.
    qsizetype word = 0;
    bool longWord = false;
    for (const char c : bytes) {
        word = c == ' ' || c == '\t' ? 0 : word + 1;
        longWord = longWord || word > kLongestPlainWord;
    }
    if (!high && !longWord) {
        return quote ? QLatin1Char('"') + text + QLatin1Char('"') : text;
    }
    QStringList words;
    // 42 bytes give 56 base64 characters, and 17 for the frame make 73, within the 75 that RFC
    // 2047 allows. As 42 is a multiple of 3, just the last word can hold padding.
    for (qsizetype i = 0; i < bytes.size(); i += 42) {
        words << QStringLiteral("=?ISO-8859-1?B?") + QString::fromLatin1(bytes.mid(i, 42).toBase64())
                     + QStringLiteral("?=");
    }
    // The tab makes the next line a continuation of the header. Readers drop the space between two
    // encoded words, so the text comes back without gaps.
    return words.join(QStringLiteral("\r\n\t"));
}

QString clsSendMail::TimeZoneText(int offsetSeconds)
{
    return MailMessage::TimeZoneText(offsetSeconds);
}

QString clsSendMail::DateHeaderText(const QDateTime &local)
{
    return MailMessage::DateHeaderValue(local);
}

// ---- Body ----

QString clsSendMail::PrepareBody(const QString &text)
{
    if (text.isEmpty()) {
        return text;
    }
    const QString crlf = QStringLiteral("\r\n");
    QStringList out;
    for (QString rest : bodyLines(text)) {
        QStringList pieces;
        while (rest.size() > kLineLimit) {
            // The cut falls behind the last blank within the limit, which stays at the end of its
            // piece, or at the limit if there is no blank: 2000 characters without one become 998,
            // 998 and 4. A cut is at least 1, so the loop moves on.
            const qsizetype blank = rest.left(kLineLimit).lastIndexOf(QLatin1Char(' '));
            const qsizetype cut = blank >= 0 ? blank + 1 : kLineLimit;
            pieces << rest.left(cut);
            rest = rest.mid(cut);
        }
        pieces << rest;
        out << pieces.join(crlf);
    }
    return out.join(crlf);
}

// Turns references to attached files in the HTML body's tags into cid: links and marks those files
// in m_embedded, which needs an entry for each name. sendMessageText reads the marks and the
// changed body, so this has to run first. Returns true if a reference was changed.
bool clsSendMail::LinkEmbeddedFiles()
{
    bool linked = false;
    if (!m_asHtml || m_attachments.isEmpty()) {
        return false;
    }
    for (int i = 0; i < m_attachmentNames.size(); ++i) {
        const QString &name = m_attachmentNames[i];
        // An empty name is found at any position without moving on, so the loop below would not
        // end.
        if (name.isEmpty()) {
            continue;
        }
        qsizetype from = 0;
        qsizetype found;
        while ((found = m_body.indexOf(name, from, Qt::CaseInsensitive)) >= 0) {
            from = found + name.size();
            // The nearest < before the match must have its > behind the whole name, so file names
            // in the visible text stay as they are.
            const qsizetype open = m_body.lastIndexOf(QLatin1Char('<'), found);
            const qsizetype close = open >= 0 ? m_body.indexOf(QLatin1Char('>'), open) : -1;
            if (open < 0 || close < found + name.size()) {
                continue; // outside a tag
            }
            const qsizetype equals = m_body.lastIndexOf(QLatin1Char('='), found);
            if (equals < 0) {
                continue; // no attribute to point at
            }
            qsizetype start = equals + 1;
            // A path before the name is replaced too: src="images/logo.gif" becomes
            // src="cid:logo.gif", with the quotes kept.
            if (m_body.indexOf(QLatin1Char('"'), start) >= 0 && m_body.indexOf(QLatin1Char('"'), start) < found) {
                start = m_body.indexOf(QLatin1Char('"'), start) + 1;
            }
            const QString reference = QStringLiteral("cid:") + name;
            m_body.replace(start, found + name.size() - start, reference);
            // The new reference contains the name, so a search from any earlier point would find
            // it again and again.
            from = start + reference.size();
            m_embedded[i] = true;
            linked = true;
        }
    }
    return linked;
}

// ---- Header values ----

QString clsSendMail::fromValue() const
{
    const QString name = m_fromDisplayName.trimmed();
    const QString word = name.isEmpty() ? QLatin1Char('"') + m_from + QLatin1Char('"') : EncodeHeaderText(name, true);
    return word + QStringLiteral(" <") + m_from + QLatin1Char('>');
}

QString clsSendMail::recipientWord(const QString &address, const QString &displayName) const
{
    const QString word = displayName.isEmpty() ? QLatin1Char('"') + address.trimmed() + QLatin1Char('"')
                                               : EncodeHeaderText(displayName, true);
    return word + QStringLiteral(" <") + address + QLatin1Char('>');
}

QString clsSendMail::MessageIdValue() const
{
    // The lookup may wait, and it gives an empty name for an IPv6 address or one without a name.
    // The name the socket was connected to then serves instead, so the socket has to be connected
    // here.
    QString host = modMXQuery::GetHostNameByIP(m_socket->localAddress().toString());
    if (host.isEmpty()) {
        host = m_socket->peerName();
    }
    return MailMessage::MessageIdValue(host, core::Clock::instance().now());
}

// ---- Sending ----

void clsSendMail::sendDataLine(const QString &line)
{
    write(stuffDots(line.toLatin1()) + "\r\n");
}

// A header line goes out folded, so no line of it is longer than a server takes.
void clsSendMail::sendHeaderLine(const QString &line)
{
    // Folding comes first because it can start new lines, and stuffDots has to see those as well.
    write(stuffDots(MailMessage::FoldHeader(line.toLatin1())) + "\r\n");
}

// Holds the sender back until at most kPendingLimit bytes are unsent. A failure or a socket state
// other than 7 also ends the wait, so it does not run to its time limit then. On a timeout it has
// already called TimeoutError.
bool clsSendMail::waitForDrain()
{
    if (m_socket->bytesToWrite() <= kPendingLimit) {
        return true;
    }
    const core::WaitResult waited = core::waitUntil(
        [&] {
            return m_socket->bytesToWrite() <= kPendingLimit || flag(Flag::Failure) || socketState() != 7;
        },
        m_messageTimeout * 1000,
        {},
        10);
    if (waited == core::WaitResult::TimedOut) {
        TimeoutError();
        return false;
    }
    return !flag(Flag::Failure);
}

// Sends a file piece by piece, as base64 for mode 0 and as uuencoded lines otherwise; an empty
// file sends nothing and succeeds. File and socket errors are reported together at the end, while
// a failed wait returns at once without that report.
bool clsSendMail::SendFile(const QString &path, int mode)
{
    QFile file(path);
    QString error;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    }
    int lines = 0;
    while (error.isEmpty() && !file.atEnd()) {
        const QByteArray piece = file.read(mode == 0 ? kBase64Chunk : kUUPiece);
        if (piece.isEmpty() && file.error() != QFile::NoError) {
            error = file.errorString();
            break;
        }
        if (socketState() != 7) {
            error = QLatin1String(kErrSocketNotOpen);
            break;
        }
        // A full chunk becomes 200 lines of 78 bytes, 15600 in all and far over kPendingLimit, so
        // each chunk waits. Base64 has no dots to double.
        if (mode == 0) {
            write(Base64EncodeBytes(piece));
            if (!waitForDrain()) {
                return false;
            }
        } else {
            // A uuencoded line can begin with a dot: a last piece of 14 bytes has the length
            // character 14 + 32 = 46, which is one.
            write(stuffDots(UUEncodeLine(piece)) + "\r\n");
            // A full line takes 1 + 60 + 2 = 63 bytes, so 50 lines add 3150 between two waits.
            if (++lines % 50 == 0 && !waitForDrain()) {
                return false;
            }
        }
    }
    if (!error.isEmpty()) {
        AddError(error);
        ReportErrors();
        return false;
    }
    return true;
}

// Writes headers, body, attachments and the closing dot in that order. With m_encodeType 0 the
// files are MIME parts, otherwise uuencoded blocks behind the body. True means that the text was
// handed to the socket, not that the server accepted it; after false the closing dot has not been
// sent.
bool clsSendMail::sendMessageText()
{
    const bool mime = m_encodeType == 0;
    const bool multipart = mime && !m_attachments.isEmpty();
    const QString from = fromValue();
    const QString mark = boundary(core::Clock::instance().now());

    sendHeaderLine(QStringLiteral("Message-ID: <") + MessageIdValue() + QLatin1Char('>'));
    sendHeaderLine(QStringLiteral("From: ") + from);
    sendHeaderLine(QStringLiteral("To: ") + m_toText);
    if (!m_ccText.isEmpty()) {
        sendHeaderLine(QStringLiteral("Cc: ") + m_ccText);
    }
    sendHeaderLine(QStringLiteral("Subject: ") + EncodeHeaderText(m_subject, false));
    if (!m_replyTo.isEmpty()) {
        sendHeaderLine(QStringLiteral("Reply-to: <") + m_replyTo + QLatin1Char('>'));
    }
    sendHeaderLine(QStringLiteral("Date: ") + DateHeaderText(core::Clock::instance().now()));
    if (mime) {
        sendHeaderLine(QStringLiteral("MIME-Version: 1.0"));
        if (m_priority != 3) {
            sendHeaderLine(QStringLiteral("X-Priority: ") + QString::number(m_priority));
            sendHeaderLine(QStringLiteral("X-MSMail-Priority: ") + m_priorityText);
        }
        if (m_receipt) {
            sendHeaderLine(QStringLiteral("Disposition-Notification-To: ") + from);
        }
        // The empty line ends the message's own headers, and the first separator opens the part
        // with the body, which the Content-Type below then describes. Without attachments those
        // same lines belong to the message itself.
        if (multipart) {
            sendHeaderLine(m_related ? QStringLiteral("Content-Type: multipart/related;")
                                     : QStringLiteral("Content-Type: multipart/mixed;"));
            sendHeaderLine(QStringLiteral("\tboundary=\"") + mark + QLatin1Char('"'));
            sendDataLine(QString());
            sendDataLine(QStringLiteral("This is a multi-part message in MIME format."));
            sendDataLine(QString());
            sendDataLine(QStringLiteral("--") + mark);
        }
        sendHeaderLine(QStringLiteral("Content-Type: ")
                       + (m_asHtml ? QStringLiteral("text/html;") : QStringLiteral("text/plain;")));
        sendHeaderLine(QStringLiteral("\tcharset=\"iso-8859-1\""));
        sendHeaderLine(QStringLiteral("Content-Transfer-Encoding: ")
                       + (m_eightBit ? QStringLiteral("8bit") : QStringLiteral("7bit")));
        if (m_asHtml && !m_contentBase.isEmpty()) {
            sendHeaderLine(QStringLiteral("Content-Base: \"") + m_contentBase + QLatin1Char('"'));
        }
    }
    sendDataLine(QString());
    sendDataLine(m_body);

    if (!m_attachments.isEmpty()) {
        sendDataLine(QString());
        for (int i = 0; i < m_attachments.size(); ++i) {
            const QString &name = m_attachmentNames.value(i);
            emit Status((m_embedded.value(i) ? QStringLiteral("Sending Embedded File, ")
                                             : QStringLiteral("Sending Attachment, "))
                        + name + QStringLiteral("..."));
            if (!mime) {
                sendDataLine(QStringLiteral("begin 600 ") + name);
                if (!SendFile(m_attachments[i], 1)) {
                    return false;
                }
                sendDataLine(QStringLiteral("end"));
            } else {
                sendDataLine(QStringLiteral("--") + mark);
                sendHeaderLine(QStringLiteral("Content-Type: ")
                               + GetContentType(name, QStringLiteral("application/octet-stream")) + QLatin1Char(';'));
                sendHeaderLine(QStringLiteral("\tname=\"") + name + QLatin1Char('"'));
                sendHeaderLine(QStringLiteral("Content-Transfer-Encoding: base64"));
                sendHeaderLine(QStringLiteral("Content-Disposition: attachment;"));
                sendHeaderLine(QStringLiteral("\tfilename=\"") + name + QLatin1Char('"'));
                // The id has to equal what LinkEmbeddedFiles wrote behind cid:, or a reader cannot
                // match the link to this part.
                if (m_embedded.value(i) && m_related) {
                    sendHeaderLine(QStringLiteral("Content-ID: <") + name + QLatin1Char('>'));
                }
                sendDataLine(QString());
                if (!SendFile(m_attachments[i], 0)) {
                    return false;
                }
                sendDataLine(QString());
            }
            if (!waitForDrain()) {
                return false;
            }
        }
    }
    if (multipart) {
        sendDataLine(QStringLiteral("--") + mark + QStringLiteral("--"));
    }
    // Written directly, because sendDataLine would double the dot and the server would go on
    // waiting for the end. The line sent before ended in CR LF, so the dot stands alone on its
    // line.
    write(".\r\n");
    return true;
}
