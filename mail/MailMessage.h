#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "mail/modUUEncode.h"

/// The text of the one kind of mail the program sends: a short fixed body, then the run's
/// archives (or the test file) as attachments, in a MIME multipart form with Base64 attachments
/// or a plain-text form with uuencoded attachments.
namespace MailMessage
{

/// The boundary of the MIME form; recipients' filters may look for it, so it stays fixed.
inline constexpr char kBoundary[] = "QOVANT";
inline constexpr char kTestAttachmentName[] = "attachment.txt";
inline constexpr char kEncodingUUEncode[] = "UUEncode";

/// The file name at the end of a path, split at the platform's separator ("/" on Linux; both
/// "\" and "/" on Windows). A path ending in a separator gives "".
QString GetFileNameFromPath(const QString &path);
/// The content type of a file name by its extension (everything after the first ".", further dots
/// removed, lower case): gif, gz, htm, html, jpg, tar, txt, zip; else "application/octet-stream".
QString GetMimeType(const QString &fileName);
/// Makes sure "attachment.txt" exists in the program folder's "tmp" folder and returns its path;
/// an existing file is left as it is. "" when it cannot be made.
QString CreateTestAttachment();

/// What the message is built from.
struct Inputs
{
    bool testMail = false;
    QString encoding;        ///< the "Encoding" setting as stored
    QString from;            ///< sender address
    QString to;              ///< recipient text
    QDateTime now;           ///< time written into the body and the Date header (local time)
    QStringList attachments; ///< full paths, empty entries skipped
    /// The name each attachment goes by, in the order of attachments; where there is none (or it
    /// is empty), GetFileNameFromPath of its path.
    QStringList attachmentNames;
    QString messageId;       ///< the Message-ID header's value without its angle brackets
};

/// The Date header's value in the form mail requires (RFC 5322), in English whatever the
/// desktop's language: "Mon, 14 Dec 2026 09:05:00 +0100" for a local time.
QString DateHeaderValue(const QDateTime &local);
/// "+hhmm" or "-hhmm" for an offset east of UTC in seconds.
QString TimeZoneText(int offsetSeconds);
/// A new Message-ID value, unique to this message: the UTC time to the millisecond, 20 random
/// letters and digits, "@" and the host (see MessageIdDomain).
QString MessageIdValue(const QString &host, const QDateTime &now);
/// The part of a sender address after its last "@", in its ASCII form, for a Message-ID;
/// "localhost" when the address has no usable domain.
QString MessageIdDomain(const QString &senderAddress);

/// The body text (no line break after its last line).
QString BodyText(const Inputs &in);
/// The signature lines of the body, by the number of dots in the web site.
QString Signature(const QString &product, const QString &company, const QString &website);

/// Whether the "Encoding" value selects the uuencoded form; every other value is sent as MIME.
bool UsesUUEncode(const QString &encoding);

/// The "Content-Disposition" line's value for an attachment name: filename="name" for printable
/// ASCII names without quotes or backslashes, otherwise the RFC 2231 form filename*=UTF-8''...
QByteArray DispositionValue(const QString &fileName);
/// A text written as a quoted string of a header: quotes and backslashes escaped, control
/// characters dropped.
QByteArray QuotedHeaderText(const QString &text);

/// The longest address a mail command takes: a path holds at most 256 octets with its angle
/// brackets (RFC 5321), so MAIL FROM and RCPT TO lines stay far below the command limit.
inline constexpr int kMaxAddressOctets = 254;

/// The addresses of a recipient text as typed: split at "," and ";", each trimmed, empty ones
/// left out. Each gets a RCPT TO of its own and an entry of the To header.
QStringList RecipientAddresses(const QString &text);
/// Why a recipient text cannot be sent ("" when it can): it names no address, or an address
/// longer than kMaxAddressOctets.
QString RecipientProblem(const QString &text);
/// Why a sender address cannot be sent ("" when it can): longer than kMaxAddressOctets.
QString SenderProblem(const QString &address);

/// A header line (without its CR LF) folded at blanks so that each line keeps to 78 octets
/// where a blank allows it (RFC 5322): CR LF goes in before a blank, which stays at the start
/// of the next line, so the header reads the same unfolded. A fold is never made before the
/// value starts nor where it would leave a line of blanks only. Line breaks already in the text (CR LF followed by a
/// blank) are kept. A word longer than a line stays whole on a line of its own.
QByteArray FoldHeader(const QByteArray &line);

/// One piece of the message as it is sent: fixed text, then optionally an encoded file, then
/// fixed text.
struct Piece
{
    QByteArray head;
    QString file; ///< "" for a piece without a file
    QString name; ///< the name the file goes by in the message
    modUUEncode::FileEncoding encoding = modUUEncode::FileEncoding::Base64;
    QByteArray tail;
    QString statusText; ///< shown when the piece starts; "" for none
};

/// The message's pieces in order, without the final "." line. Every line ends with CR LF; lines
/// that start with "." are not yet doubled (the sender does that).
QList<Piece> Pieces(const Inputs &in);

} // namespace MailMessage
