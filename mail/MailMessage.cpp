/*
 * Builds the whole text of a mail as a list of pieces and supplies the checks and header values
 * that go with it. Pieces is the centre: it takes an Inputs, splits the recipient text, works out
 * attachment names, makes the body with BodyText, and lays out either the uuencoded or the MIME
 * form. It opens no attachment; a piece only names its file, whose encoded content belongs between
 * head and tail. The functions keep no state of their own, and the product texts are read from
 * modTrevisol::branding() at the time of the call.
 */
#include "mail/MailMessage.h"

#include <cctype>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include "core/DateText.h"
#include "core/modGeneral.h"
#include "core/modTrevisol.h"

namespace MailMessage
{
namespace
{

const QString kCrLf = QStringLiteral("\r\n");

// Mail dates are English whatever the desktop's language.
const char *const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QByteArray line(const QString &text)
{
    return text.toUtf8() + "\r\n";
}

QByteArray headerLine(const QString &text)
{
    return FoldHeader(text.toUtf8()) + "\r\n";
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// One physical line folded; see FoldHeader.
void foldLine(QByteArray rest, QByteArray &out)
{
    constexpr qsizetype kFoldAt = 78;
    // Each round cuts one line off the front of rest. In a 100-byte text with blanks at 70 and 85,
    // the search runs back from 78 to 70: 70 bytes go out, and rest keeps 30 bytes starting with
    // the blank, which fit and end the loop.
    for (;;) {
        if (rest.size() <= kFoldAt) {
            break;
        }
        qsizetype first = 0;
        // Only the first round can take this branch, since after a cut rest starts with a blank.
        if (!rest.isEmpty() && !isBlank(rest[0]) && rest.contains(':')) {
            // A header's first line: never folded before its value starts.
            first = rest.indexOf(':') + 1;
        }
        while (first < rest.size() && isBlank(rest[first])) {
            ++first;
        }
        qsizetype last = rest.size() - 1;
        while (last >= 0 && isBlank(rest[last])) {
            --last;
        }
        // A blank between two words: the line before it and the one it starts both hold text.
        auto breakable = [&](qsizetype at) {
            // The test against first also keeps the loop moving: the blank that starts a
            // continuation line can never be chosen again, so no cut is empty.
            return isBlank(rest[at]) && at > first && at < last;
        };
        qsizetype at = kFoldAt;
        while (at > 0 && !breakable(at)) {
            --at;
        }
        // No blank at 78 or before will do, so the line runs over, up to the next usable blank; if
        // there is none, the remainder stays in one line.
        if (at == 0) {
            at = kFoldAt + 1;
            while (at < rest.size() && !breakable(at)) {
                ++at;
            }
            if (at >= rest.size()) {
                break;
            }
        }
        out += rest.left(at) + "\r\n";
        rest.remove(0, at);
    }
    out += rest;
}

} // namespace

QStringList RecipientAddresses(const QString &text)
{
    QStringList addresses;
    // "a;, b" splits into a, an empty part and b, and the empty part is dropped; order and
    // duplicates are kept.
    for (const QString &entry : text.split(QRegularExpression(QStringLiteral("[,;]")))) {
        if (const QString address = entry.trimmed(); !address.isEmpty()) {
            addresses << address;
        }
    }
    return addresses;
}

namespace
{

QString tooLong(const QString &what, const QString &address)
{
    const QString start = address.size() > 40 ? address.left(40) + QStringLiteral("...") : address;
    return QStringLiteral("The %1 \"%2\" is longer than %3 characters, more than a mail server takes.")
        .arg(what, start)
        .arg(kMaxAddressOctets);
}

} // namespace

QString RecipientProblem(const QString &text)
{
    const QStringList addresses = RecipientAddresses(text);
    if (addresses.isEmpty()) {
        return QStringLiteral("The recipient list holds no address.");
    }
    for (const QString &address : addresses) {
        // The limit counts UTF-8 octets, not characters: 130 two-byte letters make 260 and are
        // refused. The first address over it is the one reported.
        if (address.toUtf8().size() > kMaxAddressOctets) {
            return tooLong(QStringLiteral("recipient address"), address);
        }
    }
    return QString();
}

QString SenderProblem(const QString &address)
{
    return address.toUtf8().size() > kMaxAddressOctets ? tooLong(QStringLiteral("sender address"), address) : QString();
}

QByteArray FoldHeader(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 32);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf("\r\n", start);
        // A length of -1 takes everything to the end, for the last or only line.
        foldLine(text.mid(start, end < 0 ? -1 : end - start), out);
        if (end < 0) {
            return out;
        }
        out += "\r\n";
        start = end + 2;
    }
}

QString TimeZoneText(int offsetSeconds)
{
    const int minutes = offsetSeconds / 60;
    // The sign comes from the whole offset, so half an hour west, -1800, gives -30 minutes and
    // "-0030", and 19800 gives 330 and "+0530".
    const int magnitude = std::abs(minutes);
    return QLatin1Char(minutes < 0 ? '-' : '+') + QString::number(magnitude / 60).rightJustified(2, QLatin1Char('0'))
           + QString::number(magnitude % 60).rightJustified(2, QLatin1Char('0'));
}

QString DateHeaderValue(const QDateTime &local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    // The date has to be valid: days of the week and months count from 1, so each is lowered by 1
    // to index its table.
    return QLatin1String(kDays[d.dayOfWeek() - 1]) + QStringLiteral(", ") + QString::number(d.day()) + QLatin1Char(' ')
           + QLatin1String(kMonths[d.month() - 1]) + QLatin1Char(' ')
           + QString::number(d.year()).rightJustified(4, QLatin1Char('0')) + QLatin1Char(' ')
           + t.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + TimeZoneText(local.offsetFromUtc());
}

QString MessageIdValue(const QString &host, const QDateTime &now)
{
    // The SMTP class's ids draw from these 61 (no "9"); the mail client's share them.
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz012345678";
    QString id = now.toUTC().toString(QStringLiteral("yyyyMMddHHmmsszzz")) + QLatin1Char('.');
    for (int i = 0; i < 20; ++i) {
        // sizeof counts the closing NUL, so 62 less 1 gives bounded(61), the indexes 0 to 60.
        id += QLatin1Char(kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters) - 1)]);
    }
    return id + QLatin1Char('@') + host;
}

QString MessageIdDomain(const QString &senderAddress)
{
    // Without an "@", lastIndexOf gives -1 and mid(0) returns the whole text, which is why the
    // next line asks for the "@" again.
    const QString domain = senderAddress.mid(senderAddress.lastIndexOf(QLatin1Char('@')) + 1).trimmed();
    if (senderAddress.contains(QLatin1Char('@')) && !domain.isEmpty()) {
        const QByteArray ace = QUrl::toAce(domain);
        bool usable = !ace.isEmpty() && !ace.startsWith('.') && !ace.endsWith('.');
        for (const char c : ace) {
            // Anything but letters, digits, dots and hyphens, such as a bracketed IP address,
            // leads to "localhost". The cast is needed because isalnum takes no negative char
            // values.
            usable = usable && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-');
        }
        if (usable) {
            return QString::fromLatin1(ace);
        }
    }
    return QStringLiteral("localhost");
}

QString GetFileNameFromPath(const QString &path)
{
    const QString normal = QDir::fromNativeSeparators(path);
    return normal.mid(normal.lastIndexOf(QLatin1Char('/')) + 1);
}

QString GetMimeType(const QString &fileName)
{
    static const struct
    {
        const char *extension;
        const char *type;
    } kTypes[] = {
        {"gif", "image/gif"},
        {"gz", "application/x-gzip"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"jpg", "image/jpeg"},
        {"tar", "application/x-tar"},
        {"txt", "text/plain"},
        {"zip", "application/zip"},
    };
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        // "a.ZIP" gives "zip" and matches; "a.tar.gz" gives "targz", which is in no row, and falls
        // to the general type.
        const QString extension = fileName.mid(dot + 1).remove(QLatin1Char('.')).toLower();
        for (const auto &entry : kTypes) {
            if (extension == QLatin1String(entry.extension)) {
                return QLatin1String(entry.type);
            }
        }
    }
    return QStringLiteral("application/octet-stream");
}

QString CreateTestAttachment()
{
    const QString folder = modGeneral::TmpFolder();
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + QLatin1String(kTestAttachmentName);
    if (QFileInfo::exists(path)) {
        return path;
    }
    QFile file(path);
    // Append creates the missing file. A folder that mkpath could not make shows up here, as a
    // failed open.
    if (!file.open(QIODevice::Append)) {
        return QString();
    }
    modTrevisol::LoadBranding();
    file.write(line(QStringLiteral("This is a test attachment from ") + modTrevisol::branding().ProductNameText));
    return file.error() == QFileDevice::NoError ? path : QString();
}

QString Signature(const QString &product, const QString &company, const QString &website)
{
    if (website.count(QLatin1Char('.')) >= 2) {
        return product + kCrLf + company + kCrLf + QStringLiteral("http://") + website;
    }
    return product + QStringLiteral(" by ") + company + kCrLf + QStringLiteral("http://www.") + website;
}

QString BodyText(const Inputs &in)
{
    const modTrevisol::Branding &b = modTrevisol::branding();
    QString text = in.testMail ? QStringLiteral("This is a test mailing by ") + b.ProductNameText + QLatin1Char('.')
                               : QStringLiteral("This is an automatic mailing of backup files by ") + b.ProductNameText
                                     + QLatin1Char('.');
    text += kCrLf + kCrLf;
    text += in.testMail ? QStringLiteral("A test attachment (attachment.txt) should be attached to this email.")
                        : QStringLiteral("Your backup files are attached.");
    text += kCrLf + kCrLf + QStringLiteral("Message Date and Time: ") + core::datetext::defaultDateTime(in.now);
    text += kCrLf + QStringLiteral("Attachment Encoding: ") + in.encoding;
    text += kCrLf + kCrLf + QStringLiteral("Thank you,") + kCrLf + kCrLf;
    text += Signature(b.ProductNameText, b.CompanyNameText, b.WebsiteText);
    return text;
}

bool UsesUUEncode(const QString &encoding)
{
    return encoding == QLatin1String(kEncodingUUEncode);
}

QByteArray QuotedHeaderText(const QString &text)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        // Where char is signed, UTF-8 bytes from 128 up would be negative and count as below 32;
        // the cast keeps them in the text.
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) {
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

QByteArray DispositionValue(const QString &fileName)
{
    const QByteArray utf8 = fileName.toUtf8();
    // One byte outside printable ASCII, a quote or a backslash switches the whole name to the
    // encoded form: "é.zip" becomes filename*=UTF-8''%C3%A9.zip.
    bool plain = true;
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u >= 127 || c == '"' || c == '\\') {
            plain = false;
            break;
        }
    }
    if (plain) {
        return "filename=\"" + utf8 + '"';
    }
    // RFC 2231: attribute characters stay, everything else is percent-encoded.
    return "filename*=UTF-8''" + utf8.toPercentEncoding("!#$&+^`{}|~", "*'%()<>@,;:\\\"/[]?=");
}

QList<Piece> Pieces(const Inputs &in)
{
    const modTrevisol::Branding &b = modTrevisol::branding();
    const QString product = b.ProductNameText;
    const QString subject = QStringLiteral("Subject: ") + product + QStringLiteral(" - Backup Files");
    const QByteArray body = BodyText(in).toUtf8();
    // Receiving servers may refuse or mark mail without them.
    const QByteArray dateAndId = line(QStringLiteral("Date: ") + DateHeaderValue(in.now))
                                 + line(QStringLiteral("Message-ID: <") + in.messageId + QLatin1Char('>'));
    const QStringList recipients = RecipientAddresses(in.to);
    QStringList files;
    QStringList names;
    for (qsizetype i = 0; i < in.attachments.size(); ++i) {
        const QString &path = in.attachments.at(i);
        if (!path.isEmpty()) {
            files << path;
            // names and files grow together, so they share an index. The name is looked up by i,
            // the position before empty paths were dropped; value() gives an empty text past the
            // end of the list.
            const QString name = in.attachmentNames.value(i);
            names << (name.isEmpty() ? GetFileNameFromPath(path) : name);
        }
    }

    QList<Piece> pieces;
    // The uuencoded form has no parts: the files follow the body in the one text, and the name in
    // the piece is the only place a file's name is given.
    if (UsesUUEncode(in.encoding)) {
        Piece header;
        header.head = headerLine(QStringLiteral("From: <") + in.from + QLatin1Char('>'))
                      + headerLine(QStringLiteral("To: ") + recipients.join(QStringLiteral(", "))) + headerLine(subject)
                      + dateAndId + headerLine(QStringLiteral("X-Mailer: ") + product)
                      + line(QStringLiteral("Content-Type: text/plain;charset=us-ascii")) + "\r\n" + body + "\r\n\r\n";
        pieces << header;
        for (qsizetype i = 0; i < files.size(); ++i) {
            Piece file;
            file.file = files.at(i);
            file.name = names.at(i);
            file.encoding = modUUEncode::FileEncoding::UUEncode;
            file.tail = "\r\n";
            pieces << file;
        }
        Piece closing;
        closing.head = "\r\n";
        pieces << closing;
        return pieces;
    }

    // Base64 text holds no "-", so an attachment line cannot be taken for a boundary line.
    const QByteArray boundary(kBoundary);
    Piece header;
    // Every address stands as its own display name and as the address, the form a single
    // recipient gets.
    QByteArray to = "To: ";
    for (const QString &address : recipients) {
        // "To: " is 4 bytes long, so a longer text means an address is already there and a comma
        // is due.
        to += (to.size() > 4 ? ", \"" : "\"") + QuotedHeaderText(address) + "\" <" + address.toUtf8() + '>';
    }
    // The empty line after X-MimeOLE ends the mail's headers; the sentence after it is seen only
    // by readers without MIME. The CR LF after body belongs to the boundary that follows, which
    // must start a line.
    header.head =
        FoldHeader("From: \"" + QuotedHeaderText(product) + "\" <" + in.from.toUtf8() + '>') + "\r\n" + FoldHeader(to)
        + "\r\n" + headerLine(subject) + dateAndId + "MIME-Version: 1.0\r\n"
        + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n"
        + headerLine(QStringLiteral("X-Mailer: ") + product)
        + headerLine(
            QStringLiteral("X-MimeOLE: Produced by %1 %2.%3").arg(product).arg(b.MajorVersion).arg(b.MinorVersion))
        + "\r\n" + "This is a multi-part message in MIME format.\r\n" + "--" + boundary + "\r\n"
        + "Content-Type: text/plain\r\n" + "\r\n" + body + "\r\n";
    pieces << header;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString &path = files.at(i);
        const QString &name = names.at(i);
        Piece file;
        file.head = "--" + boundary + "\r\n" + line(QStringLiteral("Content-Type: ") + GetMimeType(name))
                    + "Content-Transfer-Encoding: base64\r\n" + "Content-Disposition: attachment; "
                    + DispositionValue(name) + "\r\n\r\n";
        file.file = path;
        file.name = name;
        file.encoding = modUUEncode::FileEncoding::Base64;
        file.tail = "\r\n";
        file.statusText = QStringLiteral("Encoding Attachment ") + path + QStringLiteral(" . . .");
        pieces << file;
    }
    Piece closing;
    closing.head = "--" + boundary + "--\r\n";
    pieces << closing;
    return pieces;
}

} // namespace MailMessage
