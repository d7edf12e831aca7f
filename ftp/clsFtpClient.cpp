/*
 * Runs an FTP session as an event-driven state machine: a public call starts an action, sends its
 * first command and returns, and the replies arriving later decide in dispatch() whether another
 * command follows or the action ends. m_action names the running action, and m_lastCommand tells
 * which step a reply belongs to. An action is cleared before its completion is raised, so a
 * listener can start the next one from the signal. The time limits take effect when a waiting
 * caller asks CheckTimeOut(). After a cancel, a sync command separates late replies from those to
 * the next command.
 */
#include "ftp/clsFtpClient.h"

#include <numeric>

#include <QFile>
#include <QPointer>

#include "core/Clock.h"
#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/modErrHandler.h"
#include "ftp/FtpLogging.h"
#include "ftp/ListingParser.h"
#include "ftp/clsFtpSocket.h"
#include "ftp/clsFtpTimeout.h"

namespace
{

constexpr char kRefusedSource[] = "clsFtpClient";
constexpr char kNoDirectoryText[] = "Cannot retrieve the current directory path. Unexpected server response.";
// Ends in a space because SendFtpCommand appends the socket's state number directly.
constexpr char kNotConnected[] = "The connection is not established.  Socket State: ";
constexpr char kCouldNotWrite[] = "Could not write to FTP.  Check username and password.";
constexpr char kDownloadArgs[] = "Download Failed: Invalid Procedure Call or Argument";
constexpr char kBadNameText[] = "Invalid procedure call or argument: a name with a line break or NUL cannot be sent.";

// Returns a reference into the shared state, so assigning to it publishes the text.
// FtpSession::run compares that text before and after an operation to see whether the operation
// wrote a reason.
QString &failureReason()
{
    return core::shared().FailureReason;
}

// A command ends at its line break, so a name such as "a" CR LF "DELE b" would reach the server as
// two commands.
bool hasLineBreakOrNul(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
}

} // namespace

clsFtpClient::clsFtpClient(QObject *parent)
    : QObject(parent)
    , m_control(new clsFtpSocket(this))
    , m_data(new clsFtpSocket(this))
    , m_timeout(new clsFtpTimeout(this))
{
    // The same 60 seconds that limitMs() falls back to when the time-out is not above 0.
    m_timeout->setTimeOutValue(60);
    m_control->setLogTraffic(true);
    // Replies are read as they come; the rest waits in the system, not in our memory.
    m_control->setReadBufferSize(ftp::ReplyReader::kMaxReplyBytes);
    m_data->setReadBufferSize(kDownloadBuffer);
    connect(m_control, &clsFtpSocket::OnConnect, this, &clsFtpClient::controlConnected);
    connect(m_control, &clsFtpSocket::OnDataArrival, this, &clsFtpClient::controlDataArrival);
    connect(m_control, &clsFtpSocket::OnClose, this, &clsFtpClient::controlClosed);
    connect(m_control, &clsFtpSocket::OnError, this, &clsFtpClient::controlError);
    connect(m_data, &clsFtpSocket::OnConnect, this, &clsFtpClient::dataConnected);
    connect(m_data, &clsFtpSocket::OnConnectionRequest, this, &clsFtpClient::dataConnectionRequest);
    connect(m_data, &clsFtpSocket::OnDataArrival, this, &clsFtpClient::dataArrival);
    connect(m_data, &clsFtpSocket::OnClose, this, &clsFtpClient::dataClosed);
    connect(m_data, &clsFtpSocket::OnError, this, &clsFtpClient::dataError);
    connect(m_data, &clsFtpSocket::OnSendProgress, this, [this](qint64 bytes, qint64) {
        uploadProgress(bytes);
    });
}

clsFtpClient::~clsFtpClient()
{
    m_timeout->StopTimer();
    // The sockets go with this object; no signal of theirs reaches it any more.
    disconnect(m_control, nullptr, this, nullptr);
    disconnect(m_data, nullptr, this, nullptr);
    // Aborted after the disconnects, since a close notice could otherwise run controlClosed() and
    // raise completions on an object that is being destroyed.
    m_control->Abort();
    m_data->Abort();
}

// ---- Properties ---------------------------------------------------------------------------------

bool clsFtpClient::setSendBufferLenght(qint32 length)
{
    // Both ends are allowed: 512 and 8192 pass, 511 and 8193 are refused and the old length stays.
    // The upper bound also lets the value fit the qint16 it is stored in.
    if (length < 512 || length > 8192) {
        modErrHandler::Raise(380,
                             QStringLiteral("Invalid property value."),
                             QStringLiteral("clsFtpClient.SendBufferLenght"));
        return false;
    }
    m_sendBufferLength = static_cast<qint16>(length);
    return true;
}

// A refused port leaves the old one in place and an error in modErrHandler::Err(). A caller that
// handles the false itself clears that error, as FtpSession::connectAndLogin does.
bool clsFtpClient::setRemotePort(qint32 port)
{
    if (port < 1 || port > 65535) {
        modErrHandler::Raise(380, QStringLiteral("Invalid property value."), QStringLiteral("clsFtpClient.RemotePort"));
        return false;
    }
    m_remotePort = port;
    return true;
}

qint32 clsFtpClient::TimeOut() const
{
    return m_timeout->TimeOutValue();
}

void clsFtpClient::setTimeOut(qint32 intSeconds)
{
    m_timeout->setTimeOutValue(intSeconds);
}

// Reading takes the message away: a second call returns an empty text until another reply with
// inside lines has arrived.
QString clsFtpClient::FtpServerMessage()
{
    return std::exchange(m_ftpServerMessage, QString());
}

// Goes by the action and not by the socket, so it is already true while TYPE or PASV is being
// answered and no data connection exists yet.
bool clsFtpClient::DataTransferInProgress() const
{
    return m_action == actDownloadFile || m_action == actUploadFile || m_action == actEnumFiles;
}

// Goes by the session state, not by m_action. An action started without a connection leaves the
// state at idle or closed, because SendFtpCommand returns before setting it. FtpSession::run
// relies on that: an action that is set while this is false means the command was not sent.
bool clsFtpClient::Busy() const
{
    return m_sessionState != ftpIdle && m_sessionState != ftpClosed;
}

QString clsFtpClient::CurrentDirectoryListing() const
{
    // The pieces are joined as bytes and decoded once at the end, because a UTF-8 character may be
    // split between two of them. Summing the sizes first lets the buffer be reserved in one go.
    QByteArray text;
    text.reserve(
        std::accumulate(m_listing.cbegin(), m_listing.cend(), qsizetype(0), [](qsizetype n, const QByteArray &piece) {
            return n + piece.size();
        }));
    for (const QByteArray &piece : m_listing) {
        text += piece;
    }
    return QString::fromUtf8(text);
}

QString clsFtpClient::quotable(const QString &reply)
{
    // A reply goes into one line of a message or a log: its lines are joined, and a server that
    // says too much is cut short.
    QString text = reply.simplified();
    // simplified() has already turned tabs and line ends into spaces; this replaces the control
    // characters that are not white space, such as ESC.
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            c = QLatin1Char(' ');
        }
    }
    if (text.size() > kMaxQuotedReply) {
        // The three dots count towards the limit, so a shortened text is exactly kMaxQuotedReply
        // characters long.
        text = text.left(kMaxQuotedReply - 3) + QStringLiteral("...");
    }
    return text;
}

// Names what is being waited for, for the time-out texts. It reads the action and the transfer
// flags, so it has to be called before clearAction() or the closing of the data connection changes
// them. The tests run from the special cases to the general one at the end.
QString clsFtpClient::PendingStep() const
{
    if (m_sessionState == ftpConnecting) {
        return QStringLiteral("the connection to %1 port %2").arg(m_ftpServer).arg(m_remotePort);
    }
    // Connect() empties m_lastCommand, and it stays empty until USER goes out, so an empty command
    // during a log-in means that the server has not greeted yet.
    if (m_action == actConnect && m_lastCommand.isEmpty()) {
        return QStringLiteral("the server's greeting");
    }
    // The data is through in one direction or the other, and what is still missing is the server's
    // closing reply on the control connection.
    if (DataTransferInProgress() && (m_dataClosed || m_uploadAllSent) && !m_finalReplyOk) {
        return QStringLiteral("the reply to ") + m_lastCommand;
    }
    if (DataTransferInProgress() && m_transferGo && !m_dataClosed && !m_uploadAllSent) {
        return m_dataOpen ? QStringLiteral("data on the data connection") : QStringLiteral("the data connection");
    }
    if (m_sessionState == ftpOpeningDataConnection) {
        return QStringLiteral("the data connection");
    }
    return QStringLiteral("the reply to ") + m_lastCommand;
}

// ---- Actions ------------------------------------------------------------------------------------

void clsFtpClient::setState(qint32 state)
{
    m_sessionState = state;
    emit OnStateChange(state);
}

// Restarts the silence limit. The clock is monotonic, so setting the system time neither triggers
// a time-out nor puts one off.
void clsFtpClient::touch()
{
    m_lastActivityMs = core::Clock::instance().monotonicMs();
}

// Drops what the previous action left behind; a deadline of 0 means that none is set. The touch()
// is needed because the connection may have been idle for longer than the limit, and the first
// CheckTimeOut() would then end the new action at once. Since the deadlines are zeroed here, a
// caller sets its own afterwards, as Connect() does.
void clsFtpClient::startAction(qint32 action)
{
    m_action = action;
    m_lastError.Clear();
    m_refusedReply.clear();
    m_loginDeadlineMs = 0;
    m_replyDeadlineMs = 0;
    touch();
}

// Raises no completion, so a caller copies m_action first and reports the end itself. The state
// becomes idle even when the connection is gone; a caller that has closed it sets ftpClosed
// afterwards, as timeOut() does.
void clsFtpClient::clearAction()
{
    m_timeout->StopTimer();
    m_action = actNone;
    m_loginDeadlineMs = 0;
    m_replyDeadlineMs = 0;
    setState(ftpIdle);
}

// A time-out of 0 or less counts as 60 seconds, which gives 60000. The seconds are widened before
// the multiplication, because 3000000 seconds would be 3000000000 ms, more than a qint32 holds.
qint64 clsFtpClient::limitMs() const
{
    return qint64(TimeOut() > 0 ? TimeOut() : 60) * 1000;
}

// A fixed moment that arriving bytes do not move, unlike the silence limit. With a limit of 60
// seconds, a command sent at 5000 ms must be answered in full before 65000 ms.
void clsFtpClient::armReplyDeadline()
{
    m_replyDeadlineMs = core::Clock::instance().monotonicMs() + limitMs();
}

// Emits the action's own signal first and ActionEnded after it, which is the one FtpSession waits
// for. A listener may destroy the client in either signal, so callers treat this as their last
// step or hold a QPointer of their own.
void clsFtpClient::raiseCompletion(qint32 action, qint32 status)
{
    const QPointer<clsFtpClient> self(this);
    switch (action) {
    case actConnect:
        emit OnConnect(status);
        break;
    case actGetCurrentDirectory:
        emit OnGetCurrentDirectory(status);
        break;
    case actSetCurrentDirectory:
        emit OnSetCurrentDirectory(status);
        break;
    case actCreateDirectory:
        emit OnCreateDirectory(status);
        break;
    case actRemoveDirectory:
        emit OnRemoveDirectory(status);
        break;
    case actRenameFile:
        emit OnRenameFile(status);
        break;
    case actDeleteFile:
        emit OnDeleteFile(status);
        break;
    case actDownloadFile:
        emit OnDownloadFile(status);
        break;
    case actUploadFile:
        emit OnUploadFile(status);
        break;
    case actEnumFiles:
        emit OnEnumFiles(status);
        break;
    case actQuitSession:
        // A cancelled QUIT tells its listeners nothing, but a wait on it must still end.
        if (status != ftpCancelled) {
            emit OnQuitSession(status);
        }
        break;
    case actGetFileSize:
        emit OnGetFileSize(status);
        break;
    default:
        // No action was running: a cancel while idle ends here without a signal.
        return;
    }
    if (self) {
        emit ActionEnded(action, status);
    }
}

// Ends the running action as failed but leaves the control connection open, so another command can
// follow. The action is copied before clearAction() resets it, and the error is stored before the
// completion, because listeners read it from there.
void clsFtpClient::failAction(qint32 number, const QString &description, const QString &source)
{
    const qint32 action = m_action;
    CloseLocalFile();
    CloseDataConnection();
    clearAction();
    m_listingParser.reset();
    m_lastError = clsFtpError{number, description, source};
    qCDebug(lcFtp) << "action" << action << "failed:" << number << description << source;
    raiseCompletion(action, ftpError);
}

// Returns true when the name was refused, and the caller must then stop. The action is started
// just to be failed, so listeners get the same completion as for a command the server refused;
// failAction() takes the action to report from m_action.
bool clsFtpClient::refuseBadName(qint32 action, const QString &name, const QString &source)
{
    if (!hasLineBreakOrNul(name)) {
        return false;
    }
    startAction(action);
    failureReason() = QString::fromLatin1(kBadNameText);
    failAction(5, QString::fromLatin1(kBadNameText), source);
    return true;
}

void clsFtpClient::failWithCurrentError(const QString &source)
{
    // Copied before the shared error object is cleared, since its number and texts are still
    // needed for the report.
    const modErrHandler::ErrObject err = modErrHandler::Err();
    modErrHandler::Err().Clear();
    failAction(err.Number, err.Description, source.isEmpty() ? err.Source : source);
}

// Expects the caller to have made sure that no action is running, because startAction() overwrites
// m_action without asking. The method's name serves as the error's source when the argument is
// refused.
void clsFtpClient::startCommand(qint32 action, const QString &command, const QString &argument, const QString &method)
{
    if (refuseBadName(action, argument, QStringLiteral("clsFtpClient.") + method)) {
        return;
    }
    startAction(action);
    SendFtpCommand(command, argument);
}

// For calls turned down before an action has begun: the user gets a message box, while no
// completion follows and the last error stays as it was.
void clsFtpClient::showError(qint32 number, const QString &text)
{
    core::MessageBox::show(nullptr,
                           core::MessageBox::Icon::Critical,
                           core::shared().AppTitle,
                           QStringLiteral("Error %1: %2").arg(number).arg(text));
}

// Starts the log-in as a single action. The socket connects here; dispatch() then answers the
// greeting with USER, sends PASS if the server asks for it, and finishes with PWD.
void clsFtpClient::Connect()
{
    if (m_ftpServer.isEmpty()) {
        return;
    }
    // Both values are replaced, so a password given without a user name is not sent.
    if (m_username.isEmpty()) {
        m_username = QStringLiteral("anonymous");
        m_password = m_anonymousPassword;
    }
    // The two are joined just to test them with one call; the joined text goes nowhere else.
    if (refuseBadName(actConnect, m_username + m_password, QStringLiteral("clsFtpClient.Connect"))) {
        return;
    }
    setState(ftpConnecting);
    m_reader.clear();
    // An empty command stands for the awaited greeting in dispatch(). With one left from an
    // earlier session, the server's 220 would be judged as the reply to that command.
    m_lastCommand.clear();
    m_awaitingReply = false;
    // A new connection owes no answers to commands cancelled on the old one, so nothing has to be
    // waited out.
    resetSync();
    startAction(actConnect);
    // However the server dribbles, a log-in ends within the limit.
    m_loginDeadlineMs = core::Clock::instance().monotonicMs() + limitMs();
    CloseLocalFile();
    CloseDataConnection();
    // Releases a connection still open from before, so the socket can be connected anew.
    m_control->Abort();
    if (!m_control->Connect(m_ftpServer, m_remotePort)) {
        failWithCurrentError();
    }
}

void clsFtpClient::SetCurrentDirectory(const QString &strDirectoryPath)
{
    // Nothing starts and no completion follows when an action is running or the path is empty.
    // FtpSession::run notices that no action began and reports a failure instead of waiting.
    if (m_action != actNone || strDirectoryPath.isEmpty()) {
        return;
    }
    startCommand(actSetCurrentDirectory,
                 QStringLiteral("CWD"),
                 strDirectoryPath,
                 QStringLiteral("SetCurrentDirectory"));
}

void clsFtpClient::GetCurrentDirectory()
{
    if (m_action != actNone) {
        showError(16007,
                  QStringLiteral("Cannot get current directory.  Waiting for server response on previous "
                                 "command.\n\n"));
        return;
    }
    startAction(actGetCurrentDirectory);
    SendFtpCommand(QStringLiteral("PWD"));
}

void clsFtpClient::CreateDirectory(const QString &strDirectoryPath)
{
    if (m_action != actNone) {
        failureReason() = QString::fromLatin1(kCouldNotWrite);
        return;
    }
    if (!strDirectoryPath.isEmpty()) {
        startCommand(actCreateDirectory, QStringLiteral("MKD"), strDirectoryPath, QStringLiteral("CreateDirectory"));
    }
}

void clsFtpClient::RemoveDirectory(const QString &strDirectoryPath)
{
    if (m_action != actNone) {
        showError(16007, QStringLiteral("Remove Directory Failed"));
        return;
    }
    if (strDirectoryPath.isEmpty()) {
        showError(5, QStringLiteral("Remove Directory Failed"));
        return;
    }
    startCommand(actRemoveDirectory, QStringLiteral("RMD"), strDirectoryPath, QStringLiteral("RemoveDirectory"));
}

void clsFtpClient::DeleteFile(const QString &strFilePath)
{
    if (m_action != actNone || strFilePath.isEmpty()) {
        return;
    }
    startCommand(actDeleteFile, QStringLiteral("DELE"), strFilePath, QStringLiteral("DeleteFile"));
}

void clsFtpClient::RenameFile(const QString &strOldFileName, const QString &strNewFileName)
{
    if (m_action != actNone) {
        showError(16007, QStringLiteral("FTP Rename File failed"));
        return;
    }
    if (strOldFileName.isEmpty() || strNewFileName.isEmpty()) {
        showError(5, QStringLiteral("FTP RenameFile failed"));
        return;
    }
    // The new name is tested before RNFR goes out, although it is needed only for the second step.
    // Found bad later, it would leave the server waiting for an RNTO. The old name is tested in
    // startCommand().
    if (refuseBadName(actRenameFile, strNewFileName, QStringLiteral("clsFtpClient.RenameFile"))) {
        return;
    }
    // Kept until the server accepts RNFR with 350 and dispatch() sends RNTO.
    m_newName = strNewFileName;
    startCommand(actRenameFile, QStringLiteral("RNFR"), strOldFileName, QStringLiteral("RenameFile"));
}

void clsFtpClient::QuitSession()
{
    if (m_action != actNone) {
        return;
    }
    startAction(actQuitSession);
    SendFtpCommand(QStringLiteral("QUIT"));
}

void clsFtpClient::GetFileSize(const QString &strFilePath)
{
    if (m_action != actNone || strFilePath.isEmpty()) {
        return;
    }
    // Reset first, so a request that fails does not leave the previous file's size to be read as
    // this one's.
    m_remoteFileSize = -1;
    startCommand(actGetFileSize, QStringLiteral("SIZE"), strFilePath, QStringLiteral("GetFileSize"));
}

void clsFtpClient::CancelAsyncMethod()
{
    const qint32 action = m_action;
    clearAction();
    // The server may still answer the command the cancel cut short, late, at once or never. FTP
    // answers in order, so the next command goes out only once a command sent after the cut one
    // is answered, and what comes before that answer is passed over. A NOOP does unless the cut
    // command could answer 200 itself. A sync command already on its way serves again.
    if (m_awaitingReply && m_sync != Sync::Sent) {
        // Example: CWD is cancelled and MKD follows. NOOP goes out first while MKD is held back, a
        // late 250 for CWD is passed over, and the 200 for NOOP releases MKD. After a cancelled
        // TYPE a 200 could be TYPE's own answer, so PWD with its 257 marks the end instead.
        const bool answers200 = m_lastCommand == QLatin1String("TYPE") || m_lastCommand == QLatin1String("PORT")
                                || m_lastCommand == QLatin1String("NOOP");
        m_sync = Sync::Needed;
        m_syncCommand = answers200 ? QByteArrayLiteral("PWD\r\n") : QByteArrayLiteral("NOOP\r\n");
        m_syncCode = answers200 ? 257 : 200;
    }
    // A command still held back behind the sync command is dropped with its action. When the sync
    // answer arrives there is nothing to send, and the connection is simply in step again.
    m_deferredLine.clear();
    m_awaitingReply = false;
    if (action == actDownloadFile || action == actUploadFile || action == actEnumFiles) {
        clearListingBuffer();
        m_listingParser.reset();
        CloseDataConnection();
        CloseLocalFile();
    }
    // Comes last, after the transfer's file and data connection are closed, because a listener may
    // start the next action from this signal.
    raiseCompletion(action, ftpCancelled);
}

void clsFtpClient::CloseControlConnection()
{
    // Drops a running action without telling anyone, so a caller that interrupts one copies it
    // first and raises the completion itself, as controlError() does.
    clearAction();
    m_awaitingReply = false;
    resetSync();
    const qint32 socketState = m_control->State();
    if (socketState == clsFtpSocket::sckClosing) {
        return; // already closing; its close notice sets the closed state
    }
    if (socketState != clsFtpSocket::sckClosed) {
        m_control->CloseSocket();
        if (m_control->State() == clsFtpSocket::sckClosed) {
            setState(ftpClosed); // released at once: no close notice follows
        }
    }
}

// For the moments when the old connection no longer matters: replies owed on it cannot arrive any
// more, and a command held back for them has nowhere to go.
void clsFtpClient::resetSync()
{
    m_sync = Sync::None;
    m_deferredLine.clear();
}

// Has to be called repeatedly during a wait; FtpSession does so about every 100 ms. Example with
// 60 seconds: a server that sends one byte every 10 seconds keeps resetting the silence limit, but
// the reply deadline still ends the command after 60 seconds.
void clsFtpClient::CheckTimeOut()
{
    if (m_action == actNone) {
        return;
    }
    const qint64 now = core::Clock::instance().monotonicMs();
    // Taken from limitMs() rather than TimeOut(), so the text names the 60 seconds really used
    // when the time-out is set to 0.
    const qint64 seconds = limitMs() / 1000;
    // A peer that went quiet is named as such; one that keeps talking without ever finishing
    // is caught by the deadlines.
    if (now - m_lastActivityMs >= limitMs()) {
        timeOut(
            QStringLiteral("Connection timed out after %1 seconds waiting for %2.").arg(seconds).arg(PendingStep()));
    } else if (m_loginDeadlineMs > 0 && now >= m_loginDeadlineMs) {
        timeOut(QStringLiteral("Connection timed out: the log-in did not complete within %1 seconds (waiting for %2).")
                    .arg(seconds)
                    .arg(PendingStep()));
    } else if (m_replyDeadlineMs > 0 && now >= m_replyDeadlineMs) {
        // arg() fills the lowest-numbered marker first, so the seconds go to %1 although %2 stands
        // earlier in the text.
        timeOut(QStringLiteral("Connection timed out: %2 did not complete within %1 seconds.")
                    .arg(seconds)
                    .arg(PendingStep()));
    }
}

void clsFtpClient::timeOut(const QString &text)
{
    const qint32 action = m_action;
    CloseLocalFile();
    CloseDataConnection();
    // The action is cleared before the abort: a close notice then finds no action in
    // controlClosed() and cannot report a second end for it.
    clearAction();
    // The server's state is unknown now: a late reply must not be read as the answer to the
    // next command, so the control connection goes too.
    m_control->Abort();
    // clearAction() has set the state to idle, which no longer fits once the connection is
    // dropped.
    setState(ftpClosed);
    failureReason() = text;
    m_lastError = clsFtpError{10060, text, QStringLiteral("clsFtpClient.TimeOut")};
    qCDebug(lcFtp) << text;
    raiseCompletion(action, ftpTimeOut);
}

// Ends the connection when the peer's input broke a size limit. The reader takes nothing more
// after a refusal, so the session cannot go on; Connect() clears the reader for a new one.
void clsFtpClient::refuseInput(const QString &text, const QString &source)
{
    const qint32 action = m_action;
    CloseLocalFile();
    CloseDataConnection();
    // Cleared before the abort for the same reason as in timeOut(): one action must not be
    // reported as ended twice.
    m_action = actNone;
    m_loginDeadlineMs = 0;
    m_replyDeadlineMs = 0;
    clearListingBuffer();
    m_control->Abort();
    setState(ftpClosed);
    qCDebug(lcFtp) << text;
    // Input can break a limit between actions too. The connection is closed all the same, but
    // there is no one to send a completion to.
    if (action == actNone) {
        return;
    }
    failureReason() = text;
    m_lastError = clsFtpError{kTooLongError, text, source};
    raiseCompletion(action, ftpError);
}

// ---- Commands and replies -----------------------------------------------------------------------

void clsFtpClient::SendFtpCommand(const QString &command, const QString &argument)
{
    // The action stays set and no completion is raised here. FtpSession::run sees an action on a
    // client that is not busy, cancels it and reports the reason written here.
    if (m_control->State() != clsFtpSocket::sckConnected) {
        failureReason() = QString::fromLatin1(kNotConnected) + QString::number(m_control->State());
        return;
    }
    if (hasLineBreakOrNul(argument)) {
        // Every public entry refuses such names; this keeps a line break out of any command.
        failAction(5, QString::fromLatin1(kBadNameText), QStringLiteral("clsFtpClient.SendFtpCommand"));
        return;
    }
    if (m_sync == Sync::None) {
        // Half a reply from before this command is no part of its answer. While the end of a
        // cancelled command's answer is sought, the reader keeps what it holds.
        m_reader.clear();
    }
    // Armed even if the command is held back below, so the wait for the sync answer is bounded as
    // well. It is armed again when the held-back command leaves.
    armReplyDeadline();
    static const QHash<QString, qint32> states = {
        {QStringLiteral("USER"), ftpLogin},
        {QStringLiteral("PASS"), ftpLogin},
        {QStringLiteral("CWD"), ftpChangingFolder},
        {QStringLiteral("DELE"), ftpDeleting},
        {QStringLiteral("RMD"), ftpRemovingFolder},
        {QStringLiteral("MKD"), ftpCreatingFolder},
        {QStringLiteral("RNFR"), ftpRenaming},
        {QStringLiteral("PWD"), ftpListing},
        {QStringLiteral("LIST"), ftpListing},
        {QStringLiteral("RETR"), ftpDownloading},
        {QStringLiteral("STOR"), ftpUploading},
        {QStringLiteral("QUIT"), ftpQuitting},
        {QStringLiteral("SIZE"), ftpAskingSize},
    };
    qint32 state = states.value(command, ftpIdle);
    // These commands prepare a transfer and serve downloads, uploads and listings alike, so the
    // state shown follows the action and not the command.
    if (command == QLatin1String("TYPE") || command == QLatin1String("PASV") || command == QLatin1String("PORT")
        || command == QLatin1String("REST")) {
        state = m_action == actDownloadFile ? ftpDownloading
                : m_action == actUploadFile ? ftpUploading
                : m_action == actEnumFiles  ? ftpListing
                                            : ftpIdle;
    }
    setState(state);
    // dispatch() judges the next reply by this command, even while its line is still held back;
    // replies arriving before the sync answer do not get that far.
    m_lastCommand = command;
    const QString line = argument.isEmpty() ? command : command + QLatin1Char(' ') + argument;
    if (m_sync == Sync::None) {
        m_control->SendData(line + QStringLiteral("\r\n"));
    } else {
        // Held back until controlDataArrival() sees the sync answer. If the sync command is
        // already on its way from an earlier cancel, it is not sent a second time.
        m_deferredLine = line + QStringLiteral("\r\n");
        if (m_sync == Sync::Needed) {
            m_control->SendData(QString::fromLatin1(m_syncCommand));
            m_sync = Sync::Sent;
        }
    }
    m_awaitingReply = true;
    // PASS is announced without its argument, so a listener that logs the protocol does not
    // receive the password.
    emit SessionProtocolMessage(command + QLatin1Char(' ') + (command == QLatin1String("PASS") ? QString() : argument),
                                0);
}

QString clsFtpClient::ReplyText(qint32 code)
{
    static const QHash<qint32, const char *> texts = {
        {120, "Service ready in nnn minutes."},
        {332, "Need account for login."},
        {350, "Requested file action pending further information."},
        {421, "Service not available, closing control connection."},
        {425, "Can 't open data connection."},
        {426, "Connection closed; transfer aborted."},
        {450, "Requested file action not taken."},
        {451, "Requested action aborted: local error in processing."},
        {452, "Requested action not taken."},
        {500, "Syntax error, command unrecognized."},
        {501, "Syntax error in parameters or arguments."},
        {502, "Command not implemented."},
        {503, "Bad sequence of commands."},
        {504, "Command not implemented for that parameter."},
        {530, "Not logged in or bad login."},
        {532, "Need account for storing files."},
        {550, "Requested action not taken."},
        {551, "Requested action aborted: page type unknown."},
        {552, "Requested file action aborted."},
        {553, "Requested action not taken."},
    };
    // A code outside the table gives an empty text; the error then still carries the number, and
    // m_refusedReply the server's own words.
    return QString::fromLatin1(texts.value(code, ""));
}

// Sends nothing yet: in FTP the server speaks first, and USER follows its 220 greeting in
// dispatch().
void clsFtpClient::controlConnected()
{
    m_timeout->Reset();
    touch();
    setState(ftpConnected);
}

void clsFtpClient::controlDataArrival()
{
    if (m_action != actNone) {
        m_timeout->Reset();
        touch();
    }
    // A chunk may hold half a reply or several at once. The reader keeps the unfinished rest for
    // the next arrival, and the loop below takes whatever is complete.
    QByteArray chunk;
    m_control->GetData(chunk);
    m_lastServerResponse = QString::fromUtf8(chunk);
    m_reader.append(chunk);
    const QPointer<clsFtpClient> self(this);
    // Handling a reply emits signals, and a listener may destroy the client, so this is tested
    // before the members are used for the next round.
    while (self) {
        Reply reply;
        const ftp::ReplyReader::Next next = m_reader.next(reply);
        if (next == ftp::ReplyReader::Next::Incomplete) {
            return;
        }
        if (next == ftp::ReplyReader::Next::Refused) {
            refuseInput(m_reader.refusal(), QStringLiteral("clsFtpClient.m_objControlSocket_OnDataArrival"));
            return;
        }
        if (m_sync != Sync::None && reply.code != 421) {
            // Up to the answer to the sync command, what comes answers a cancelled command: never
            // the command sent after it. A 421 still counts: the server is closing.
            if (m_sync == Sync::Sent && reply.code == m_syncCode) {
                m_sync = Sync::None;
                if (!m_deferredLine.isEmpty()) {
                    // The held-back command has not been sent, so bytes behind the sync answer
                    // cannot belong to its reply. Its deadline starts now, which keeps the time
                    // spent on the old reply from counting against it.
                    m_reader.clear();
                    armReplyDeadline();
                    m_control->SendData(m_deferredLine);
                    m_deferredLine.clear();
                }
            } else {
                qCDebug(lcFtp) << "passed over the late reply to a cancelled command:" << reply.code;
            }
            continue;
        }
        if (reply.code == 421) {
            // The server is closing the connection, so a held-back command will not be sent and
            // the 421 goes on to dispatch() as the current action's reply.
            resetSync();
        }
        // A reply in the 100s, such as the 150 that opens a transfer, is followed by a final one.
        // The flag stays set, so a cancel in mid-transfer still waits out that final reply.
        if (reply.code >= 200) {
            m_awaitingReply = false;
        }
        // A 150 lifts the deadline as well: the transfer that follows may take longer than the
        // limit as long as it does not fall silent.
        m_replyDeadlineMs = 0;
        if (!reply.message.isEmpty()) {
            m_ftpServerMessage = reply.message;
        }
        if (reply.code == 530) {
            failureReason() = QStringLiteral("530 User/Pass Incorrect");
        }
        QString shown = reply.text;
        while (shown.endsWith(QLatin1Char('\n')) || shown.endsWith(QLatin1Char('\r'))) {
            shown.chop(1);
        }
        // Stored before dispatch(), because RaiseFtpError() copies it as the server's wording of a
        // refusal.
        m_lastReply = quotable(shown);
        // The second value tells the kinds apart: 0 for a command sent, 1 for a reply below 400, 2
        // for a refusal.
        emit SessionProtocolMessage(shown, reply.code < 400 ? 1 : 2);
        if (self) {
            dispatch(reply);
        }
    }
}

// Takes the text between the first two quotation marks. In 257 "/home/user" the marks stand at
// positions 4 and 15, so ten characters are taken from position 5. The stored folder is emptied
// first, so a reply without a quoted path leaves it empty and not at the old value.
bool clsFtpClient::GetDirFromResponse(const QString &reply)
{
    m_currentDirectory.clear();
    const qsizetype first = reply.indexOf(QLatin1Char('"'));
    const qsizetype second = first < 0 ? -1 : reply.indexOf(QLatin1Char('"'), first + 1);
    if (reply.size() < 7 || second < 0) {
        return false;
    }
    m_currentDirectory = reply.mid(first + 1, second - first - 1).replace(QLatin1Char('\\'), QLatin1Char('/'));
    return true;
}

// Offsets the server's code by 16000, so a 550 becomes error 16550. The reason and the quoted
// reply are stored before failAction(), since that raises the completion and listeners may read
// them there.
void clsFtpClient::RaiseFtpError(qint32 code)
{
    const QString text = ReplyText(code);
    failureReason() = QStringLiteral("Error %1: %2").arg(code).arg(text);
    m_refusedReply = m_lastReply;
    failAction(16000 + code, text, QString::fromLatin1(kRefusedSource));
}

// Judges a complete reply by the running action and, for actions of several steps, by the last
// command. Many branches raise a completion in which the client may be destroyed, so the caller
// must not touch members afterwards without a check.
void clsFtpClient::dispatch(const Reply &reply)
{
    const qint32 code = reply.code;
    // A reference, so it changes as soon as SendFtpCommand() stores a new command; no branch tests
    // it again after sending.
    const QString &last = m_lastCommand;
    switch (m_action) {
    case actNone:
        // With no action running, a reply answers nothing and is passed over, except for the
        // server's notice that it is closing.
        if (code == 421) {
            CloseControlConnection();
        }
        return;
    case actConnect: {
        // A refused log-in step also ends the connection, so no half-logged-in session stays
        // behind. The listener told by RaiseFtpError() may destroy the client, hence the check
        // before closing.
        const auto refuseAndClose = [&] {
            const QPointer<clsFtpClient> self(this);
            RaiseFtpError(code);
            if (self) {
                CloseControlConnection();
            }
        };
        if (last.isEmpty()) {
            code == 220 ? SendFtpCommand(QStringLiteral("USER"), m_username) : refuseAndClose();
        } else if (last == QLatin1String("USER") || last == QLatin1String("PASS")) {
            // The usual course is 220, USER, 331, PASS, 230, PWD, 257. A 230 straight after USER
            // means that no password is wanted, and PASS is skipped; a 202 counts as success for
            // PASS alone.
            if (code == 230 || (code == 202 && last == QLatin1String("PASS"))) {
                setState(ftpLoggedIn);
                SendFtpCommand(QStringLiteral("PWD"));
            } else if (code == 331 && last == QLatin1String("USER")) {
                SendFtpCommand(QStringLiteral("PASS"), m_password);
            } else {
                refuseAndClose();
            }
        } else if (last == QLatin1String("PWD")) {
            if (code != 257) {
                refuseAndClose();
            } else if (GetDirFromResponse(reply.text)) {
                clearAction();
                raiseCompletion(actConnect, ftpSuccess);
            } else {
                m_lastError = clsFtpError{16001, QString::fromLatin1(kNoDirectoryText), QString()};
                // Closing changes the state, and a listener to OnStateChange may destroy the
                // client before the completion is raised.
                const QPointer<clsFtpClient> self(this);
                CloseControlConnection();
                if (self) {
                    raiseCompletion(actConnect, ftpError);
                }
            }
        }
        return;
    }
    case actGetCurrentDirectory:
        if (code != 257) {
            RaiseFtpError(code);
        } else {
            clearAction();
            if (GetDirFromResponse(reply.text)) {
                raiseCompletion(actGetCurrentDirectory, ftpSuccess);
            } else {
                m_lastError = clsFtpError{16001, QString::fromLatin1(kNoDirectoryText), QString()};
                raiseCompletion(actGetCurrentDirectory, ftpError);
            }
        }
        return;
    case actSetCurrentDirectory:
    case actCreateDirectory:
    case actRemoveDirectory:
    case actDeleteFile: {
        // MKD is confirmed with 257, the other three with 250. A different code counts as a
        // refusal, even another one in the 200s.
        const qint32 accepted = m_action == actCreateDirectory ? 257 : 250;
        const qint32 action = m_action;
        if (code == accepted) {
            clearAction();
            raiseCompletion(action, ftpSuccess);
        } else {
            RaiseFtpError(code);
        }
        return;
    }
    case actRenameFile:
        if (last == QLatin1String("RNFR")) {
            // 350 means that the old name was accepted and the new one is awaited; the action goes
            // on and ends with the reply to RNTO.
            code == 350 ? SendFtpCommand(QStringLiteral("RNTO"), m_newName) : RaiseFtpError(code);
        } else if (last == QLatin1String("RNTO")) {
            if (code == 250) {
                clearAction();
                raiseCompletion(actRenameFile, ftpSuccess);
            } else {
                RaiseFtpError(code);
            }
        }
        return;
    case actGetFileSize: {
        // Many servers do not know SIZE, or refuse it for some files: that is no failure, the
        // size is just not known.
        bool ok = false;
        // For "213 1024", mid(4) drops the code and the space, trimmed() the line end, and 1024
        // remains. Text that is no number leaves ok false and the size at -1.
        const qint64 size = code == 213 ? reply.text.mid(4).trimmed().toLongLong(&ok) : -1;
        m_remoteFileSize = ok && size >= 0 ? size : -1;
        clearAction();
        raiseCompletion(actGetFileSize, ftpSuccess);
        return;
    }
    case actQuitSession:
        if (last == QLatin1String("QUIT")) {
            if (code == 221) {
                clearAction();
                // Closed after clearAction(), so the close notice finds no action and
                // controlClosed() does not report the finished QUIT as a failure.
                m_control->CloseSocket();
                raiseCompletion(actQuitSession, ftpSuccess);
            } else {
                RaiseFtpError(code);
            }
        }
        return;
    default:
        // What remains are downloads, uploads and listings, whose replies are handled together
        // with the data connection.
        dispatchTransfer(reply);
        return;
    }
}

void clsFtpClient::controlClosed()
{
    const qint32 action = m_action;
    CloseLocalFile();
    CloseDataConnection();
    // Set directly and not through clearAction(), which would announce an idle state before the
    // closed one.
    m_action = actNone;
    setState(ftpClosed);
    if (action != actNone) {
        // A server that hangs up mid-action must not leave a waiting caller without an answer;
        // a QUIT that got no 221 is no confirmed goodbye either, but it is over all the same.
        m_lastError = clsFtpError{10057,
                                  QStringLiteral("The server closed the control connection."),
                                  QStringLiteral("clsFtpClient.m_objControlSocket_OnClose")};
        raiseCompletion(action, ftpError);
    }
}

// Copies the action before CloseControlConnection() clears it; without an action the completion at
// the end emits nothing. The shared failure reason is not written here, so the error's description
// is what a waiting FtpSession has to report.
void clsFtpClient::controlError(qint32 number, const QString &description)
{
    const qint32 action = m_action;
    CloseLocalFile();
    CloseDataConnection();
    CloseControlConnection();
    // CloseControlConnection() leaves the state at idle when the socket was already closed, so the
    // closed state is set here in any case.
    setState(ftpClosed);
    m_lastError = clsFtpError{number, description, QStringLiteral("clsFtpClient.m_objControlSocket_OnError")};
    raiseCompletion(action, ftpError);
}
