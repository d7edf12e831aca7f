#pragma once

#include <memory>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QTimer>

#include "mail/MailMessage.h"
#include "mail/SmtpReplyReader.h"
#include "mail/modMail.h"

class QSslSocket;

/// One SMTP dialogue from the connection to "QUIT", driven by the socket's notices (nothing in it
/// waits). Replies are gathered whole by the multi-line rule, within the caps of SmtpReplyReader;
/// the message is encoded and sent in pieces as the socket takes them, so memory stays flat for
/// any attachment size.
///
/// Every failure ends the send at once with a reason naming the step. Times are on the program's
/// clock, checked by the mail timer:
///  - each wait for the server has a deadline of kMailTimeoutSeconds from its start, however
///    many bytes arrive meanwhile: the connection, the TLS handshake and the greeting together,
///    then each reply to a command;
///  - while the message goes out there is no deadline, only a silence limit of as long: a server
///    that keeps taking bytes, however slowly, is never cut off. So that this measures the
///    server, the socket's send buffer is kept small and more is fed only as bytes leave;
///  - the reply to the message is awaited only once its end-of-data line has left the socket,
///    and only that reply counts: a reply of any kind before it is a protocol error.
class SmtpSession final : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMailTimeoutSeconds = 30;

    struct Parameters
    {
        modMail::MailAccount account;
        bool testMail = false;
        QStringList attachments;
        QStringList attachmentNames; ///< as MailMessage::Inputs::attachmentNames
        QString encoding;
        /// Authorities a secure send trusts; empty: the system's.
        QList<QSslCertificate> authorities;
        /// How often the mail timer looks at the clock (tests step the clock faster than a second).
        int tickMs = 1000;
    };

    /// The socket's send buffer asked of the system: what sits there has not yet been taken by
    /// the server, so it bounds how long a slow server may take a part without moving anything.
    static constexpr int kSendBufferBytes = 128 * 1024;

    explicit SmtpSession(Parameters parameters, QObject *parent = nullptr);
    ~SmtpSession() override;

    /// Connects; the rest follows from the socket's notices.
    void start();
    /// Ends the send at once as failed with the reason (the connection is dropped).
    void cancel(const QString &reason) { fail(reason, reason); }
    /// Whether the send ended because nothing moved for kMailTimeoutSeconds.
    bool timedOut() const { return m_timedOut; }

signals:
    void statusChanged(const QString &text);
    void finished(bool succeeded, const QString &reason);

private:
    enum class Step
    {
        Connect,
        Greeting,
        Hello,
        AuthLogin,
        AuthUser,
        AuthPass,
        MailFrom,
        RcptTo,
        Data,
        Message,
        Ended,
    };

    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onSocketError();
    void onSslErrors(const QList<QSslError> &errors);
    void mailTimer_Timer();
    void onBytesLeft();
    void beginWait();

    void handleReply(const QByteArray &reply);
    void sendRecipient();
    void command(Step next, const QString &status, const QByteArray &text, bool logged = true);
    void SendMailData(const QByteArray &text, const QString &logText);
    void startMessage();
    void pump();
    void writeStuffed(const QByteArray &text);
    void CloseMailSockets(bool graceful);
    void fail(const QString &reason, const QString &status = QString());
    void succeed();
    void setStatus(const QString &text);
    QString waitingFor() const;
    QString refusedWhat() const;
    qint64 pendingBytes() const;

    Parameters m_p;
    QStringList m_recipients; ///< the addresses of the account's recipient text
    int m_recipient = 0;      ///< the one whose RCPT TO is out
    QSslSocket *m_socket = nullptr;
    QTimer m_mailTimer;
    Step m_step = Step::Connect;
    SmtpReplyReader m_MailReplyBuffer;
    int m_MailConnectTicks = 0;
    qint64 m_waitStartMs = 0;    ///< start of the wait for the server in progress
    qint64 m_lastActivityMs = 0; ///< when bytes of the message last left the socket
    QString m_sslFailure;
    bool m_timedOut = false;

    // The message while it is sent.
    QList<MailMessage::Piece> m_pieces;
    int m_piece = 0;
    std::unique_ptr<modUUEncode::FileEncoder> m_encoder;
    qint64 m_pieceBytes = 0;
    bool m_endQueued = false;   ///< the end-of-data line is written into the socket
    bool m_messageSent = false; ///< ... and has left it
    bool m_atLineStart = true;
};
