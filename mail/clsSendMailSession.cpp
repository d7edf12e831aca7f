// The connection, the SMTP and POP3 dialogues and the mail transaction of clsSendMail.

#include <algorithm>
#include <cmath>
#include <limits>

#include <QTcpSocket>

#include "core/Wait.h"
#include "mail/clsSendMail.h"
#include "mail/clsSendMailTexts.h"

using namespace sendmail;

namespace
{

// Characters outside Latin-1 become "?" in toLatin1(), so only Latin-1 user names and passwords
// reach the POP3 server unchanged.
QByteArray crlf(const QString &line)
{
    return line.toLatin1() + "\r\n";
}

} // namespace

// Reduces the socket states to three numbers: 0 is closed, 7 is open and usable, and 6 is anything
// in between. Callers may start a connection only at 0 and talk only at 7; at 6 they abort first
// or wait.
int clsSendMail::socketState() const
{
    switch (m_socket->state()) {
    case QAbstractSocket::UnconnectedState:
        return 0;
    case QAbstractSocket::ConnectedState:
        return 7;
    default:
        return 6; // looking up, connecting or closing
    }
}

void clsSendMail::write(const QByteArray &bytes)
{
    if (!bytes.isEmpty()) {
        m_socket->write(bytes);
    }
}

// Runs the event loop until the awaited flag or Failure is set, or the time is up. The flags are
// set by the reply handling during that wait. A time of zero or less gives false at once, even if
// the flag is already set, and reports no timeout.
bool clsSendMail::WaitForFlag(Flag awaited, qint32 seconds, bool raiseTimeout)
{
    if (seconds <= 0) {
        return false;
    }
    const core::WaitResult waited = core::waitUntil(
        [&] {
            return flag(awaited) || flag(Flag::Failure);
        },
        seconds * 1000,
        {},
        10);
    // The awaited flag wins over Failure, so true does not rule out a failure that came in the
    // same wait. Callers that care test Failure as well.
    if (flag(awaited)) {
        return true;
    }
    // Only a real timeout is reported here. A wait ended by Failure returns false quietly.
    if (waited == core::WaitResult::TimedOut && raiseTimeout) {
        TimeoutError();
    }
    return false;
}

void clsSendMail::TimeoutError()
{
    AddError(QLatin1String(kErrTimeout));
    ReportErrors();
}

bool clsSendMail::sendCommand(const QByteArray &line, Flag awaited, qint32 seconds)
{
    // The flag may still be set from the previous command. It has to be cleared before the write,
    // or the wait would end at once on the old reply.
    flag(awaited) = false;
    write(line + "\r\n");
    return WaitForFlag(awaited, seconds, true) && !flag(Flag::Failure);
}

// ---- Replies ----

void clsSendMail::onReadyRead()
{
    // Read in pieces, so a server that floods is stopped by the reader's caps before it can
    // fill memory.
    constexpr qint64 kReadChunk = 16 * 1024;
    QByteArray reply;
    while (socketState() == 7) {
        const QByteArray arrived = m_socket->read(kReadChunk);
        if (arrived.isEmpty()) {
            return;
        }
        m_replies.append(arrived);
        // One read may hold several replies or only part of one. Complete ones are handled in
        // order, and an incomplete rest stays in the reader until more bytes arrive.
        for (;;) {
            const SmtpReplyReader::Take took = m_replies.take(reply);
            if (took == SmtpReplyReader::Take::Incomplete) {
                break;
            }
            if (took == SmtpReplyReader::Take::LineTooLong) {
                refuseReply(QLatin1String(kErrLongLine));
                return;
            }
            if (took == SmtpReplyReader::Take::ReplyTooLong) {
                refuseReply(QLatin1String(kErrLongReply));
                return;
            }
            // Handling the previous reply may have aborted the connection; replies still taken
            // after that are dropped.
            if (socketState() == 7) {
                dispatchReply(reply);
            }
        }
    }
}

void clsSendMail::refuseReply(const QString &message)
{
    // No QUIT for a server that talks out of turn: the connection ends here.
    m_replies.clear();
    // Set before abort(), so that the disconnection this causes already counts as expected.
    m_closing = true;
    m_socket->abort();
    AddError(message);
    ReportErrors();
}

// Turns one complete reply into flags that end the waits in WaitForFlag, or into the next line of
// a log-in dialogue. The message phase is checked first, because while a message is under way the
// same code means something else: a 250 is then the verdict on the mail, not the answer to a
// command.
void clsSendMail::dispatchReply(const QByteArray &reply)
{
    QString text = QString::fromLatin1(reply);
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) {
        text.chop(1);
    }
    // Three characters cover both protocols: "250" for SMTP, and "+OK" or "-ER" (the start of
    // "-ERR") for POP3.
    const QString code = text.left(3).toUpper();
    if (m_messagePhase == MessagePhase::Sending
        || (m_messagePhase == MessagePhase::Sent && m_socket->bytesToWrite() > 0)) {
        // The server cannot have the whole message yet, so whatever it says is out of turn.
        refuseReply(QLatin1String(kErrEarlyReply) + text);
        return;
    }
    if (m_messagePhase == MessagePhase::Sent) {
        // Only a 250 accepts the message; "221" (closing) or any other code does not.
        m_messagePhase = MessagePhase::None;
        if (code == QLatin1String("250")) {
            flag(Flag::Reply) = true;
        } else {
            AddError(text);
            ReportErrors();
        }
        return;
    }
    // 220 is the greeting ConnectToHost() waits for, 221 answers QUIT, and 251 accepts a recipient
    // the server will forward.
    if (code == QLatin1String("220") || code == QLatin1String("221") || code == QLatin1String("251")) {
        flag(Flag::Reply) = true;
    } else if (code == QLatin1String("250")) {
        // The whole multi-line reply is searched, so "AUTH" and "LOGIN" count wherever they stand.
        // Only ConnectToHost() reads the result, after an EHLO.
        if (text.contains(QLatin1String("auth"), Qt::CaseInsensitive)
            && text.contains(QLatin1String("login"), Qt::CaseInsensitive)) {
            flag(Flag::LoginOffered) = true;
        }
        flag(Flag::Reply) = true;
    } else if (code == QLatin1String("235")) {
        flag(Flag::LoginAccepted) = true;
    } else if (code == QLatin1String("334")) {
        // The server's prompt is Base64 text after the code. The decoded words decide whether the
        // user name or the password is sent, so the order in which the server asks does not
        // matter.
        QString prompt = text.mid(3).trimmed();
        prompt.remove(QStringLiteral("\r\n"));
        prompt = DecodeBase64String(prompt);
        if (prompt.contains(QLatin1String("username"), Qt::CaseInsensitive)) {
            write(Base64EncodeText(m_username).toLatin1());
        } else if (prompt.contains(QLatin1String("password"), Qt::CaseInsensitive)) {
            write(Base64EncodeText(m_password).toLatin1());
        } else {
            write("\r\n*\r\n");
        }
    } else if (code == QLatin1String("354")) {
        flag(Flag::DataReady) = true;
    } else if (code == QLatin1String("211") || code == QLatin1String("214")) {
        // Help and status texts ask nothing of us.
    } else if (code == QLatin1String("+OK")) {
        // The POP3 log-in moves one step with each "+OK": the greeting (step 0) brings USER, the
        // next PASS, the next QUIT, and the fourth "+OK" (step 3) sets Pop3Done. ConnectToHost()
        // only waits for that flag.
        switch (m_pop3Step) {
        case 0:
            write(crlf(QStringLiteral("USER ") + m_username));
            break;
        case 1:
            write(crlf(QStringLiteral("PASS ") + m_password));
            break;
        case 2:
            // The server closes the connection after QUIT, so the closing is marked as expected
            // before the command leaves.
            m_closing = true;
            write("QUIT\r\n");
            break;
        default:
            flag(Flag::Pop3Done) = true;
            m_pop3Step = 0;
            // Returns past the increment below, so the step stays at 0 for the next log-in.
            return;
        }
        ++m_pop3Step;
    } else if (code == QLatin1String("-ER")) {
        flag(Flag::Pop3Done) = false;
        m_pop3Step = 0;
        // Ends the wait for Pop3Done at once instead of letting it run to its timeout.
        flag(Flag::Failure) = true;
        AddError(text);
        ReportErrors();
    } else {
        AddError(text);
        ReportErrors();
    }
}

void clsSendMail::onBytesWritten(qint64 bytes)
{
    m_bytesSent += bytes;
    qint32 percent = 0;
    if (m_estimate >= 1) {
        // With an estimate of 2000 bytes and 500 sent this gives 25. The cap is needed because the
        // estimate can be lower than what is really sent.
        percent = qint32(qMin<qint64>(100, std::llround(double(m_bytesSent) * 100.0 / m_estimate)));
    }
    // Many writes leave the rounded percentage unchanged; the signal is sent only when it moves.
    if (percent != m_lastPercent) {
        m_lastPercent = percent;
        if (socketState() == 7) {
            emit Progress(percent);
        }
    }
}

// ---- Connection ----

bool clsSendMail::connectAttempts(const QString &host, quint16 port)
{
    for (int attempt = 0; attempt < m_connectRetry; ++attempt) {
        if (socketState() == 7) {
            flag(Flag::Connected) = true;
            return true;
        }
        flag(Flag::Connected) = false;
        if (socketState() == 0) {
            m_closing = false;
            m_socket->connectToHost(host, port);
        }
        if (WaitForFlag(Flag::Connected, m_connectTimeout, false)) {
            return true;
        }
        if (flag(Flag::Failure)) {
            return false;
        }
        // Brings the socket back to state 0, without which the next round would not call
        // connectToHost().
        m_socket->abort();
    }
    return flag(Flag::Connected);
}

bool clsSendMail::ConnectToHost()
{
    // A connection kept open is used as it is, with no new greeting or log-in.
    if (socketState() == 7) {
        return true;
    }
    if (socketState() != 0) {
        m_socket->abort();
    }
    m_replies.clear();
    if (m_smtpHost.isEmpty()) {
        // The host found is stored in the property, so later sends do not look it up again.
        m_smtpHost = MXQuery(QString());
        if (m_smtpHost.isEmpty()) {
            AddError(QLatin1String(kErrSmtpHost));
            ReportErrors();
            return false;
        }
    }

    // The POP3 log-in comes first and uses the same socket as SMTP, so it must be over and its
    // connection gone before the SMTP connection starts.
    if (m_usePopAuth) {
        emit Status(QStringLiteral("Connecting to POP3 Server (") + m_pop3Host + QStringLiteral(")..."));
        flag(Flag::Failure) = false;
        flag(Flag::Connected) = false;
        flag(Flag::Pop3Done) = false;
        m_pop3Step = 0;
        if (m_pop3Host.isEmpty()) {
            AddError(QLatin1String(kErrPop3Host));
            ReportErrors();
            return false;
        }
        connectAttempts(m_pop3Host, m_pop3Port);
        if (flag(Flag::Failure)) {
            return false;
        }
        const bool done = WaitForFlag(Flag::Pop3Done, m_connectTimeout, false);
        m_closing = true;
        m_socket->abort();
        // Leftover POP3 bytes must not be read as the beginning of the SMTP greeting.
        m_replies.clear();
        if (flag(Flag::Failure)) {
            return false;
        }
        // Only a dialogue that reached its end counts as a log-in.
        if (!done) {
            TimeoutError();
            return false;
        }
        emit Status(QStringLiteral("POP3 Authentication Successful..."));
    }

    // Cleared before connecting, not after: the greeting may arrive while connectAttempts() is
    // still waiting, and clearing Reply later would lose it.
    flag(Flag::Reply) = false;
    flag(Flag::DataReady) = false;
    flag(Flag::LoginOffered) = false;
    flag(Flag::LoginAccepted) = false;
    flag(Flag::Failure) = false;
    flag(Flag::Connected) = false;
    if (socketState() != 0) {
        m_socket->abort();
    }
    emit Status(QStringLiteral("Connecting to SMTP Server (") + m_smtpHost + QStringLiteral(")..."));
    connectAttempts(m_smtpHost, quint16(m_smtpPort));
    if (flag(Flag::Failure)) {
        return false;
    }
    const bool greeted = WaitForFlag(Flag::Reply, m_connectTimeout, false);
    if (socketState() != 7 || flag(Flag::Failure) || !flag(Flag::Connected) || !greeted) {
        // With Failure set, a timeout message on top would be misleading.
        if (!flag(Flag::Failure)) {
            TimeoutError();
        }
        return false;
    }

    emit Status(QStringLiteral("Initializing Communications..."));
    const qsizetype at = m_from.indexOf(QLatin1Char('@'));
    const QString domain = at >= 0 ? m_from.mid(at + 1) : m_from;
    // EHLO is needed for a log-in because only its reply lists the server's extensions; HELO is
    // enough otherwise.
    const QString hello = (m_useAuth ? QStringLiteral("EHLO ") : QStringLiteral("HELO ")) + domain;
    if (!sendCommand(hello.toLatin1(), Flag::Reply, m_connectTimeout)) {
        return false;
    }
    if (!m_useAuth) {
        return true;
    }
    // The EHLO reply was gathered whole, so whether it offers a log-in is known already.
    if (!flag(Flag::LoginOffered)) {
        emit Status(QStringLiteral("Login Not Supported by Host, Continuing..."));
        return true;
    }
    emit Status(QStringLiteral("Sending Login Authentication..."));
    flag(Flag::LoginAccepted) = false;
    // Only the start of the exchange is sent here. dispatchReply() answers the 334 prompts during
    // the wait below, and a 235 sets LoginAccepted. The whole exchange has kLoginWaitSeconds,
    // whatever the connect timeout.
    write("AUTH Login\r\n");
    const bool accepted = WaitForFlag(Flag::LoginAccepted, kLoginWaitSeconds, false);
    if (accepted && !flag(Flag::Failure)) {
        emit Status(QStringLiteral("Host Login OK!"));
        return true;
    }
    emit Status(QStringLiteral("Host Login Failed!"));
    // A refusing reply was reported as it came; silence is reported here.
    if (!flag(Flag::Failure)) {
        TimeoutError();
    }
    return false;
}

// Says QUIT, then waits up to 2 seconds for the answer and up to 2 more for the socket to close.
// Silence is not reported as an error, and abort() ends whatever is left.
void clsSendMail::CloseConnection()
{
    if (socketState() == 0) {
        return;
    }
    emit Status(QStringLiteral("Closing Connection..."));
    m_closing = true;
    if (socketState() == 7) {
        flag(Flag::Reply) = false;
        write("QUIT\r\n");
        WaitForFlag(Flag::Reply, 2, false);
        m_socket->disconnectFromHost();
        core::waitUntil(
            [&] {
                return socketState() == 0;
            },
            2000,
            {},
            10);
    }
    m_socket->abort();
}

bool clsSendMail::Connect()
{
    // Stays set even if connecting fails, so a later successful send() leaves its connection open
    // until Disconnect().
    m_stayConnected = true;
    // A Failure left from an earlier operation would end every wait at once.
    flag(Flag::Failure) = false;
    return ConnectToHost();
}

void clsSendMail::Disconnect()
{
    m_stayConnected = false;
    CloseConnection();
}

// ---- Transaction ----

qint32 clsSendMail::EstimateMessageSize() const
{
    const auto len = [](const QString &s) {
        return qint64(s.size());
    };
    qint64 size = len(m_from) + 93;
    if (m_useAuth) {
        size = 2 * len(m_from) + 118;
        if (!m_username.isEmpty()) {
            size += len(m_username) * 4 / 3;
        }
        if (!m_password.isEmpty()) {
            size += len(m_password) * 4 / 3;
        }
    }
    // To and Cc addresses count twice because they appear in RCPT TO and again in a header; Bcc
    // addresses appear only in RCPT TO. Two To addresses of 10 characters add 35 + 41 = 76.
    const auto addresses = [&](const QStringList &list, int doubled) {
        for (int i = 0; i < list.size(); ++i) {
            size += doubled * len(list[i]) + 15 + (i > 0 ? 6 : 0);
        }
    };
    addresses(m_recipients, 2);
    addresses(m_cc, 2);
    addresses(m_bcc, 1);
    for (const QString &name : m_recipientNames + m_ccNames) {
        size += len(name) + 11;
    }
    if (!m_fromDisplayName.isEmpty()) {
        size += len(m_fromDisplayName) + 3;
    }
    size += len(m_from);
    if (!m_replyTo.isEmpty()) {
        size += len(m_replyTo) + 14;
    }
    size += len(m_subject) + len(m_body);
    if (m_encodeType == 0) {
        size += (m_asHtml && !m_contentBase.isEmpty()) ? len(m_contentBase) + 82 : 64;
        if (m_receipt) {
            size += len(m_fromDisplayName) + 36 + len(m_from);
        }
    }
    if (!m_attachments.isEmpty()) {
        // Both encodings turn 3 bytes into 4 characters. Line overhead comes on top: 3 characters
        // per 45 bytes for UUEncode, 2 per 57 bytes for Base64. A 57000-byte file in Base64 counts
        // 76000 + 2000.
        size += m_attachmentSize * 4 / 3;
        if (m_encodeType == 1) {
            size += 3 * (m_attachmentSize / 45) + m_attachmentNameLength + 20 * m_attachments.size();
        } else {
            size += 2 * (m_attachmentSize / 57) + 42 + 2 * m_attachmentNameLength + 182 * m_attachments.size() + 290;
        }
    }
    // Summed in 64 bits and capped here, so huge attachments cannot overflow the 32-bit result.
    return qint32(qMin<qint64>(size, std::numeric_limits<qint32>::max()));
}

// Adds the checks that need several properties to the errors the setters left, and contacts the
// server only if the list is empty. It then connects if necessary, runs the transaction and closes
// the connection unless Connect() asked to keep it.
void clsSendMail::send()
{
    if (m_from.isEmpty()) {
        AddError(QLatin1String(kErrSender));
    }
    if (m_asHtml && m_encodeType == 1) {
        AddError(QLatin1String(kErrHtmlNeedsMime));
    }
    const qsizetype total = m_recipients.size() + m_cc.size() + m_bcc.size();
    if (total == 0) {
        AddError(QLatin1String(kErrNoRecipient));
    }
    // Counts To, Cc and Bcc together; with the default limit 100 recipients pass and 101 are
    // refused.
    if (total > m_maxRecipients) {
        AddError(QLatin1String(kErrTooMany));
    }
    // transaction() reads names by the index of the address, so both lists must be equally long.
    // Missing names become empty and surplus ones are dropped.
    m_recipientNames.resize(m_recipients.size());
    m_ccNames.resize(m_cc.size());
    if (!m_errors.isEmpty()) {
        ReportErrors();
        return;
    }
    m_related = !m_attachments.isEmpty() && LinkEmbeddedFiles();
    m_estimate = EstimateMessageSize();
    m_lastPercent = -1;
    flag(Flag::Failure) = false;
    if (socketState() != 7 && !ConnectToHost()) {
        return;
    }
    if (!transaction()) {
        return;
    }
    // The byte count may end short of the estimate, so the final 100 is sent explicitly.
    emit Progress(100);
    emit Status(QStringLiteral("Transmission Complete..."));
    if (!m_stayConnected) {
        // Closing comes before SendSuccesful, so a connection that is not kept is already gone
        // when the caller hears of the success.
        CloseConnection();
    }
    emit SendSuccesful();
}

// Runs one mail in the order SMTP demands: sender, recipients, DATA, text, then the server's
// verdict. The first step that fails ends it, so a single refused recipient stops the mail for
// all.
bool clsSendMail::transaction()
{
    // Progress counts this mail alone, not the bytes of connecting or of an earlier mail.
    m_bytesSent = 0;
    m_toText.clear();
    m_ccText.clear();
    emit Status(QStringLiteral("Sending Sender Information..."));
    if (!sendCommand((QStringLiteral("MAIL FROM: <") + m_from + QLatin1Char('>')).toLatin1(),
                     Flag::Reply,
                     m_messageTimeout)) {
        return false;
    }
    emit Status(QStringLiteral("Sending Recipient Information..."));
    const auto rcpt = [&](const QString &address) {
        return sendCommand((QStringLiteral("RCPT TO: <") + address + QLatin1Char('>')).toLatin1(),
                           Flag::Reply,
                           m_messageTimeout);
    };
    // Folds the address header: each further address starts a new line with a tab, which marks it
    // as a continuation.
    const QString separator = QStringLiteral(", \r\n\t");
    for (int i = 0; i < m_recipients.size(); ++i) {
        if (!rcpt(m_recipients[i])) {
            return false;
        }
        m_toText += (m_toText.isEmpty() ? QString() : separator) + recipientWord(m_recipients[i], m_recipientNames[i]);
    }
    for (int i = 0; i < m_cc.size(); ++i) {
        if (!rcpt(m_cc[i])) {
            return false;
        }
        m_ccText += (m_ccText.isEmpty() ? QString() : separator) + recipientWord(m_cc[i], m_ccNames[i]);
    }
    // Bcc addresses go only into RCPT TO; no header text is collected for them, so they stay
    // hidden from the other recipients.
    for (const QString &address : std::as_const(m_bcc)) {
        if (!rcpt(address.trimmed())) {
            return false;
        }
    }
    emit Status(QStringLiteral("Sending Message..."));
    if (!sendCommand("DATA", Flag::DataReady, m_messageTimeout)) {
        return false;
    }
    // Still set from the last RCPT TO. If it stayed set, the final wait would take the message as
    // accepted before the server had answered.
    flag(Flag::Reply) = false;
    m_messagePhase = MessagePhase::Sending;
    const bool sent = sendMessageText();
    // Must be set before the wait, since dispatchReply() refuses a reply in the Sending phase and
    // takes it as the verdict in Sent.
    m_messagePhase = sent ? MessagePhase::Sent : MessagePhase::None;
    const bool accepted = sent && WaitForFlag(Flag::Reply, m_messageTimeout, true) && !flag(Flag::Failure);
    // After a timeout no reply has reset the phase; left at Sent, it would make the next reply
    // look like a verdict on this message.
    m_messagePhase = MessagePhase::None;
    return accepted;
}
