/*
 * Sends one mail over SMTP without blocking: start() opens the socket, and from then on socket
 * signals and a timer drive everything. m_step names the answer being waited for; onReadyRead cuts
 * the incoming bytes into replies, and handleReply checks each against the step and sends the next
 * command. After DATA, pump() feeds the message to the socket piece by piece and is called again
 * from onBytesLeft as bytes leave. The session ends in succeed() or fail(), which set Step::Ended,
 * close the socket and emit finished().
 */
#include "mail/SmtpSession.h"

#include <cstring>

#include <QHostInfo>
#include <QSslConfiguration>
#include <QSslSocket>

#include "core/Clock.h"
#include "core/modGeneral.h"

namespace
{

// Encoded text waiting in the socket object is kept below this, so a large attachment is read
// from its file only as fast as the server takes it, and what has not left is little.
constexpr qint64 kHighWater = 64 * 1024;
// The file is read in pieces of this size: a little under kHighWater once encoded.
constexpr qint64 kFileChunk = 45 * 1024;
// The server's bytes are read in pieces of this size, so one arrival can never grow the reply
// buffer by more than this before its caps are checked.
constexpr qint64 kReadChunk = 16 * 1024;

// The number formed by the reply's leading digits ("250-PIPELINING" gives 250); 0 without digits.
int replyCode(const QByteArray &reply)
{
    int code = 0;
    for (const char c : reply) {
        // Stopping above 99999 keeps a long row of digits from overflowing: the largest result is
        // 99999 * 10 + 9 = 999999. Digits beyond three count, so "2500" is not taken for 250.
        if (c < '0' || c > '9' || code > 99999) {
            break;
        }
        code = code * 10 + (c - '0');
    }
    return code;
}

// The reply for status texts and reasons: its lines joined by blanks.
QString replyText(const QByteArray &reply)
{
    QString text = QString::fromUtf8(reply).trimmed();
    // The pair goes first; otherwise the next step would turn only the line feed into a blank and
    // leave the carriage return.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString helloName(const QSslSocket *socket)
{
    const QString name = QHostInfo::localHostName();
    if (!name.isEmpty()) {
        return name;
    }
    // The address in brackets stands in for a missing host name; it needs a connected socket, and
    // the greeting step that calls this has one.
    return QLatin1Char('[') + socket->localAddress().toString() + QLatin1Char(']');
}

} // namespace

// m_recipients is read from m_p, since parameters has been moved from by then, so m_p has to be
// declared before it. Nothing connects until start().
SmtpSession::SmtpSession(Parameters parameters, QObject *parent)
    : QObject(parent)
    , m_p(std::move(parameters))
    , m_recipients(MailMessage::RecipientAddresses(m_p.account.MailTo))
{
    m_mailTimer.setInterval(m_p.tickMs);
    connect(&m_mailTimer, &QTimer::timeout, this, &SmtpSession::mailTimer_Timer);
}

SmtpSession::~SmtpSession() = default;

void SmtpSession::start()
{
    m_socket = new QSslSocket(this);
    connect(m_socket, &QSslSocket::readyRead, this, &SmtpSession::onReadyRead);
    connect(m_socket, &QSslSocket::disconnected, this, &SmtpSession::onDisconnected);
    connect(m_socket, &QSslSocket::errorOccurred, this, &SmtpSession::onSocketError);
    // Bytes have left only when the system took them: on a secure socket that is when the
    // encrypted bytes were written (its bytesWritten reports encryption, not sending).
    if (m_p.account.MailUseSSL) {
        connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &SmtpSession::onBytesLeft);
    } else {
        connect(m_socket, &QSslSocket::bytesWritten, this, &SmtpSession::onBytesLeft);
    }
    connect(m_socket, &QSslSocket::connected, this, [this] {
        // Set on connected, when the system socket exists. Bytes in the system's buffer already
        // count as gone in pendingBytes(), so this limits how many can be in that state.
        m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBufferBytes);
    });

    const quint16 port = modMail::MailPortNumber(m_p.account.MailPort);
    // The connection, the TLS handshake and the greeting share this one wait.
    beginWait();
    m_mailTimer.start();
    if (m_p.account.MailUseSSL) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setProtocol(QSsl::TlsV1_2OrLater);
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // A given list replaces the default authorities; an empty one leaves them in force.
        if (!m_p.authorities.isEmpty()) {
            config.setCaCertificates(m_p.authorities);
        }
        m_socket->setSslConfiguration(config);
        connect(m_socket, &QSslSocket::connected, this, [this] {
            modGeneral::LogEvent(QStringLiteral("Connecting with TLS"));
            setStatus(QStringLiteral("Creating Secure Session"));
            modGeneral::LogEvent(QStringLiteral("Creating secure connectiong"));
        });
        // With TLS the session moves on at encrypted, not at connected, so the step stays Connect
        // through the handshake and no reply is read before it.
        connect(m_socket, &QSslSocket::encrypted, this, &SmtpSession::onConnected);
        connect(m_socket, &QSslSocket::sslErrors, this, &SmtpSession::onSslErrors);
        m_socket->connectToHostEncrypted(m_p.account.MailServer, port);
    } else {
        connect(m_socket, &QSslSocket::connected, this, &SmtpSession::onConnected);
        m_socket->connectToHost(m_p.account.MailServer, port);
    }
}

void SmtpSession::beginWait()
{
    m_waitStartMs = core::Clock::instance().monotonicMs();
    // The ticks only feed the status text; the deadline is measured from m_waitStartMs.
    m_MailConnectTicks = 0;
}

void SmtpSession::onBytesLeft()
{
    m_lastActivityMs = core::Clock::instance().monotonicMs();
    // Passed once at most, as m_messageSent then stays set. The reply wait starts here, so a slow
    // upload does not use it up.
    if (m_endQueued && !m_messageSent && pendingBytes() == 0) {
        // Only now can the server have the whole message, so only now may it answer it.
        m_messageSent = true;
        beginWait();
    }
    pump();
}

void SmtpSession::onConnected()
{
    if (m_step != Step::Connect) {
        return;
    }
    if (m_p.account.MailUseSSL) {
        modGeneral::LogEvent(QStringLiteral("Secure Session Connected"));
        setStatus(QStringLiteral("Secure Session Connected"));
    } else {
        modGeneral::LogEvent(QStringLiteral("Connecting with no encryption"));
    }
    m_step = Step::Greeting;
    setStatus(QStringLiteral("Connected"));
    onReadyRead(); // a greeting may already be waiting
}

void SmtpSession::onReadyRead()
{
    // During Connect the bytes stay in the socket; onConnected calls this again to fetch them.
    if (m_step == Step::Ended || m_step == Step::Connect) {
        return;
    }
    QByteArray reply;
    while (m_step != Step::Ended) {
        const QByteArray arrived = m_socket->read(kReadChunk);
        if (arrived.isEmpty()) {
            return;
        }
        m_MailReplyBuffer.append(arrived);
        // One arrival can hold several replies or only part of one. handleReply may end the
        // session, and m_step is read again afterwards, so a directly connected receiver of
        // finished() must not delete this object on the spot.
        for (bool more = true; more && m_step != Step::Ended;) {
            const SmtpReplyReader::Take took = m_MailReplyBuffer.take(reply);
            switch (took) {
            case SmtpReplyReader::Take::Incomplete:
                more = false;
                break;
            case SmtpReplyReader::Take::Reply:
                handleReply(reply);
                break;
            case SmtpReplyReader::Take::LineTooLong:
            case SmtpReplyReader::Take::ReplyTooLong: {
                const bool line = took == SmtpReplyReader::Take::LineTooLong;
                fail(QStringLiteral("The mail server %1 sent a %2 longer than %3 bytes %4")
                         .arg(m_p.account.MailServer,
                              line ? QStringLiteral("reply line") : QStringLiteral("reply"),
                              QString::number(line ? SmtpReplyReader::kMaxLineBytes : SmtpReplyReader::kMaxReplyBytes),
                              waitingFor()));
                return;
            }
            }
        }
    }
}

QString SmtpSession::refusedWhat() const
{
    // m_step is already the step of the command last sent, since command() sets it before writing,
    // so this names what the reply at hand refers to.
    switch (m_step) {
    case Step::Greeting:
        return QStringLiteral("the connection");
    case Step::Hello:
        return m_p.account.MailUseAuth ? QStringLiteral("EHLO") : QStringLiteral("HELO");
    case Step::AuthLogin:
        return QStringLiteral("AUTH LOGIN");
    case Step::AuthUser:
        return QStringLiteral("the user name");
    case Step::AuthPass:
        return QStringLiteral("the password");
    case Step::MailFrom:
        return QStringLiteral("MAIL FROM");
    case Step::RcptTo:
        // With several recipients, the reason names the one refused.
        return m_recipients.size() > 1 ? QStringLiteral("RCPT TO:<%1>").arg(m_recipients.value(m_recipient))
                                       : QStringLiteral("RCPT TO");
    case Step::Data:
        return QStringLiteral("DATA");
    case Step::Message:
        return QStringLiteral("the message");
    case Step::Connect:
    case Step::Ended:
        break;
    }
    return QStringLiteral("the connection");
}

QString SmtpSession::waitingFor() const
{
    // Has to be called before fail() sets Step::Ended, as the callers do by building the reason
    // first; after that only "the connection" would be left to name.
    switch (m_step) {
    case Step::Connect:
        return QStringLiteral("while connecting");
    case Step::Greeting:
        return QStringLiteral("while waiting for the greeting");
    case Step::Message:
        return m_messageSent ? QStringLiteral("while waiting for the reply to the message")
                             : QStringLiteral("while the message was sent");
    default:
        return QStringLiteral("while waiting for the reply to ") + refusedWhat();
    }
}

void SmtpSession::handleReply(const QByteArray &reply)
{
    static const struct
    {
        Step step;
        int code;
    } kExpected[] = {
        {Step::Greeting, 220},
        {Step::Hello, 250},
        {Step::AuthLogin, 334},
        {Step::AuthUser, 334},
        {Step::AuthPass, 235},
        {Step::MailFrom, 250},
        {Step::RcptTo, 250},
        {Step::Data, 354},
        {Step::Message, 250},
    };
    int expected = 0;
    for (const auto &e : kExpected) {
        if (e.step == m_step) {
            expected = e.code;
        }
    }
    const QString text = replyText(reply);
    if (m_step == Step::Message && !m_messageSent) {
        // Whatever it says, a server that answers before it can have the end-of-data line did
        // not receive the message whole.
        fail(QStringLiteral("The mail server %1 answered before the whole message was sent: %2")
                 .arg(m_p.account.MailServer, text),
             QStringLiteral("Error: ") + text);
        return;
    }
    // Codes must match exactly, and for a reply of several lines the first line's code decides.
    // One refused recipient therefore ends the whole mail.
    if (replyCode(reply) != expected) {
        fail(QStringLiteral("The mail server %1 refused %2: %3").arg(m_p.account.MailServer, refusedWhat(), text),
             QStringLiteral("Error: ") + text);
        return;
    }

    const modMail::MailAccount &a = m_p.account;
    // With a login the steps run EHLO 250, AUTH LOGIN 334, user name 334, password 235, MAIL FROM
    // 250, RCPT TO 250 per recipient, DATA 354, message 250; without one, HELO leads straight to
    // MAIL FROM. The case is the step just answered, and it sends what comes next.
    switch (m_step) {
    case Step::Greeting:
        command(Step::Hello,
                QStringLiteral("Receiving Welcome Message"),
                (a.MailUseAuth ? "EHLO " : "HELO ") + helloName(m_socket).toUtf8());
        break;
    case Step::Hello:
        if (a.MailUseAuth) {
            command(Step::AuthLogin, QStringLiteral("Requesting Authentication"), "AUTH LOGIN");
        } else {
            command(Step::MailFrom, QStringLiteral("Sending Mail FROM"), "MAIL FROM:<" + a.MailFrom.toUtf8() + '>');
        }
        break;
    case Step::AuthLogin:
        command(Step::AuthUser,
                QStringLiteral("Sending Encoded Username"),
                modGeneral::Base64Encode(a.MailUsername.toUtf8()),
                false);
        break;
    case Step::AuthUser:
        command(Step::AuthPass,
                QStringLiteral("Sending Encoded Password"),
                modGeneral::Base64Encode(a.MailPassword.toUtf8()),
                false);
        break;
    case Step::AuthPass:
        setStatus(QStringLiteral("AUTH OK"));
        command(Step::MailFrom, QStringLiteral("Sending Mail FROM"), "MAIL FROM:<" + a.MailFrom.toUtf8() + '>');
        break;
    case Step::MailFrom:
        if (m_recipients.isEmpty()) {
            fail(QStringLiteral("The recipient list holds no address."));
            break;
        }
        m_recipient = 0;
        sendRecipient();
        break;
    case Step::RcptTo:
        // m_recipient counts the accepted ones: with three recipients, the replies for 0 and 1
        // lead to the next RCPT TO, and the third raises it to 3 and leads to DATA.
        if (++m_recipient < m_recipients.size()) {
            sendRecipient();
        } else {
            command(Step::Data, QStringLiteral("Sending Email Data"), "DATA");
        }
        break;
    case Step::Data:
        startMessage();
        break;
    case Step::Message:
        succeed();
        break;
    case Step::Connect:
    case Step::Ended:
        break;
    }
}

// A RCPT TO names one address; a recipient list gets one per address.
void SmtpSession::sendRecipient()
{
    command(Step::RcptTo, QStringLiteral("Sending Mail TO"), "RCPT TO:<" + m_recipients.at(m_recipient).toUtf8() + '>');
}

void SmtpSession::command(Step next, const QString &status, const QByteArray &text, bool logged)
{
    setStatus(status);
    // The step changes before the write and the wait begins after it, so each command has the full
    // time limit for its reply.
    m_step = next;
    // The AUTH LOGIN answers carry the user name and the password: they never reach the log.
    SendMailData(text + "\r\n", logged ? QString::fromUtf8(text) : QString());
    beginWait();
}

void SmtpSession::SendMailData(const QByteArray &text, const QString &logText)
{
    if (!logText.isEmpty()) {
        modGeneral::LogEvent((m_p.account.MailUseSSL ? QStringLiteral("Send SSL: ") : QStringLiteral("Send Standard: "))
                             + logText);
    }
    // pump() passes an empty text to get only the log entry; writing nothing leaves the socket as
    // it is.
    m_socket->write(text);
}

void SmtpSession::startMessage()
{
    setStatus(QStringLiteral("Sending Mail . . ."));
    setStatus(QStringLiteral("Sending Attachment . . ."));
    MailMessage::Inputs in;
    in.testMail = m_p.testMail;
    in.encoding = m_p.encoding;
    in.from = m_p.account.MailFrom;
    in.to = m_p.account.MailTo;
    // One reading of the clock serves the body, the Date header and the Message-ID, so they agree.
    in.now = core::Clock::instance().now();
    in.messageId = MailMessage::MessageIdValue(MailMessage::MessageIdDomain(in.from), in.now);
    in.attachments = m_p.attachments;
    in.attachmentNames = m_p.attachmentNames;
    m_pieces = MailMessage::Pieces(in);
    m_piece = 0;
    m_pieceBytes = 0;
    m_atLineStart = true;
    // Must be set before pump(), whose loop runs only in this step. The activity time below starts
    // the silence limit afresh.
    m_step = Step::Message;
    m_lastActivityMs = core::Clock::instance().monotonicMs();
    pump();
}

qint64 SmtpSession::pendingBytes() const
{
    // On a TLS socket text waits twice, first unencrypted and then encrypted; both must be empty
    // before the message counts as sent.
    return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite();
}

void SmtpSession::writeStuffed(const QByteArray &text)
{
    // SMTP ends the data at a line holding a single "."; a line of the message that starts with
    // "." gets a second one, which the server removes (uuencoded lines of 14 bytes start so).
    QByteArray out;
    out.reserve(text.size() + 64);
    const char *data = text.constData();
    const qsizetype size = text.size();
    qsizetype at = 0;
    while (at < size) {
        // The flag lasts across calls, because a file chunk can end in mid-line: "ab" followed by
        // ".c" adds no dot, while "ab" with its line end followed by ".c" sends "..c".
        if (m_atLineStart && data[at] == '.') {
            out += '.';
        }
        const void *newline = std::memchr(data + at, '\n', static_cast<size_t>(size - at));
        const qsizetype end = newline != nullptr ? static_cast<const char *>(newline) - data + 1 : size;
        out.append(data + at, end - at);
        m_atLineStart = newline != nullptr;
        at = end;
    }
    m_pieceBytes += out.size();
    m_socket->write(out);
}

void SmtpSession::pump()
{
    // m_encoder tells where the piece stands: without one the head is still to be written, with
    // one the file is under way. The amount waiting is tested before each round, so it can go over
    // kHighWater by about one encoded chunk; the loop then stops until onBytesLeft calls again.
    while (m_step == Step::Message && !m_endQueued && pendingBytes() < kHighWater) {
        const MailMessage::Piece &piece = m_pieces.at(m_piece);
        if (!m_encoder) {
            if (!piece.statusText.isEmpty()) {
                setStatus(piece.statusText);
            }
            writeStuffed(piece.head);
            if (!piece.file.isEmpty()) {
                m_encoder = std::make_unique<modUUEncode::FileEncoder>(piece.file, piece.encoding, piece.name);
                if (const core::Status opened = m_encoder->open(); !opened) {
                    // The head is already queued by now, so the session cannot go on without the
                    // file; fail() drops the connection, and the server gets no end line.
                    fail(opened.error());
                    return;
                }
                continue;
            }
        } else {
            // 45 * 1024 is 46080 bytes, or 61440 Base64 characters before line ends, against the
            // 65536 of kHighWater.
            const core::Result<QByteArray> chunk = m_encoder->next(kFileChunk);
            if (!chunk) {
                // Ending without the "." line makes the server drop the half-sent message.
                fail(chunk.error());
                return;
            }
            writeStuffed(*chunk);
            if (!m_encoder->atEnd()) {
                continue;
            }
            writeStuffed(piece.tail);
        }
        m_encoder.reset();
        if (m_piece == m_pieces.size() - 1) {
            // The end line must stand on a line of its own. It goes straight to the socket, since
            // writeStuffed would double its dot.
            if (!m_atLineStart) {
                writeStuffed("\r\n");
            }
            m_socket->write(".\r\n", 3);
            m_pieceBytes += 3;
            // Stops the loop as well, before m_piece passes the end of m_pieces.
            m_endQueued = true;
        }
        SendMailData(QByteArray(), QStringLiteral("[message piece, %1 bytes]").arg(m_pieceBytes));
        m_pieceBytes = 0;
        ++m_piece;
    }
}

void SmtpSession::succeed()
{
    m_step = Step::Ended;
    m_mailTimer.stop();
    // The reply to QUIT is not awaited: the message has been accepted.
    SendMailData("QUIT\r\n", QStringLiteral("QUIT"));
    setStatus(QStringLiteral("Message Sent"));
    CloseMailSockets(true);
    emit finished(true, QString());
}

void SmtpSession::fail(const QString &reason, const QString &status)
{
    // Only the first failure counts: one broken connection can raise both errorOccurred and
    // disconnected, and finished() must come once.
    if (m_step == Step::Ended) {
        return;
    }
    m_step = Step::Ended;
    m_mailTimer.stop();
    m_encoder.reset();
    setStatus(status.isEmpty() ? QStringLiteral("Error: ") + reason : status);
    CloseMailSockets(false);
    emit finished(false, reason);
}

void SmtpSession::CloseMailSockets(bool graceful)
{
    // Disconnected first, because closing raises signals of its own that would reach the handlers.
    // Needs m_socket, so succeed() and fail() can run only after start().
    disconnect(m_socket, nullptr, this, nullptr);
    // Queued text, here QUIT, still goes out on the graceful path, as disconnectFromHost waits for
    // it; abort() throws queued text away at once.
    if (graceful) {
        m_socket->flush();
        m_socket->disconnectFromHost();
    } else {
        m_socket->abort();
    }
}

void SmtpSession::onDisconnected()
{
    fail(QStringLiteral("The mail server %1 closed the connection %2").arg(m_p.account.MailServer, waitingFor()));
}

void SmtpSession::onSslErrors(const QList<QSslError> &errors)
{
    QStringList texts;
    for (const QSslError &error : errors) {
        switch (error.error()) {
        case QSslError::HostNameMismatch:
            texts << QStringLiteral("the certificate's name does not match the server name");
            break;
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::CertificateUntrusted:
            texts << QStringLiteral("the certificate's issuer is not trusted");
            break;
        default:
            texts << error.errorString();
            break;
        }
    }
    // Several of the codes above give the same sentence, and one certificate can raise more than
    // one of them.
    texts.removeDuplicates();
    m_sslFailure = QStringLiteral("The TLS certificate of %1 was refused: %2")
                       .arg(m_p.account.MailServer, texts.join(QLatin1String("; ")));
    // The errors are not ignored: the socket ends the handshake and reports an error next.
}

void SmtpSession::onSocketError()
{
    // onSslErrors has the exact cause; the socket's own error after it would say only that the
    // handshake failed.
    if (!m_sslFailure.isEmpty()) {
        fail(m_sslFailure);
        return;
    }
    switch (m_socket->error()) {
    case QAbstractSocket::RemoteHostClosedError:
        onDisconnected();
        return;
    case QAbstractSocket::SslHandshakeFailedError:
        fail(QStringLiteral("The TLS handshake with %1 failed: %2")
                 .arg(m_p.account.MailServer, m_socket->errorString()));
        return;
    default:
        break;
    }
    if (m_step == Step::Connect) {
        fail(QStringLiteral("Could not connect to %1: %2").arg(m_p.account.MailServer, m_socket->errorString()));
    } else {
        fail(QStringLiteral("The connection to %1 failed %2: %3")
                 .arg(m_p.account.MailServer, waitingFor(), m_socket->errorString()));
    }
}

void SmtpSession::mailTimer_Timer()
{
    // While sending, the pieces' own status texts stay on show and the time counts from the last
    // bytes that left; once the end line has gone out, the ordinary reply deadline applies.
    const bool sending = m_step == Step::Message && !m_messageSent;
    if (!sending) {
        setStatus(
            QStringLiteral("Connecting to Mail Server %1... (%2)").arg(m_p.account.MailServer).arg(m_MailConnectTicks));
    }
    ++m_MailConnectTicks;
    // A wait for the server ends at its deadline, whatever trickles in meanwhile; the message
    // itself has only a silence limit, so a server that keeps taking it is never cut off.
    const qint64 since = core::Clock::instance().monotonicMs() - (sending ? m_lastActivityMs : m_waitStartMs);
    if (since < kMailTimeoutSeconds * 1000) {
        return;
    }
    QString reason;
    // Relies on Connect and Greeting coming first in Step.
    if (m_step <= Step::Greeting) {
        reason = QStringLiteral("Could not connect to %1 - timed out").arg(m_p.account.MailServer);
    } else {
        reason = QStringLiteral("The mail server %1 timed out %2").arg(m_p.account.MailServer, waitingFor());
        // Tells a server that fell silent in mid-reply from one that sent nothing.
        if (!sending && m_MailReplyBuffer.holdsPartOfAReply()) {
            reason += QStringLiteral(": its reply did not end within %1 seconds").arg(kMailTimeoutSeconds);
        }
    }
    // Set before fail(), so it already holds when finished() is emitted.
    m_timedOut = true;
    fail(reason, QStringLiteral("Error: ") + reason);
}

void SmtpSession::setStatus(const QString &text)
{
    emit statusChanged(text);
}
