/*
 * Holds the settings and message parts of an SMTP send, checks values as they are set, and offers
 * host lookup, ping, MX and Base64 helpers. Setters that check a value add a fixed error text to
 * m_errors or take it out again; ReportErrors() joins what is left into one SendFailed text,
 * empties the list and closes the connection. With persistence on, the constructor loads the
 * stored settings and setters write changes back through WriteSetting(). List setters split by the
 * current m_delimiter, so the delimiter has to be set before the lists.
 */
#include "mail/clsSendMail.h"

#include <QFileInfo>
#include <QHostInfo>
#include <QMimeDatabase>
#include <QTcpSocket>

#include "core/SettingsStore.h"
#include "core/Version.h"
#include "core/Wait.h"
#include "mail/clsSendMailTexts.h"
#include "mail/modMXQuery.h"
#include "platform/IcmpEcho.h"

using namespace sendmail;

namespace
{

// Kept apart from the program's own per-user settings, whose value names ("Encoding") are
// close to these.
QString settingsApplication()
{
    return QStringLiteral(KORVANE_PRODUCT_NAME " SMTP");
}

const QString kSection = QLatin1String(modGeneral::kSettingsSection);

// An echo's reply is awaited this long, looked for this often.
constexpr int kPingTimeoutMs = 255;
constexpr int kPingPollMs = 5;

// Accepts "True" in any case and any non-zero whole number, so the "-1" written by boolText()
// reads as true. "False", "0", empty and unreadable text give false.
bool asBool(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    bool ok = false;
    return t.toInt(&ok) != 0 && ok;
}

// toInt() yields 0 for text that is not a whole number or does not fit, so a damaged stored value
// arrives as 0 and not as the default named in the read.
qint32 asInt(const QString &text)
{
    return text.trimmed().toInt();
}

// "-1" is understood by both readers: asBool() takes it as true, and the constructor's asInt()
// test on PersistentSettings sees a non-zero number.
QString boolText(bool value)
{
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

} // namespace

clsSendMail::clsSendMail(QObject *parent)
    : QObject(parent)
    , m_socket(new QTcpSocket(this))
{
    connect(m_socket, &QTcpSocket::readyRead, this, &clsSendMail::onReadyRead);
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        flag(Flag::Connected) = true;
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        flag(Flag::Connected) = false;
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, &clsSendMail::onBytesWritten);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // The peer closing after QUIT is the normal end, not a failure.
        if (m_socket->error() == QAbstractSocket::RemoteHostClosedError && m_closing) {
            return;
        }
        // The socket's own text joins whatever setter errors are still waiting, and all go out in
        // one SendFailed.
        AddError(m_socket->errorString());
        ReportErrors();
    });

    // Values are assigned straight to the members, not through the setters: loading therefore runs
    // no host lookup or ping, applies no range check and writes nothing back.
    if (asInt(ReadSetting(QStringLiteral("PersistentSettings"), QStringLiteral("0"))) != 0) {
        m_persistent = true;
        m_from = ReadSetting(QStringLiteral("From"), QString());
        m_fromDisplayName = ReadSetting(QStringLiteral("FromDisplayName"), QString());
        m_pop3Host = ReadSetting(QStringLiteral("Pop3Host"), QString());
        m_smtpHost = ReadSetting(QStringLiteral("RemoteHost"), QString());
        m_smtpPort = asInt(ReadSetting(QStringLiteral("RemotePort"), QStringLiteral("25")));
        m_hostValidation = asInt(ReadSetting(QStringLiteral("SMTPHostValidation"), QStringLiteral("3")));
        m_emailValidation = asInt(ReadSetting(QStringLiteral("EmailValidation"), QStringLiteral("1")));
        m_connectTimeout = asInt(ReadSetting(QStringLiteral("ConnectTimeout"), QStringLiteral("40")));
        m_messageTimeout = asInt(ReadSetting(QStringLiteral("MessageTimeout"), QStringLiteral("60")));
        m_connectRetry = asInt(ReadSetting(QStringLiteral("ConnectRetry"), QStringLiteral("4")));
        m_encodeType = asInt(ReadSetting(QStringLiteral("EncodeType"), QStringLiteral("0")));
        m_username = ReadSetting(QStringLiteral("Username"), QString());
        m_useAuth = asBool(ReadSetting(QStringLiteral("UseAuthentication"), QStringLiteral("False")));
        m_usePopAuth = asBool(ReadSetting(QStringLiteral("UsePopAuthentication"), QStringLiteral("False")));
        m_maxRecipients = asInt(ReadSetting(QStringLiteral("MaxRecipients"), QStringLiteral("100")));
    }
    // Catches a stored zero, a negative number and unreadable text, which asInt() turns into 0;
    // the limit is at least 1 once construction is done.
    if (m_maxRecipients < 1) {
        m_maxRecipients = 100;
    }
}

clsSendMail::~clsSendMail()
{
    if (socketState() != 0) {
        CloseConnection();
    }
}

// ---- Settings store ----

QString clsSendMail::ReadSetting(const QString &key, const QString &defaultValue) const
{
    return modGeneral::GetSetting(settingsApplication(), kSection, key, defaultValue);
}

void clsSendMail::WriteSetting(const QString &key, const QString &value) const
{
    // The persistence test sits here so that setters can call this unconditionally.
    if (m_persistent) {
        modGeneral::SaveSetting(settingsApplication(), kSection, key, value);
    }
}

// ---- Error list ----

void clsSendMail::AddError(const QString &message)
{
    // A text is held once, however often its check fails, so the report has no repeated lines. The
    // text is also the key by which RemoveError() withdraws it, so both calls must use the same
    // constant.
    if (!m_errors.contains(message)) {
        m_errors << message;
    }
}

void clsSendMail::RemoveError(const QString &message)
{
    m_errors.removeAll(message);
}

void clsSendMail::ReportErrors()
{
    QString explanation;
    for (const QString &message : std::as_const(m_errors)) {
        explanation += message + QStringLiteral("\r\n");
    }
    // Emptied before the signal goes out, so an error that a slot of SendFailed adds is kept for
    // the next report instead of being wiped.
    m_errors.clear();
    flag(Flag::Failure) = true;
    emit SendFailed(explanation);
    // Looked at after the signal, since a slot may have closed the connection already.
    if (socketState() != 0) {
        CloseConnection();
    }
}

// ---- Lists and checks ----

QStringList clsSendMail::splitList(const QString &text) const
{
    // Without a delimiter the text is one entry, not one entry per character.
    return m_delimiter.isEmpty() ? QStringList{text} : text.split(m_delimiter);
}

// Splits by the delimiter and tidies the entries. Empty text gives an empty list, where a plain
// split would give one empty entry. Empty entries between delimiters stay: with ";" the text
// "a;;b" gives three. A lone CR or LF inside an entry is not removed here; that is left to the
// hasControl() checks.
QStringList clsSendMail::CleanList(const QString &text) const
{
    if (text.isEmpty()) {
        return {};
    }
    QStringList entries = splitList(text);
    for (QString &entry : entries) {
        entry = entry.trimmed();
        entry.remove(QStringLiteral("\r\n"));
        entry.remove(QLatin1Char('\t'));
    }
    return entries;
}

// Withdraws the old error first, so a corrected list clears it, then stops at the first bad entry
// because the message is the same for all. An empty list passes. Address form is judged in
// validation mode 1 alone, control characters in every mode. The caller has stored the list
// already, whatever the result.
void clsSendMail::ValidateAddressList(const QStringList &entries, const QString &message)
{
    RemoveError(message);
    for (const QString &entry : entries) {
        // A line break or other control character would end the command or header it goes into.
        if (hasControl(entry) || (m_emailValidation == 1 && !IsValidEmailAddress(entry))) {
            AddError(message);
            return;
        }
    }
}

bool clsSendMail::IsIPAddress(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = parts[i].trimmed().toInt(&ok);
        if (!ok || value < 0 || value > (i == 0 ? 239 : 255)) {
            return false;
        }
    }
    return true;
}

bool clsSendMail::IsValidDomain(const QString &domain)
{
    // Upper case lets the "XN--" test below match any spelling.
    const QString text = domain.trimmed().toUpper();
    if (text.isEmpty()) {
        return false;
    }
    if (IsIPAddress(text)) {
        return true;
    }
    // Judged by form, not by a list of top-level domains, which keeps growing.
    const QStringList labels = text.split(QLatin1Char('.'));
    // A single label such as "localhost" is refused; a full name is required.
    if (labels.size() < 2) {
        return false;
    }
    for (const QString &label : labels) {
        // DNS allows at most 63 characters in a label. The empty test catches doubled, leading and
        // trailing dots, as in "a..b".
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-'))
            || label.endsWith(QLatin1Char('-'))) {
            return false;
        }
        for (const QChar c : label) {
            if (!(c.isLetterOrNumber() || c == QLatin1Char('-'))) {
                return false;
            }
        }
    }
    const QString &top = labels.last();
    // An encoded international top-level label may hold digits and hyphens, so it skips the
    // letters-only rule.
    if (top.startsWith(QLatin1String("XN--"))) {
        return true;
    }
    if (top.size() < 2) {
        return false;
    }
    for (const QChar c : top) {
        if (!c.isLetter()) {
            return false;
        }
    }
    return true;
}

// Requires exactly one "@" and judges the domain after it; the part before it is not examined.
bool clsSendMail::IsValidEmailAddress(const QString &AddressString)
{
    const QStringList parts = AddressString.split(QLatin1Char('@'));
    return parts.size() == 2 && IsValidDomain(parts[1]);
}

// Shared by both host setters. m_hostValidation picks the test: 1 checks the form, 2 needs an echo
// reply, 3 needs the name to resolve, and other values accept the host as given. An empty host
// passes in every mode and clears the setting. On refusal, stored and the settings store keep
// their former value and the error text is added.
bool clsSendMail::checkHost(const QString &value, const QString &message, QString &stored, const QString &key)
{
    // A copy is needed: setSMTPHostValidation() passes m_smtpHost itself, so value and stored can
    // be the same string.
    QString host = value;
    host.remove(QChar(0));
    bool accepted = true;
    if (!host.isEmpty()) {
        switch (m_hostValidation) {
        case 1:
            accepted = IsValidDomain(host);
            break;
        case 2: {
            // Ping() overwrites its address argument with the address that replied; working on a
            // copy keeps the name the caller gave as the one stored.
            QString address = host;
            QString rtt;
            QString size;
            bool match = false;
            accepted = Ping(address, rtt, size, match);
            break;
        }
        case 3:
            accepted = !GetIPAddress(host).isEmpty();
            break;
        default:
            break;
        }
    }
    if (!accepted) {
        AddError(message);
        return false;
    }
    WriteSetting(key, host);
    RemoveError(message);
    stored = host;
    return true;
}

// ---- Properties ----

QString clsSendMail::Attachment() const
{
    return m_attachments.join(m_delimiter);
}

// Replaces the whole attachment state. Names, total size and total name length are gathered in the
// order of the paths, so a name has the same index as its path. The loop ends at the first path
// that is not an existing file (a folder counts as missing), leaving the error text in the list.
void clsSendMail::setAttachment(const QString &value)
{
    const QString missing = QLatin1String(kErrAttachMissing);
    m_attachments = value.isEmpty() ? QStringList() : splitList(value);
    m_attachmentSize = 0;
    m_attachmentNameLength = 0;
    RemoveError(missing);
    m_attachmentNames = QStringList();
    // Sized from the paths before any file is looked at, so there is one flag for every path even
    // when the loop ends early.
    m_embedded = QList<bool>(m_attachments.size(), false);
    for (const QString &path : std::as_const(m_attachments)) {
        const QFileInfo info(path);
        if (!info.isFile()) {
            AddError(missing);
            return;
        }
        m_attachmentNames << info.fileName();
        m_attachmentSize += info.size();
        m_attachmentNameLength += info.fileName().size();
    }
}

QString clsSendMail::BccRecipient() const
{
    return m_bcc.join(m_delimiter);
}

// As in the other recipient setters, the cleaned list is stored even if an entry is refused; the
// error text is what records the refusal.
void clsSendMail::setBccRecipient(const QString &value)
{
    m_bcc = CleanList(value);
    ValidateAddressList(m_bcc, QLatin1String(kErrBcc));
}

QString clsSendMail::CcDisplayName() const
{
    return m_ccNames.join(m_delimiter);
}

void clsSendMail::setCcDisplayName(const QString &value)
{
    m_ccNames = CleanList(value);
    checkNames(m_ccNames, QLatin1String(kErrCcNames));
}

QString clsSendMail::CcRecipient() const
{
    return m_cc.join(m_delimiter);
}

void clsSendMail::setCcRecipient(const QString &value)
{
    m_cc = CleanList(value);
    ValidateAddressList(m_cc, QLatin1String(kErrCc));
}

QString clsSendMail::Recipient() const
{
    return m_recipients.join(m_delimiter);
}

void clsSendMail::setRecipient(const QString &value)
{
    m_recipients = CleanList(value);
    ValidateAddressList(m_recipients, QLatin1String(kErrRecipient));
}

QString clsSendMail::RecipientDisplayName() const
{
    return m_recipientNames.join(m_delimiter);
}

void clsSendMail::setRecipientDisplayName(const QString &value)
{
    m_recipientNames = CleanList(value);
    checkNames(m_recipientNames, QLatin1String(kErrRecipientNames));
}

// Display names have no form to check, so control characters are the sole ground for refusal. As
// with the addresses, the old error is withdrawn first and the first bad name ends the search.
void clsSendMail::checkNames(const QStringList &names, const QString &message)
{
    RemoveError(message);
    for (const QString &name : names) {
        if (hasControl(name)) {
            AddError(message);
            return;
        }
    }
}

// A value outside 1 to 20 is ignored without an error; the former count stays in memory and in the
// store.
void clsSendMail::setConnectRetry(qint32 value)
{
    if (value >= 1 && value <= 20) {
        m_connectRetry = value;
        WriteSetting(QStringLiteral("ConnectRetry"), QString::number(value));
    }
}

// Same rule as for the retries, with 1 to 120 as the range.
void clsSendMail::setConnectTimeout(qint32 value)
{
    if (value >= 1 && value <= 120) {
        m_connectTimeout = value;
        WriteSetting(QStringLiteral("ConnectTimeout"), QString::number(value));
    }
}

// Brings the base to one form: forward slashes, an http prefix and a closing slash. "site\docs"
// first becomes "site/docs", then gets the prefix, then the final "/". Empty text clears the base
// and must return early, or it would end up as a bare prefix.
void clsSendMail::setContentBase(const QString &value)
{
    if (value.isEmpty()) {
        m_contentBase.clear();
        return;
    }
    QString base = value;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!base.contains(QLatin1String("http://"), Qt::CaseInsensitive)) {
        base.prepend(QLatin1String("http://"));
    }
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    m_contentBase = base;
}

void clsSendMail::setDelimiter(const QString &value)
{
    // One character at most. Empty text leaves no delimiter, and splitList() then treats a text as
    // a single entry. Lists already set are not split again, but their getters join with the new
    // character.
    m_delimiter = value.left(1);
}

void clsSendMail::setEmailAddressValidation(qint32 value)
{
    m_emailValidation = value;
    WriteSetting(QStringLiteral("EmailValidation"), QString::number(value));
}

void clsSendMail::setEncodeType(qint32 value)
{
    m_encodeType = value;
    WriteSetting(QStringLiteral("EncodeType"), QString::number(value));
}

void clsSendMail::setFrom(const QString &value)
{
    const QString message = QLatin1String(kErrSender);
    m_from = value.trimmed();
    ValidateAddressList({m_from}, message);
    // ValidateAddressList() returns nothing, so the outcome is read from the error list. A refused
    // sender stays in m_from but does not reach the store, so a later instance does not load it.
    if (!m_errors.contains(message)) {
        WriteSetting(QStringLiteral("From"), m_from);
    }
}

void clsSendMail::setFromDisplayName(const QString &value)
{
    const QString message = QLatin1String(kErrSenderName);
    m_fromDisplayName = value.trimmed();
    checkNames({m_fromDisplayName}, message);
    if (!m_errors.contains(message)) {
        WriteSetting(QStringLiteral("FromDisplayName"), m_fromDisplayName);
    }
}

void clsSendMail::setMaxRecipients(qint32 value)
{
    // A minus sign is dropped: -50 is kept and stored as 50.
    m_maxRecipients = value < 0 ? -value : value;
    WriteSetting(QStringLiteral("MaxRecipients"), QString::number(m_maxRecipients));
}

void clsSendMail::setMessage(const QString &value)
{
    // The eight-bit flag below is derived from the prepared text, not from the value passed in, so
    // this has to come first.
    m_body = PrepareBody(value);
    m_eightBit = false;
    for (const char c : m_body.toLatin1()) {
        // The cast matters where char is signed: byte 0xE9 would be negative there and never
        // exceed 126. Code 127 also sets the flag.
        if (quint8(c) > 126) {
            m_eightBit = true;
            break;
        }
    }
}

void clsSendMail::setMessageTimeout(qint32 value)
{
    m_messageTimeout = value < 0 ? -value : value;
    WriteSetting(QStringLiteral("MessageTimeout"), QString::number(m_messageTimeout));
}

// Calls SaveSetting() directly, because WriteSetting() does nothing once m_persistent is false.
// Turning persistence on does not store the present values; a setting is written when its setter
// next runs.
void clsSendMail::setPersistentSettings(bool value)
{
    m_persistent = value;
    // Turning persistence off is always recorded, so the next instance starts without it.
    modGeneral::SaveSetting(settingsApplication(), kSection, QStringLiteral("PersistentSettings"), boolText(value));
}

void clsSendMail::setPriority(qint32 value)
{
    m_priority = value;
    if (value == 1) {
        m_priorityText = QStringLiteral("High");
    } else if (value == 3) {
        m_priorityText = QStringLiteral("Normal");
    } else if (value == 5) {
        m_priorityText = QStringLiteral("Low");
    }
}

void clsSendMail::setReplyToAddress(const QString &value)
{
    m_replyTo = value.trimmed();
    RemoveError(QLatin1String(kErrReplyTo));
    // Control characters alone are refused here; the address form is not judged, whatever
    // m_emailValidation says.
    if (hasControl(m_replyTo)) {
        AddError(QLatin1String(kErrReplyTo));
    }
}

void clsSendMail::setPOP3Host(const QString &value)
{
    checkHost(value, QLatin1String(kErrPop3Host), m_pop3Host, QStringLiteral("Pop3Host"));
}

void clsSendMail::setSMTPHost(const QString &value)
{
    checkHost(value, QLatin1String(kErrSmtpHost), m_smtpHost, QStringLiteral("RemoteHost"));
}

void clsSendMail::setSMTPHostValidation(qint32 value)
{
    m_hostValidation = value;
    WriteSetting(QStringLiteral("SMTPHostValidation"), QString::number(value));
    // A new mode is applied at once to the SMTP host already set, which can mean a ping or a
    // lookup within this call. If the host fails, it stays set and its error text is added. The
    // POP3 host is not checked again.
    if (!m_smtpHost.isEmpty()) {
        setSMTPHost(m_smtpHost);
    }
}

// Unlike the retry and timeout setters, a value out of range is reported as an error; the former
// port stays in use.
void clsSendMail::setSMTPPort(qint32 value)
{
    if (value >= 1 && value <= 65535) {
        m_smtpPort = value;
        WriteSetting(QStringLiteral("RemotePort"), QString::number(value));
        RemoveError(QLatin1String(kErrPort));
    } else {
        AddError(QLatin1String(kErrPort));
    }
}

void clsSendMail::setSubject(const QString &value)
{
    m_subject = value;
    RemoveError(QLatin1String(kErrSubject));
    // A line break in the subject would end its header line and turn the rest into further
    // headers. The text is stored unchanged either way.
    if (hasControl(value)) {
        AddError(QLatin1String(kErrSubject));
    }
}

void clsSendMail::setUseAuthentication(bool value)
{
    m_useAuth = value;
    WriteSetting(QStringLiteral("UseAuthentication"), boolText(value));
}

void clsSendMail::setUsePopAuthentication(bool value)
{
    m_usePopAuth = value;
    WriteSetting(QStringLiteral("UsePopAuthentication"), boolText(value));
}

void clsSendMail::setUsername(const QString &value)
{
    m_username = value;
    WriteSetting(QStringLiteral("Username"), value);
}

// ---- Utilities ----

QString clsSendMail::GetContentType(const QString &fileName, const QString &defaultType)
{
    if (!fileName.contains(QLatin1Char('.'))) {
        return defaultType;
    }
    // MatchExtension goes by the name alone, so the file is not opened and need not exist. Qt
    // answers an unknown extension with its general default type, which is replaced by the
    // caller's defaultType.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() ? type.name() : defaultType;
}

QString clsSendMail::GetIPAddress(const QString &sHostName) const
{
    // A blank name stands for this machine.
    const QString name = sHostName.trimmed().isEmpty() ? GetIPHost() : sHostName.trimmed();
    return name.isEmpty() ? QString() : modMXQuery::ResolveServer(name);
}

QString clsSendMail::GetIPHost()
{
    return modMXQuery::TrimNull(QHostInfo::localHostName());
}

// A failed query returns an empty string and gives its reason through Status; it adds nothing to
// m_errors, so it does not lead to SendFailed.
QString clsSendMail::MXQuery(const QString &IPDomain)
{
    const QString domain = IPDomain.trimmed();
    emit Status(domain.isEmpty() ? QStringLiteral("Performing MX Query")
                                 : QStringLiteral("Performing MX Query, Domain: ") + domain);
    const core::Result<QString> found = modMXQuery::DoMXQuery(domain);
    if (!found) {
        emit Status(found.error());
        return QString();
    }
    return *found;
}

// Sends one echo and waits briefly for the reply. Address is both input and output: a name or
// address goes in, the replying address comes out. Until a reply has arrived, all four arguments
// are left untouched.
bool clsSendMail::Ping(QString &Address, QString &RoundTripTime, QString &DataSize, bool &DataMatch) const
{
    // An address in number form skips the name lookup.
    const QString target = IsIPAddress(Address) ? Address.trimmed() : GetIPAddress(Address);
    if (target.isEmpty()) {
        return false;
    }
    platform::IcmpEcho echo;
    if (!echo.send(target, 32)) {
        return false;
    }
    core::waitUntil(
        [&echo] {
            return echo.reply().answered;
        },
        kPingTimeoutMs,
        {},
        kPingPollMs);
    // The wait's own result is not used; the answered flag tells a reply from a timeout.
    const platform::IcmpEchoReply &reply = echo.reply();
    if (!reply.answered) {
        return false;
    }
    RoundTripTime = QString::number(reply.roundTripMs);
    Address = reply.from;
    DataSize = QString::number(reply.dataSize) + QStringLiteral(" bytes");
    DataMatch = reply.dataMatches;
    // A reply from another address counts as a failure, although the output arguments have been
    // filled from it by then.
    return reply.from == target;
}

// Decodes groups of four characters, each worth six bits, into three bytes. In the standard
// alphabet "TWFu" has the values 19, 22, 5 and 46, which join to 0x4D616E, "Man". Each byte
// becomes one character of the same code, so multi-byte text is not assembled. A character outside
// the alphabet, a line break included, makes the whole result empty.
QString clsSendMail::DecodeBase64String(const QString &str2Decode)
{
    static const QString alphabet = QLatin1String(kBase64Alphabet);
    QString result;
    int values[4];
    int count = 0;
    for (const QChar c : str2Decode) {
        const qsizetype v = alphabet.indexOf(c);
        if (v < 0) {
            return QString();
        }
        values[count++] = int(v);
        // Index 64 is treated as padding and closes the group early. For "TQ==" the first "=" ends
        // it with two significant values, giving one byte, "M"; the second "=" forms a group with
        // none and adds nothing.
        if (count == 4 || v == 64) {
            int significant = 0;
            while (significant < count && values[significant] != 64) {
                ++significant;
            }
            // Clears the padding value and anything left from the previous group, which would
            // otherwise leak into the joined bits.
            for (int i = significant; i < 4; ++i) {
                values[i] = 0;
            }
            const quint32 bits = quint32(values[0] << 18 | values[1] << 12 | values[2] << 6 | values[3]);
            // Two significant values carry one byte, three carry two and four carry three, hence
            // one less than their number. The shift takes the bytes from the top: 16, 8, then 0.
            for (int i = 0; i < significant - 1; ++i) {
                result += QChar(char16_t((bits >> (16 - 8 * i)) & 0xFF));
            }
            count = 0;
        }
    }
    return result;
}
