#pragma once

#include <memory>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "mail/SmtpReplyReader.h"

class QTcpSocket;

/// A self-contained SMTP client object: the caller fills in a message and how to reach the
/// server, calls send(), and hears back through four signals.
///
/// Every property is checked when it is set; a rejected value keeps its message in an error
/// list, and send() reports the whole list as one SendFailed. Connection settings can be kept
/// between instances in the per-user settings store. The operations wait for the server in the
/// event loop (core::waitUntil on core::Clock), so the window's thread never blocks.
class clsSendMail final : public QObject
{
    Q_OBJECT

public:
    explicit clsSendMail(QObject *parent = nullptr);
    ~clsSendMail() override;

    // Properties, each read and written as the caller sees them.
    bool AsHTML() const { return m_asHtml; }
    void setAsHTML(bool value) { m_asHtml = value; }
    QString Attachment() const;
    void setAttachment(const QString &value);
    QString BccRecipient() const;
    void setBccRecipient(const QString &value);
    QString CcDisplayName() const;
    void setCcDisplayName(const QString &value);
    QString CcRecipient() const;
    void setCcRecipient(const QString &value);
    qint32 ConnectRetry() const { return m_connectRetry; }
    void setConnectRetry(qint32 value);
    qint32 ConnectTimeout() const { return m_connectTimeout; }
    void setConnectTimeout(qint32 value);
    QString ContentBase() const { return m_contentBase; }
    void setContentBase(const QString &value);
    QString Delimiter() const { return m_delimiter; }
    void setDelimiter(const QString &value);
    qint32 EmailAddressValidation() const { return m_emailValidation; }
    void setEmailAddressValidation(qint32 value);
    qint32 EncodeType() const { return m_encodeType; }
    void setEncodeType(qint32 value);
    QString from() const { return m_from; }
    void setFrom(const QString &value);
    QString FromDisplayName() const { return m_fromDisplayName; }
    void setFromDisplayName(const QString &value);
    qint32 MaxRecipients() const { return m_maxRecipients; }
    void setMaxRecipients(qint32 value);
    QString Message() const { return m_body; }
    void setMessage(const QString &value);
    qint32 MessageTimeout() const { return m_messageTimeout; }
    void setMessageTimeout(qint32 value);
    QString Password() const { return m_password; }
    void setPassword(const QString &value) { m_password = value; }
    bool PersistentSettings() const { return m_persistent; }
    void setPersistentSettings(bool value);
    qint32 Priority() const { return m_priority; }
    void setPriority(qint32 value);
    QString PriorityText() const { return m_priorityText; }
    bool Receipt() const { return m_receipt; }
    void setReceipt(bool value) { m_receipt = value; }
    QString Recipient() const;
    void setRecipient(const QString &value);
    QString RecipientDisplayName() const;
    void setRecipientDisplayName(const QString &value);
    QString ReplyToAddress() const { return m_replyTo; }
    void setReplyToAddress(const QString &value);
    QString POP3Host() const { return m_pop3Host; }
    void setPOP3Host(const QString &value);
    QString SMTPHost() const { return m_smtpHost; }
    void setSMTPHost(const QString &value);
    qint32 SMTPHostValidation() const { return m_hostValidation; }
    void setSMTPHostValidation(qint32 value);
    qint32 SMTPPort() const { return m_smtpPort; }
    void setSMTPPort(qint32 value);
    QString Subject() const { return m_subject; }
    void setSubject(const QString &value);
    bool UseAuthentication() const { return m_useAuth; }
    void setUseAuthentication(bool value);
    bool UsePopAuthentication() const { return m_usePopAuth; }
    void setUsePopAuthentication(bool value);
    QString Username() const { return m_username; }
    void setUsername(const QString &value);

    /// Logs in to POP3 on this port instead of 110 (tests only).
    void setPop3PortForTesting(quint16 port) { m_pop3Port = port; }

    /// The messages of rejected values and failures not yet reported, in order.
    QStringList errors() const { return m_errors; }

    /// Opens the connection and keeps it open across sends; true when it is ready for a mail.
    bool Connect();
    /// Ends a connection kept by Connect().
    void Disconnect();
    /// Sends the message; the outcome arrives as SendSuccesful or SendFailed.
    void send();
    /// Kept for callers that end the object's work explicitly; there is nothing to end.
    void shutdown() {}

    /// The MIME type of the file's extension, or the default.
    static QString GetContentType(const QString &fileName, const QString &defaultType);
    /// The dotted IPv4 address of a host (of this machine when the name is empty), or "".
    QString GetIPAddress(const QString &sHostName) const;
    /// The local host name, or "".
    static QString GetIPHost();
    /// An address is one "@" with a valid domain after it.
    static bool IsValidEmailAddress(const QString &AddressString);
    /// The mail exchanger of the domain ("" when none; failures become a Status text).
    QString MXQuery(const QString &IPDomain);
    /// One ICMP echo to the address; false where the system allows no unprivileged echo.
    bool Ping(QString &Address, QString &RoundTripTime, QString &DataSize, bool &DataMatch) const;
    /// Strict Base64 decoding; any character outside the alphabet gives "".
    static QString DecodeBase64String(const QString &str2Decode);

    // Helpers of the message text, public for the tests that pin its form.
    /// The body as sent: every line end (CR LF, or a CR or LF alone) made CR LF, and lines longer
    /// than 998 characters cut.
    static QString PrepareBody(const QString &text);
    /// A header word: Base64 words for text above 7 bits or with a word too long for a line of
    /// its own, else the text (quoted when asked).
    static QString EncodeHeaderText(const QString &text, bool quote);
    /// "Sun, 5 Jan 2026 09:05:00 +0100" for a local time.
    static QString DateHeaderText(const QDateTime &local);
    /// "+hhmm" or "-hhmm" for an offset east of UTC in seconds.
    static QString TimeZoneText(int offsetSeconds);
    static QByteArray Base64EncodeBytes(const QByteArray &bytes);
    static QString Base64EncodeText(const QString &text);
    static QByteArray UUEncodeLine(const QByteArray &piece);
    static bool IsValidDomain(const QString &domain);
    static bool IsIPAddress(const QString &text);

signals:
    void SendSuccesful();
    void SendFailed(const QString &Explanation);
    void Status(const QString &Status);
    void Progress(qint32 PercentComplete);

private:
    static constexpr qint32 kLoginWaitSeconds = 5;

    enum class Flag
    {
        Connected,
        Reply,
        DataReady,
        LoginOffered,
        LoginAccepted,
        Pop3Done,
        Failure,
        Count,
    };

    // Settings and validation.
    QString ReadSetting(const QString &key, const QString &defaultValue) const;
    void WriteSetting(const QString &key, const QString &value) const;
    void AddError(const QString &message);
    void RemoveError(const QString &message);
    void ReportErrors();
    QStringList splitList(const QString &text) const;
    QStringList CleanList(const QString &text) const;
    void ValidateAddressList(const QStringList &entries, const QString &message);
    void checkNames(const QStringList &names, const QString &message);
    bool checkHost(const QString &value, const QString &message, QString &stored, const QString &key);

    // Connection and transaction.
    int socketState() const;
    bool ConnectToHost();
    bool connectAttempts(const QString &host, quint16 port);
    void CloseConnection();
    bool WaitForFlag(Flag flag, qint32 seconds, bool raiseTimeout);
    void TimeoutError();
    qint32 EstimateMessageSize() const;
    bool sendCommand(const QByteArray &line, Flag awaited, qint32 seconds);
    void write(const QByteArray &bytes);
    void onReadyRead();
    void refuseReply(const QString &message);
    void dispatchReply(const QByteArray &reply);
    void onBytesWritten(qint64 bytes);
    bool transaction();

    // Message text.
    bool LinkEmbeddedFiles();
    QString MessageIdValue() const;
    QString recipientWord(const QString &address, const QString &displayName) const;
    QString fromValue() const;
    bool sendMessageText();
    void sendDataLine(const QString &line);
    void sendHeaderLine(const QString &line);
    bool SendFile(const QString &path, int mode);
    bool waitForDrain();

    bool &flag(Flag f) { return m_flags[int(f)]; }

    QTcpSocket *m_socket = nullptr;
    SmtpReplyReader m_replies;
    /// Where the message text stands: a reply counts for it only once its end has left.
    enum class MessagePhase
    {
        None,
        Sending,
        Sent,
    } m_messagePhase = MessagePhase::None;
    bool m_flags[int(Flag::Count)] = {};
    bool m_stayConnected = false;
    bool m_closing = false; // a QUIT went out, so the peer closing is expected
    quint16 m_pop3Port = 110;
    int m_pop3Step = 0;
    qint64 m_bytesSent = 0;
    qint32 m_estimate = 0;
    qint32 m_lastPercent = -1;
    bool m_related = false;
    QString m_toText;
    QString m_ccText;

    QStringList m_errors;

    bool m_asHtml = false;
    QStringList m_attachments;
    QStringList m_attachmentNames;
    QList<bool> m_embedded;
    qint64 m_attachmentSize = 0;
    qint64 m_attachmentNameLength = 0;
    QStringList m_bcc;
    QStringList m_ccNames;
    QStringList m_cc;
    qint32 m_connectRetry = 4;
    qint32 m_connectTimeout = 40;
    QString m_contentBase;
    QString m_delimiter = QStringLiteral(";");
    qint32 m_emailValidation = 1;
    qint32 m_encodeType = 0;
    QString m_from;
    QString m_fromDisplayName;
    qint32 m_maxRecipients = 100;
    QString m_body;
    bool m_eightBit = false;
    qint32 m_messageTimeout = 60;
    QString m_password;
    bool m_persistent = false;
    qint32 m_priority = 3;
    QString m_priorityText;
    bool m_receipt = false;
    QStringList m_recipients;
    QStringList m_recipientNames;
    QString m_replyTo;
    QString m_pop3Host;
    QString m_smtpHost;
    qint32 m_hostValidation = 3;
    qint32 m_smtpPort = 25;
    QString m_subject;
    bool m_useAuth = false;
    bool m_usePopAuth = false;
    QString m_username;
};
