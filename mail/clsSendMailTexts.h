#pragma once

#include <QString>

/// Texts and small checks shared by the units of clsSendMail; not for other callers.
namespace sendmail
{

inline constexpr char kErrAttachMissing[] = "The file you tried to attach does not exist";
inline constexpr char kErrBcc[] = "Invalid Bcc: Recipient E-mail Address";
inline constexpr char kErrCc[] = "Invalid Cc: Recipient E-mail Address";
inline constexpr char kErrRecipient[] = "Missing or Invalid Recipient E-mail Address";
inline constexpr char kErrSender[] = "Missing or Invalid Sender E-mail Address";
inline constexpr char kErrPop3Host[] = "Invalid or Missing POP3 Host Name";
inline constexpr char kErrSmtpHost[] = "Invalid or Missing SMTP Host Name";
inline constexpr char kErrPort[] = "Invalid Remote Port";
inline constexpr char kErrHtmlNeedsMime[] = "Sending HTML requires MIME encoding";
inline constexpr char kErrNoRecipient[] = "No Recipient E-mail Address Specified";
inline constexpr char kErrTooMany[] = "Too many recipients";
inline constexpr char kErrTimeout[] = "Timeout occurred: The SMTP Host did not respond to the request";
inline constexpr char kErrSocketNotOpen[] = "Socket not Open";
// Replies a server must never send: they end the connection.
inline constexpr char kErrLongLine[] = "The SMTP Host sent a reply line longer than 4096 bytes";
inline constexpr char kErrLongReply[] = "The SMTP Host sent a reply longer than 65536 bytes";
inline constexpr char kErrEarlyReply[] = "The SMTP Host answered before the whole message was sent: ";
// Refusals of texts that would break a header or command line apart.
inline constexpr char kErrSubject[] = "Invalid Subject";
inline constexpr char kErrReplyTo[] = "Invalid Reply-to Address";
inline constexpr char kErrSenderName[] = "Invalid Sender Display Name";
inline constexpr char kErrRecipientNames[] = "Invalid Recipient Display Name";
inline constexpr char kErrCcNames[] = "Invalid Cc: Display Name";

inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

/// True when the text holds a character that ends or breaks a line: CR, LF, NUL and the other
/// control characters (a TAB is fine inside a header).
inline bool hasControl(const QString &text)
{
    for (const QChar c : text) {
        if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F) {
            return true;
        }
    }
    return false;
}

} // namespace sendmail
