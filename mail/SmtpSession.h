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
#include "mail/modMail.h"

class QSslSocket;

/// One SMTP dialogue from the connection to "QUIT", driven by the socket's notices (nothing in it
/// waits). Replies are gathered whole by the multi-line rule; the message is encoded and sent in
/// pieces as the socket takes them, so memory stays flat for any attachment size.
///
/// Every failure ends the send at once with a reason naming the step. The mail timer ends a send
/// through which no byte has moved for kMailTimeoutSeconds (by the program's clock).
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
        QString encoding;
        /// Authorities a secure send trusts; empty: the system's.
        QList<QSslCertificate> authorities;
    };

    explicit SmtpSession(Parameters parameters, QObject *parent = nullptr);
    ~SmtpSession() override;

    /// Connects; the rest follows from the socket's notices.
    void start();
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
    void noteActivity();

    bool takeReply(QByteArray &reply);
    void handleReply(const QByteArray &reply);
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
    QSslSocket *m_socket = nullptr;
    QTimer m_mailTimer;
    Step m_step = Step::Connect;
    QByteArray m_MailReplyBuffer;
    int m_MailConnectTicks = 0;
    qint64 m_lastActivityMs = 0;
    QString m_sslFailure;
    bool m_timedOut = false;

    // The message while it is sent.
    QList<MailMessage::Piece> m_pieces;
    int m_piece = 0;
    std::unique_ptr<modUUEncode::FileEncoder> m_encoder;
    qint64 m_pieceBytes = 0;
    bool m_messageSent = false;
    bool m_atLineStart = true;
};
