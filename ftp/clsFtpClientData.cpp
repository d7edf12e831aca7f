// The data-connection side of clsFtpClient: passive and active connections, downloads, uploads
// and listings.
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "core/Clock.h"
#include "core/SharedState.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "ftp/FtpLogging.h"
#include "ftp/ListingParser.h"
#include "ftp/clsFtpClient.h"
#include "ftp/clsFtpSocket.h"
#include "ftp/clsFtpTimeout.h"

namespace
{

// Error sources for the two ways into sendTransferCommand: the reply to PORT passes the first, the
// passive connect passes the second, so a failure to open the local file names the event that led
// to it.
constexpr char kControlSource[] = "clsFtpClient.m_objControlSocket_OnDataArrival";
constexpr char kDataConnectSource[] = "clsFtpClient.m_objDataSocket_OnConnect";

// A preliminary reply is not the end: a second, final reply to the same command follows, so
// dispatchTransfer meets one m_lastCommand twice.
bool isPreliminary(qint32 code)
{
    return code == 110 || code == 125 || code == 150;
}

bool isTransferDone(qint32 code)
{
    return code == 226 || code == 250;
}

} // namespace

// Records the job and sends only TYPE; replies and data socket events drive the rest, so returning
// says nothing about success. Empty paths just set FailureReason, and no action starts.
void clsFtpClient::DownloadFile(const QString &strRemoteFilePath, const QString &strLocalFilePath, bool OverWrite)
{
    if (strRemoteFilePath.isEmpty() || strLocalFilePath.isEmpty()) {
        core::shared().FailureReason = QStringLiteral("Download Failed: Invalid Procedure Call or Argument");
        return;
    }
    // The fields set below describe a single transfer, so whatever still runs has to be gone
    // before they are overwritten.
    while (m_action != actNone) {
        CancelAsyncMethod();
    }
    if (refuseBadName(actDownloadFile, strRemoteFilePath, QStringLiteral("clsFtpClient.DownloadFile"))) {
        return;
    }
    // The name check saw the path as given; only the stored copy has its backslashes turned, so
    // "pub\a.zip" is requested as "pub/a.zip". UploadFile stores its remote name unchanged.
    m_remotePath = QString(strRemoteFilePath).replace(QLatin1Char('\\'), QLatin1Char('/'));
    m_localPath = strLocalFilePath;
    m_overwrite = OverWrite;
    // Only a starting value: OpenLocalFile replaces it with the size of a partial file when the
    // download resumes.
    m_bytesReceived = 0;
    startTransfer(actDownloadFile, m_transferMode == 0 ? QStringLiteral("A") : QStringLiteral("I"));
}

// lngStartPosition is an offset into the local file. It is checked only when
// OpenLocalFileForUpload opens the file, so a bad offset shows up later as a failed action and not
// as a false result here.
bool clsFtpClient::UploadFile(const QString &strLocalFile, const QString &strRemoteFile, qint64 lngStartPosition)
{
    if (strLocalFile.isEmpty() || strRemoteFile.isEmpty()) {
        modErrHandler::Raise(5,
                             QStringLiteral("Invalid procedure call or argument"),
                             QStringLiteral("clsFtpClient.UploadFile"));
        return false;
    }
    while (m_action != actNone) {
        CancelAsyncMethod();
    }
    if (refuseBadName(actUploadFile, strRemoteFile, QStringLiteral("clsFtpClient.UploadFile"))) {
        // True although no transfer starts: false is returned only for the empty arguments, which
        // raised error 5.
        return true;
    }
    m_localPath = strLocalFile;
    m_remotePath = strRemoteFile;
    m_startPosition = lngStartPosition;
    startTransfer(actUploadFile, m_transferMode == 0 ? QStringLiteral("A") : QStringLiteral("I"));
    return true;
}

void clsFtpClient::EnumFiles()
{
    // Unlike a download or an upload, a listing does not cancel what is running. The call fails
    // with 16007, and a listing already under way is cleared as well.
    if (m_action != actNone) {
        if (m_action == actEnumFiles) {
            clearAction();
        }
        showError(16007, QStringLiteral("FTP Enumerate File failed"));
        return;
    }
    clearListingBuffer();
    m_listingParser.reset();
    // Makes pieces still queued for an earlier listing stale, since each carries the run number it
    // was scheduled under. The parser is dropped too, because readListing returns at once while
    // one exists.
    ++m_listingRun;
    startTransfer(actEnumFiles, QStringLiteral("A"));
}

// Common start of downloads, uploads and listings. The flags must all be reset before TYPE goes
// out: a leftover m_dataClosed and m_finalReplyOk would let finishIfComplete end the new transfer
// before any data came.
void clsFtpClient::startTransfer(qint32 action, const QString &type)
{
    startAction(action);
    m_dataOpen = false;
    m_dataClosed = false;
    m_transferGo = false;
    m_finalReplyOk = false;
    m_uploadAllSent = false;
    m_resumed = false;
    // -1 stands for "no size announced", which keeps it apart from a file announced with 0 bytes.
    m_announcedSize = -1;
    SendFtpCommand(QStringLiteral("TYPE"), type);
}

// Picks the next step from the last command sent: TYPE, then PASV or PORT, then REST if there is
// an offset, then RETR, STOR or LIST. In passive mode the 227 only opens the connection, and
// dataConnected sends the transfer command; in active mode the 200 to PORT sends it at once.
void clsFtpClient::dispatchTransfer(const Reply &reply)
{
    const qint32 code = reply.code;
    const QString &last = m_lastCommand;
    if (last == QLatin1String("TYPE")) {
        if (code != 200) {
            RaiseFtpError(code);
        } else if (m_passiveMode) {
            SendFtpCommand(QStringLiteral("PASV"));
        } else {
            SendPORTCommand();
        }
    } else if (last == QLatin1String("PASV")) {
        if (code != 227) {
            RaiseFtpError(code);
        } else if (!EstablishPasvDataConnection(reply.text)) {
            // Copied before Clear, which would otherwise wipe the number and text. A reply that
            // cannot be parsed returns false without raising an error, so the number can be 0 and
            // the fallback 5 is used.
            const modErrHandler::ErrObject err = modErrHandler::Err();
            modErrHandler::Err().Clear();
            failAction(err.Number ? err.Number : 5,
                       QStringLiteral("clsFtpClient.EstablishPasvDataConnection failed: ")
                           + (err.Description.isEmpty() ? QStringLiteral("Invalid procedure call or argument")
                                                        : err.Description),
                       QString::fromLatin1(kControlSource));
        }
    } else if (last == QLatin1String("PORT")) {
        code == 200 ? sendTransferCommand(QString::fromLatin1(kControlSource)) : RaiseFtpError(code);
    } else if (last == QLatin1String("REST")) {
        // 350 says the server has taken the offset and waits for the command it applies to, so the
        // path is sent only now.
        if (code != 350) {
            RaiseFtpError(code);
        } else {
            SendFtpCommand(m_action == actDownloadFile ? QStringLiteral("RETR") : QStringLiteral("STOR"), m_remotePath);
        }
    } else if (last == QLatin1String("RETR") || last == QLatin1String("LIST") || last == QLatin1String("STOR")) {
        if (isPreliminary(code)) {
            m_transferGo = true;
            // A resumed download leaves m_announcedSize at the -1 set by startTransfer.
            if (m_action == actDownloadFile && !m_resumed) {
                // "150 Opening BINARY mode data connection for a.zip (1200 bytes)."
                static const QRegularExpression announced(QStringLiteral("\\((\\d{1,18}) bytes\\)"));
                const QRegularExpressionMatch m = announced.match(reply.text);
                // At most 18 digits are matched, so the number always fits a qint64. For the reply
                // shown above the result is 1200; a reply without such a count gives -1.
                m_announcedSize = m.hasMatch() ? m.captured(1).toLongLong() : -1;
            }
            // In active mode this reply and the server's connection can come in either order.
            // Whichever is second starts the upload: here if the connection is already open,
            // otherwise in dataConnectionRequest.
            if (m_action == actUploadFile && m_dataOpen) {
                startUpload();
            }
        } else if (!isTransferDone(code)) {
            RaiseFtpError(code);
        } else if (m_action == actUploadFile) {
            // A success code is believed only after the last byte has left. A 226 that comes
            // earlier fails the upload with 16000 + 226 = 16226.
            if (m_uploadAllSent) {
                clearAction();
                raiseCompletion(actUploadFile, ftpSuccess);
            } else {
                failAction(16000 + code,
                           QStringLiteral("The server ended the upload before every byte was sent."),
                           QString::fromLatin1(kControlSource));
            }
        } else {
            m_transferGo = true;
            // The final reply travels on the control connection and can overtake data still on its
            // way, so it is only noted here; dataClosed supplies the other half.
            m_finalReplyOk = true;
            finishIfComplete();
        }
    }
}

// ---- Opening the data connection ----------------------------------------------------------------

qint32 clsFtpClient::GetFreePort()
{
    // bounded(20002) gives 0 to 20001, so the first port lies between 20000 and 40001. Later calls
    // count up and wrap from 65535 to 20000. Nothing is reserved: SendPORTCommand learns whether a
    // port is free by binding it.
    if (m_nextDataPort == 0) {
        m_nextDataPort = 20000 + static_cast<qint32>(QRandomGenerator::global()->bounded(20002));
    } else if (++m_nextDataPort > 65535) {
        m_nextDataPort = 20000;
    }
    return m_nextDataPort;
}

// The socket must be listening before PORT is sent, because the server may connect as soon as it
// knows the port.
void clsFtpClient::SendPORTCommand()
{
    setState(ftpOpeningDataConnection);
    // The server may connect to the address our control connection comes from, and nowhere else.
    const QString localIP = m_control->LocalIP();
    qint32 port = 0;
    bool listening = false;
    modErrHandler::ErrObject lastError;
    for (int attempt = 0; attempt < kMaxPortAttempts && !listening; ++attempt) {
        port = GetFreePort();
        // Frees the socket from the previous attempt, so that it can be bound to another port.
        m_data->Abort();
        listening = m_data->Bind(port, localIP) && m_data->Listen();
        if (!listening) {
            // Kept before the error is cleared, so the reason of the last attempt reaches
            // failAction if every attempt fails.
            lastError = modErrHandler::Err();
            modErrHandler::Err().Clear();
        }
    }
    if (!listening) {
        failAction(lastError.Number,
                   QStringLiteral("No local port for the data connection: ") + lastError.Description,
                   QStringLiteral("clsFtpClient.SendPORTCommand"));
        return;
    }
    QStringList fields = localIP.split(QLatin1Char('.'));
    fields << QString::number(port / 256) << QString::number(port % 256);
    SendFtpCommand(QStringLiteral("PORT"), fields.join(QLatin1Char(',')));
}

// Reads the six numbers in parentheses and connects to the port they name: "(10,0,0,5,195,80)"
// gives 195 * 256 + 80 = 50000. After a successful connect the transfer goes on in dataConnected.
bool clsFtpClient::EstablishPasvDataConnection(const QString &reply)
{
    setState(ftpOpeningDataConnection);
    const qsizetype open = reply.indexOf(QLatin1Char('('));
    // The search starts at the opening parenthesis, so a stray ')' before it is ignored. A missing
    // '(' also ends as -1, and one test covers both cases.
    const qsizetype close = open < 0 ? -1 : reply.indexOf(QLatin1Char(')'), open);
    if (close < 0) {
        return false;
    }
    const QStringList fields = reply.mid(open + 1, close - open - 1).split(QLatin1Char(','));
    // Too few fields are refused; extra ones are tolerated, as only the first six are read.
    if (fields.size() < 6) {
        return false;
    }
    QList<qint32> numbers;
    for (const QString &field : fields.mid(0, 6)) {
        bool ok = false;
        const qint32 value = field.trimmed().toInt(&ok);
        // Each field is one byte. The limit also keeps the port within range, since 255 * 256 +
        // 255 = 65535.
        if (!ok || value < 0 || value > 255) {
            return false;
        }
        numbers << value;
    }
    // The data connection goes to the host the control connection talks to; the address in the
    // reply is only compared. A server behind NAT names an address we cannot reach, and a
    // hostile one could name any host at all.
    const QString peer = m_control->RemoteHostIP();
    const QString named = QStringLiteral("%1.%2.%3.%4").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]).arg(numbers[3]);
    if (named != peer) {
        qCDebug(lcFtp) << "PASV names" << named << "- connecting to the control peer" << peer << "instead";
    }
    m_data->Abort();
    // Port 0 lets the system choose the local port, instead of reusing one that SendPORTCommand
    // bound for an earlier active transfer.
    m_data->setLocalPort(0);
    m_dataOpen = false;
    return m_data->Connect(peer, numbers[4] * 256 + numbers[5]);
}

// Passive mode only sends RETR, STOR or LIST once the data connection stands. A connect that
// arrives after the action has ended is ignored.
void clsFtpClient::dataConnected()
{
    if (!DataTransferInProgress()) {
        return;
    }
    touch();
    m_dataOpen = true;
    sendTransferCommand(QString::fromLatin1(kDataConnectSource));
}

void clsFtpClient::dataConnectionRequest(qint32 requestID)
{
    const QString peer = m_data->RequestPeerAddress(requestID);
    // One connection per transfer, and only from the host at the other end of the control
    // connection: any other peer could feed in false data or collect the upload.
    if (!DataTransferInProgress() || m_dataOpen || peer != m_control->RemoteHostIP()) {
        qCWarning(lcFtp) << "refused a data connection from" << peer << "- the server is" << m_control->RemoteHostIP();
        m_data->RejectRequest(requestID);
        return;
    }
    if (!m_data->Accept(requestID)) {
        failWithCurrentError(QStringLiteral("clsFtpClient.m_objDataSocket_OnConnectionRequest"));
        return;
    }
    touch();
    m_dataOpen = true;
    if (m_action == actUploadFile && m_transferGo) {
        startUpload();
    }
}

// The local file is opened before the server is asked for anything, so a local failure ends the
// action with no transfer begun. With an offset, REST goes first and dispatchTransfer sends RETR
// or STOR after the 350.
void clsFtpClient::sendTransferCommand(const QString &source)
{
    if (m_action == actDownloadFile) {
        if (!OpenLocalFile(source)) {
            return;
        }
        // OpenLocalFile has just set m_bytesReceived to the size already on disk, which is exactly
        // the offset to resume from.
        m_resumed = m_bytesReceived > 0;
        m_resumed ? SendFtpCommand(QStringLiteral("REST"), QString::number(m_bytesReceived))
                  : SendFtpCommand(QStringLiteral("RETR"), m_remotePath);
    } else if (m_action == actUploadFile) {
        if (!OpenLocalFileForUpload(source)) {
            return;
        }
        m_startPosition > 0 ? SendFtpCommand(QStringLiteral("REST"), QString::number(m_startPosition))
                            : SendFtpCommand(QStringLiteral("STOR"), m_remotePath);
    } else if (m_action == actEnumFiles) {
        SendFtpCommand(QStringLiteral("LIST"));
    }
}

// ---- Local files --------------------------------------------------------------------------------

bool clsFtpClient::OpenLocalFile(const QString &source)
{
    // Without overwrite, an existing file is taken as the start of the download: 500 bytes on disk
    // lead to REST 500. A missing or empty file starts from 0.
    const QFileInfo info(m_localPath);
    qint64 resume = 0;
    if (info.exists() && !info.isDir()) {
        if (m_overwrite) {
            // The file is opened for appending below, so old content has to go first or the new
            // download would be added behind it.
            QFile::remove(m_localPath);
        } else {
            resume = info.size();
        }
    }
    m_localFile = std::make_unique<QFile>(m_localPath);
    // What a server gives is the user's data: a new file is owner-only from its creation (one
    // resumed keeps its bits).
    if (!m_localFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                           QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        failAction(75, QStringLiteral("clsFtpClient.OpenLocalFile failed: ") + m_localFile->errorString(), source);
        return false;
    }
    // Counting starts at the resumed size, so reported progress is a position in the whole file
    // and not the amount received this time.
    m_bytesReceived = resume;
    return true;
}

bool clsFtpClient::OpenLocalFileForUpload(const QString &source)
{
    m_bytesSent = m_startPosition;
    m_localFile = std::make_unique<QFile>(m_localPath);
    if (!m_localFile->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        // 53 when there is no such file, 75 when it exists but cannot be opened.
        failAction(m_localFile->exists() ? 75 : 53,
                   QStringLiteral("clsFtpClient.OpenLocalFileForUpload failed: ") + m_localFile->errorString(),
                   source);
        return false;
    }
    m_fileLength = m_localFile->size();
    // A start equal to the length is allowed: UploadData then finds nothing to read and closes the
    // data connection without sending a byte.
    if (m_startPosition < 0 || m_startPosition > m_fileLength || !m_localFile->seek(m_startPosition)) {
        failAction(5,
                   QStringLiteral("clsFtpClient.OpenLocalFileForUpload failed: the start position lies beyond the "
                                  "end of the file."),
                   source);
        return false;
    }
    return true;
}

void clsFtpClient::CloseLocalFile()
{
    // Destroying the QFile closes it. The paths and counters go with it, so this may run only when
    // nothing needs the job's description any more.
    m_localFile.reset();
    m_localPath.clear();
    m_remotePath.clear();
    m_bytesReceived = 0;
    m_bytesSent = 0;
    m_fileLength = 0;
    m_startPosition = 0;
    m_overwrite = false;
}

void clsFtpClient::CloseDataConnection()
{
    if (m_data->State() != clsFtpSocket::sckClosed) {
        m_data->Abort();
    }
}

// ---- Uploads ------------------------------------------------------------------------------------

void clsFtpClient::startUpload()
{
    // m_bytesSent counts what was handed to the socket, m_uploadConfirmed what the socket reports
    // as written, and m_nextProgress is the next value to announce. With a buffer length of 4096
    // and a file of 10000 bytes, the marks are 4096, 8192 and 10000.
    m_bytesSent = m_startPosition;
    m_uploadConfirmed = m_startPosition;
    m_nextProgress = std::min<qint64>(m_startPosition + m_sendBufferLength, m_fileLength);
    UploadData();
}

// Called once by startUpload and then after each uploadProgress, so the queue is topped up
// whenever the socket has taken some bytes.
void clsFtpClient::UploadData()
{
    if (m_action != actUploadFile || !m_localFile || m_uploadAllSent) {
        return;
    }
    // Keep a bounded amount queued on the socket and refill from disk as the system takes it.
    while (m_bytesSent < m_fileLength && m_data->BytesToWrite() < kUploadInFlight) {
        QByteArray &block = m_transferBlock;
        block.resize(std::min(kUploadBlock, m_fileLength - m_bytesSent));
        // read() returns -1 on an error and 0 at an early end of file. Both become an empty block,
        // so a file that shrank during the upload fails here instead of looping forever.
        block.resize(std::max<qint64>(0, m_localFile->read(block.data(), block.size())));
        if (block.isEmpty()) {
            failAction(75,
                       QStringLiteral("clsFtpClient.UploadData failed: ") + m_localFile->errorString(),
                       QStringLiteral("clsFtpClient.m_objDataSocket_OnSendComplete"));
            return;
        }
        if (!m_data->SendData(block)) {
            failAction(10057,
                       QStringLiteral("clsFtpClient.UploadData failed: the data connection is closed."),
                       QStringLiteral("clsFtpClient.m_objDataSocket_OnSendComplete"));
            return;
        }
        m_bytesSent += block.size();
    }
    // Reading the last byte is not enough, the queue must be empty too. While bytes are still
    // queued, a later uploadProgress comes back to this test.
    if (m_bytesSent >= m_fileLength && m_data->BytesToWrite() == 0) {
        // Everything went out: closing the data connection tells the server the file ends here;
        // its 226 or 250 then completes the upload.
        m_uploadAllSent = true;
        m_localFile.reset();
        // m_uploadAllSent is already set, so dataClosed does not take this close for a server that
        // broke off the upload.
        m_data->CloseSocket();
        armReplyDeadline(); // the server's word on the upload is due now
    }
}

void clsFtpClient::uploadProgress(qint64 bytes)
{
    if (m_action != actUploadFile) {
        return;
    }
    touch();
    m_replyDeadlineMs = 0; // data moves: the silence limit watches the transfer now
    m_uploadConfirmed += bytes;
    // A slot connected to the progress signal may delete this client or end the action, so both
    // are checked after each emit before a member is used again.
    const QPointer<clsFtpClient> self(this);
    // One report can pass several marks: with marks at 4096 and 8192 and 9000 bytes confirmed,
    // both are announced. A mark of 0 means the end was announced, or that the file is empty.
    while (m_nextProgress > 0 && m_nextProgress <= m_uploadConfirmed) {
        const qint64 value = m_nextProgress;
        m_nextProgress = value >= m_fileLength ? 0 : std::min<qint64>(value + m_sendBufferLength, m_fileLength);
        emit OnDataTransferProgress(value);
        if (!self || m_action != actUploadFile) {
            return;
        }
    }
    UploadData();
}

// ---- Downloads and listings ---------------------------------------------------------------------

void clsFtpClient::dataArrival()
{
    if (m_action != actNone) {
        m_timeout->Reset();
        touch();
        m_replyDeadlineMs = 0; // data moves: the silence limit watches the transfer now
    }
    QByteArray &bytes = m_transferBlock;
    bytes.resize(0); // keeps its memory for the next block
    // Read whatever the action is, so bytes that belong to no download or listing are taken off
    // the socket and dropped.
    m_data->GetData(bytes);
    if (bytes.isEmpty()) {
        return;
    }
    if (m_action == actDownloadFile && m_localFile) {
        // A short write counts as a failure too: going on would leave a gap in the file.
        if (m_localFile->write(bytes) != bytes.size()) {
            failLocalWrite(QStringLiteral("clsFtpClient.m_objDataSocket_OnDataArrival"));
            return;
        }
        m_bytesReceived += bytes.size();
        emit OnDataTransferProgress(m_bytesReceived);
    } else if (m_action == actEnumFiles) {
        if (!listingWithinBounds(bytes)) {
            return;
        }
        // Kept in pieces of about a MiB: one growing array would copy the whole listing again
        // at each growth, which at tens of MiB holds the event loop.
        if (m_listingChunks.isEmpty() || m_listingChunks.constLast().size() >= kListingChunkBytes) {
            // A deep copy on purpose. Appending the block itself would share its memory with
            // m_transferBlock, which is meant to keep that memory for the next read.
            m_listingChunks.append(QByteArray(bytes.constData(), bytes.size()));
        } else {
            m_listingChunks.last().append(bytes);
        }
        m_listingSize += bytes.size();
        emit OnDataTransferProgress(m_listingSize);
    }
}

bool clsFtpClient::listingWithinBounds(const QByteArray &bytes)
{
    // The line cap counts a line's bytes without its line end, whether the line came whole or
    // in pieces, and a CR that ends what has arrived may still be the line end's: the same
    // bytes get the same answer however they are cut.
    const auto withoutCr = [](qsizetype length, char last) {
        return length > 0 && last == '\r' ? length - 1 : length;
    };
    bool tooLong = false;
    qsizetype from = 0;
    qsizetype end;
    while (!tooLong && (end = bytes.indexOf('\n', from)) >= 0) {
        // Adds what earlier blocks held of this line. With "abc" in one block and "de\r\n" in the
        // next, the length is 3 + 3 = 6, and 5 without the CR.
        const qsizetype length = m_listingLineLength + (end - from);
        // If the line feed is the first byte of this block, the byte before it came with the
        // previous one, which is why m_listingLastByte is kept.
        tooLong = withoutCr(length, end > 0 ? bytes.at(end - 1) : m_listingLastByte) > kMaxListingLineBytes;
        m_listingLineLength = 0;
        from = end + 1;
    }
    if (!tooLong) {
        // The unfinished tail is measured as well, so a line that never ends is stopped at the
        // line cap. back() needs a non-empty block, which dataArrival has made sure of.
        m_listingLineLength += bytes.size() - from;
        tooLong = withoutCr(m_listingLineLength, bytes.back()) > kMaxListingLineBytes;
    }
    m_listingLastByte = bytes.back();
    QString text;
    if (tooLong) {
        text = QStringLiteral("The server sent a listing line longer than %1 KiB.").arg(kMaxListingLineBytes / 1024);
    } else if (m_listingSize + bytes.size() > kMaxListingBytes) {
        text = QStringLiteral("The server sent a listing longer than %1 MiB.").arg(kMaxListingBytes / (1024 * 1024));
    } else {
        return true;
    }
    clearListingBuffer();
    core::shared().FailureReason = text;
    failAction(kTooLongError, text, QStringLiteral("clsFtpClient.m_objDataSocket_OnDataArrival"));
    return false;
}

void clsFtpClient::clearListingBuffer()
{
    // New empty objects release the memory, where clear() on a list may keep its capacity. The
    // read position indexes the chunks and has to be reset along with them.
    m_listingChunks = QList<QByteArray>();
    m_listingSize = 0;
    m_listingLineLength = 0;
    m_listingLastByte = 0;
    m_listingReadChunk = 0;
    m_listingReadOffset = 0;
    m_listingCarry = QByteArray();
}

void clsFtpClient::dataClosed()
{
    // Once all bytes are out, the close is the expected one and the upload waits for the final
    // reply. Before that, it means the upload was cut short.
    if (m_action == actUploadFile && !m_uploadAllSent) {
        failAction(10054,
                   QStringLiteral("The server closed the data connection before the upload was complete."),
                   QStringLiteral("clsFtpClient.m_objDataSocket_OnClose"));
        return;
    }
    if (m_action != actDownloadFile && m_action != actEnumFiles) {
        return;
    }
    touch();
    m_dataClosed = true;
    if (!m_finalReplyOk) {
        armReplyDeadline(); // the server's word on the transfer is due now
    }
    if (m_localFile && !m_localFile->flush()) {
        failLocalWrite(QStringLiteral("clsFtpClient.m_objDataSocket_OnClose"));
        return;
    }
    finishIfComplete();
}

void clsFtpClient::dataError(qint32 number, const QString &description, const QString &source)
{
    // An error that arrives after the transfer has ended must not fail whatever the client does
    // next.
    if (!DataTransferInProgress()) {
        return;
    }
    clearListingBuffer();
    failAction(number, description, source.isEmpty() ? QStringLiteral("clsFtpClient.m_objDataSocket_OnError") : source);
}

// Needs m_localFile to be set, as its error text is read here; the callers test the pointer first.
void clsFtpClient::failLocalWrite(const QString &source)
{
    failAction(75, QStringLiteral("Cannot write the downloaded file: ") + m_localFile->errorString(), source);
}

void clsFtpClient::finishIfComplete()
{
    // Both ends must agree: the data connection has closed and the server's final reply says the
    // transfer went through. Either alone may be a transfer cut short.
    if (!m_dataClosed || !m_finalReplyOk) {
        return;
    }
    if (m_action == actEnumFiles) {
        readListing();
        return;
    }
    if (m_localFile && !m_localFile->flush()) {
        failLocalWrite(QStringLiteral("clsFtpClient.m_objDataSocket_OnClose"));
        return;
    }
    // Everything belonging to this transfer is put away before the completion is raised, so a
    // listener that starts the next one finds no action in progress.
    CloseLocalFile();
    clearAction();
    raiseCompletion(actDownloadFile, ftpSuccess);
}

// Parses the complete listing in slices, so a long one does not hold the event loop.
// scheduleListingPiece queues a slice, and readListingPiece queues the next until finishListing
// takes over.
void clsFtpClient::readListing()
{
    if (m_listingParser) {
        return; // already being read
    }
    m_listingParser = std::make_unique<ftp::ListingParser>(core::Clock::instance().now());
    m_listingReadChunk = 0;
    m_listingReadOffset = 0;
    m_listingCarry.clear();
    // Even the last piece is read from the event loop: the listing ends in a turn of its own,
    // never inside the handler of the reply or the close that completed it.
    scheduleListingPiece();
}

void clsFtpClient::scheduleListingPiece()
{
    // Queued, so it runs in a later turn even on the same thread. With this as context object, Qt
    // drops the call if the client is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, run = m_listingRun] {
            // A piece queued for a listing that was cancelled, failed or replaced reads nothing.
            if (run == m_listingRun && m_action == actEnumFiles && m_listingParser) {
                readListingPiece();
            }
        },
        Qt::QueuedConnection);
}

void clsFtpClient::readListingPiece()
{
    // At least one line per piece, however long: the line cap bounds the work of one line.
    qsizetype budget = kListingSliceBytes;
    while (!m_listingParser->ended()) {
        // Past the last chunk, only what was carried over is left to hand to the parser.
        if (m_listingReadChunk >= m_listingChunks.size()) {
            // The last line may go without a line end.
            m_listingParser->addLine(QString::fromUtf8(m_listingCarry));
            m_listingCarry.clear();
            break;
        }
        const QByteArray &chunk = m_listingChunks.at(m_listingReadChunk);
        const char *const begin = chunk.constData() + m_listingReadOffset;
        const qsizetype end = chunk.indexOf('\n', m_listingReadOffset);
        if (end < 0) {
            // A line cut between two pieces of the buffer is read once both are in hand.
            m_listingCarry.append(begin, chunk.size() - m_listingReadOffset);
            // Carried bytes are charged too, but the budget is tested only after a complete line,
            // so a slice never stops in the middle of one.
            budget -= chunk.size() - m_listingReadOffset;
            ++m_listingReadChunk;
            m_listingReadOffset = 0;
            continue;
        }
        QString line;
        if (m_listingCarry.isEmpty()) {
            line = QString::fromUtf8(begin, end - m_listingReadOffset);
        } else {
            // Decoded only once the line is whole, so a UTF-8 character split between two chunks
            // comes out right.
            m_listingCarry.append(begin, end - m_listingReadOffset);
            line = QString::fromUtf8(m_listingCarry);
            m_listingCarry.clear();
        }
        // Charged before the offset moves, and including the line feed: with the offset at 10 and
        // the line feed at 25, 16 bytes are charged and the next line starts at 26.
        budget -= end + 1 - m_listingReadOffset;
        m_listingReadOffset = end + 1;
        m_listingParser->addLine(std::move(line));
        if (budget <= 0) {
            touch(); // the listing is being worked on: no silence
            scheduleListingPiece();
            return;
        }
    }
    finishListing();
}

void clsFtpClient::finishListing()
{
    clearAction();
    // Kept in its pieces: joined only when CurrentDirectoryListing is asked for.
    m_listing = std::move(m_listingChunks);
    clearListingBuffer();
    // Taken while the parser still exists; it is dropped two steps further on.
    m_unreadableLines = m_listingParser->unreadableLines();
    m_files = m_listingParser->finish();
    m_listingParser.reset();
    // Named in the status log (a few, and how many), so a missing entry can be explained.
    constexpr qsizetype kLoggedLines = 10;
    constexpr qsizetype kLoggedLength = 200;
    for (qsizetype i = 0; i < std::min(m_unreadableLines.size(), kLoggedLines); ++i) {
        modGeneral::LogEvent(QStringLiteral("FTP: listing line not understood, left out: ")
                             + m_unreadableLines.at(i).left(kLoggedLength));
    }
    // With 25 unreadable lines, ten are logged one by one and this adds "15 more".
    if (m_unreadableLines.size() > kLoggedLines) {
        modGeneral::LogEvent(QStringLiteral("FTP: %1 more listing lines not understood, left out.")
                                 .arg(m_unreadableLines.size() - kLoggedLines));
    }
    if (m_files) {
        raiseCompletion(actEnumFiles, ftpSuccess);
        return;
    }
    // value(0) yields an empty string when there are no unreadable lines, where at(0) would be out
    // of range.
    qCDebug(lcFtp) << "listing not understood:" << m_unreadableLines.value(0);
    // Set before the completion is raised, so a listener told of the error can already read its
    // cause.
    m_lastError = clsFtpError{16002,
                              QStringLiteral("Unknown listing format."),
                              QStringLiteral("clsFtpClient.m_objDataSocket_OnClose")};
    raiseCompletion(actEnumFiles, ftpError);
}
