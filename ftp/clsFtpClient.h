#pragma once

#include <memory>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "ftp/FtpReplyReader.h"
#include "ftp/clsFtpError.h"
#include "ftp/clsFtpFiles.h"

class QFile;
class clsFtpSocket;
class clsFtpTimeout;

namespace ftp
{
class ListingParser;
}

/// One FTP session: a control connection and, during a transfer or a listing, a data connection.
///
/// Every operation starts and returns at once; the client then drives the protocol from socket
/// signals and ends the operation with its completion signal, whose argument is the outcome
/// (AsyncResultStatus: 0 success, 1 error, 2 time-out, 3 cancelled). ActionEnded follows every
/// completion signal, so a waiter needs one connection only. Callers that want to wait use
/// ftp::FtpSession, which has CheckTimeOut() end an action that outlives its limits.
///
/// What a server sends is held only within bounds: a reply line of more than 4 KiB, a reply of
/// more than 64 KiB, a listing line of more than 64 KiB or a listing of more than 64 MiB ends the
/// action with error 16003 and a text saying which (the control connection is dropped, since
/// nothing after such a reply can be trusted). Replies and listings are scanned once, where the
/// last scan stopped.
///
/// Failures fill LastFtpError (one object, cleared when an action starts) and the run's shared
/// failure reason (core::shared().FailureReason). Sent commands go to status.log as
/// "FTP Send: ..." with a PASS command shown as "PASS" alone; file data never reaches the log.
///
/// Names and paths are sent as UTF-8. A name holding CR, LF or NUL is refused before it reaches a
/// command, so a file name can never add a command of its own.
///
/// Signals are raised from socket handlers that go on using the client afterwards: a handler that
/// wants the client gone uses deleteLater().
class clsFtpClient final : public QObject
{
    Q_OBJECT

public:
    /// The running operation (CurrentAction).
    enum Action : qint32
    {
        actNone = 0,
        actConnect = 1,
        actGetCurrentDirectory = 2,
        actSetCurrentDirectory = 3,
        actCreateDirectory = 4,
        actRemoveDirectory = 5,
        actRenameFile = 6,
        actDeleteFile = 7,
        actDownloadFile = 8,
        actUploadFile = 9,
        actEnumFiles = 10,
        actQuitSession = 11,
        actGetFileSize = 12,
    };

    /// FtpSessionState values.
    enum SessionState : qint32
    {
        ftpIdle = 0,
        ftpClosed = 1,
        ftpConnecting = 2,
        ftpConnected = 3,
        ftpLogin = 4,
        ftpLoggedIn = 5,
        ftpChangingFolder = 6,
        ftpDeleting = 7,
        ftpRemovingFolder = 8,
        ftpCreatingFolder = 9,
        ftpRenaming = 10,
        ftpOpeningDataConnection = 11,
        ftpAskingSize = 12,
        ftpListing = 13,
        ftpDownloading = 15,
        ftpUploading = 17,
        ftpQuitting = 19,
    };

    /// AsyncResultStatus values.
    enum AsyncResult : qint32
    {
        ftpSuccess = 0,
        ftpError = 1,
        ftpTimeOut = 2,
        ftpCancelled = 3,
    };

    /// Uploads keep at most this many bytes queued on the data connection; the next block is
    /// read from disk when the socket reports bytes written, so memory stays flat for any size.
    static constexpr qint64 kUploadInFlight = 1024 * 1024;
    /// Bytes read from the local file at a time during an upload.
    static constexpr qint64 kUploadBlock = 256 * 1024;
    /// Most bytes a download or listing holds unread before the disk takes them.
    static constexpr qint64 kDownloadBuffer = 1024 * 1024;
    /// Ports an active-mode data connection tries before the transfer fails.
    static constexpr int kMaxPortAttempts = 50;
    /// Longest listing line and longest listing taken from a server.
    static constexpr qsizetype kMaxListingLineBytes = 64 * 1024;
    static constexpr qsizetype kMaxListingBytes = 64 * 1024 * 1024;
    /// Listing bytes read into records in one turn of the event loop (a few milliseconds).
    static constexpr qsizetype kListingSliceBytes = 32 * 1024;
    /// A listing is kept in pieces of about this many bytes as it arrives.
    static constexpr qsizetype kListingChunkBytes = 1024 * 1024;
    /// LastFtpError number of a reply or listing beyond those bounds.
    static constexpr qint32 kTooLongError = 16003;

    explicit clsFtpClient(QObject *parent = nullptr);
    ~clsFtpClient() override;

    // ---- Operations --------------------------------------------------------------------------

    /// Opens the control connection to FtpServer on RemotePort, logs in (anonymously when
    /// Username is empty) and asks PWD; OnConnect. An existing control connection is dropped
    /// first, so a retry after a stalled log-in starts clean. Empty FtpServer: nothing happens.
    void Connect();
    /// CWD; OnSetCurrentDirectory. Does not change CurrentDirectory.
    void SetCurrentDirectory(const QString &strDirectoryPath);
    /// PWD; sets CurrentDirectory; OnGetCurrentDirectory.
    void GetCurrentDirectory();
    /// MKD; OnCreateDirectory.
    void CreateDirectory(const QString &strDirectoryPath);
    /// RMD; OnRemoveDirectory.
    void RemoveDirectory(const QString &strDirectoryPath);
    /// DELE; OnDeleteFile.
    void DeleteFile(const QString &strFilePath);
    /// RNFR then RNTO; OnRenameFile.
    void RenameFile(const QString &strOldFileName, const QString &strNewFileName);
    /// RETR into the local file. OverWrite true deletes an existing local file first; false
    /// resumes after its last byte (REST). OnDownloadFile(0) only once the data connection has
    /// closed and the server's final reply is 226 or 250: a transfer that the server aborts (426,
    /// 451, ...) or a data connection that fails is reported as failed, never as downloaded.
    void DownloadFile(const QString &strRemoteFilePath, const QString &strLocalFilePath, bool OverWrite);
    /// LIST of the working folder into CurrentDirectoryListing and CurrentDirectoryFiles;
    /// OnEnumFiles, with status 1 and LastFtpError 16002 when not one line can be read. The
    /// listing is complete when the data connection has closed and the final reply is 226 or 250;
    /// its lines are then read kListingSliceBytes at a time, each piece from the event loop, so a
    /// listing of a million lines never holds it (the action stays busy meanwhile).
    void EnumFiles();
    /// STOR of the local file from lngStartPosition (REST when above 0); OnUploadFile(0) only on
    /// the server's 226 or 250 after every byte was sent. Empty names: false, error 5 in
    /// modErrHandler::Err().
    bool UploadFile(const QString &strLocalFile, const QString &strRemoteFile, qint64 lngStartPosition);
    /// QUIT; on 221 closes the control connection and raises OnQuitSession(0). A server that
    /// closes the connection (or breaks it) without 221 ends it with OnQuitSession(1).
    void QuitSession();
    /// SIZE of a remote file; OnGetFileSize(0) with RemoteFileSize(), which is -1 when the
    /// server answers without a size (no 213, or no number in it).
    void GetFileSize(const QString &strFilePath);
    /// Ends the running action at once without telling the server; its completion signal
    /// follows with status 3 (nothing for QUIT). Busy is false afterwards. The server's late
    /// answer to the command cut short is passed over when it comes, never read as the answer
    /// to the next command (a 421 still closes the control connection): the next command waits
    /// behind a NOOP (a PWD when the command cut short could itself answer 200), and every reply
    /// before the answer to that is passed over, whether the server answers the cancelled
    /// command late, at once or never.
    void CancelAsyncMethod();
    /// Clears the running action without a completion signal and closes the control connection.
    void CloseControlConnection();
    /// Ends the running action when it has outlived a limit; called by ftp::FtpSession while it
    /// waits. The limits, all TimeOut seconds long on core::Clock: nothing moved for that long
    /// (a silence); a log-in (connection, greeting, USER, PASS and PWD) not done that long after
    /// Connect; a reply not complete that long after its command, or after the end of the data
    /// that it closes. A transfer's data has the silence limit only, however long it runs.
    /// On a time-out both connections are dropped, LastFtpError (10060) and the failure reason
    /// name what was awaited (PendingStep), and the completion signal follows with status 2.
    void CheckTimeOut();

    // ---- State -------------------------------------------------------------------------------

    bool DataTransferInProgress() const;
    /// False once an operation has ended in any way, and while idle or closed.
    bool Busy() const;
    qint32 CurrentAction() const { return m_action; }
    /// What the running action waits for, for time-out texts ("the reply to CWD", ...).
    QString PendingStep() const;
    /// core::Clock::monotonicMs() of the last sign of life of the running action: its start,
    /// a connection made, bytes received or sent.
    qint64 LastActivityMs() const { return m_lastActivityMs; }
    /// The size from the last GetFileSize; -1 when the server did not tell.
    qint64 RemoteFileSize() const { return m_remoteFileSize; }
    /// The size the server announced in its 150 reply to the last download started at byte 0
    /// ("... (1200 bytes)"); -1 when it named none.
    qint64 AnnouncedSize() const { return m_announcedSize; }

    /// Records of the last listing; null before the first listing and after a rejected one.
    std::shared_ptr<const clsFtpFiles> CurrentDirectoryFiles() const { return m_files; }
    QString CurrentDirectoryListing() const;
    /// Lines of the last listing that could not be read; their entries are missing from
    /// CurrentDirectoryFiles.
    QStringList UnreadableListingLines() const { return m_unreadableLines; }
    /// Working folder from the last 257 reply, every "\" turned into "/".
    QString CurrentDirectory() const { return m_currentDirectory; }
    /// Continuation lines of the last multi-line reply; reading empties it.
    QString FtpServerMessage();
    qint32 FtpSessionState() const { return m_sessionState; }
    /// The last chunk received on the control connection, as received.
    QString LastServerResponse() const { return m_lastServerResponse; }
    const clsFtpError &LastFtpError() const { return m_lastError; }
    /// The server's own reply that failed the last action (its lines joined by blanks, control
    /// characters as blanks, at most kMaxQuotedReply characters); empty when no reply failed it.
    QString RefusedReply() const { return m_refusedReply; }
    static constexpr qsizetype kMaxQuotedReply = 300;

    // ---- Properties --------------------------------------------------------------------------

    QString FtpServer() const { return m_ftpServer; }
    void setFtpServer(const QString &server) { m_ftpServer = server; }
    QString Password() const { return m_password; }
    void setPassword(const QString &password) { m_password = password; }
    QString Username() const { return m_username; }
    void setUsername(const QString &username) { m_username = username; }
    /// Password of an anonymous log-in, by convention a mail address.
    QString AnonymousPassword() const { return m_anonymousPassword; }
    void setAnonymousPassword(const QString &password) { m_anonymousPassword = password; }
    bool PassiveMode() const { return m_passiveMode; }
    void setPassiveMode(bool passive) { m_passiveMode = passive; }
    /// Progress step of uploads in bytes. Accepts 512 to 8192; otherwise error 380 in
    /// modErrHandler::Err(), false, and the old value stays.
    qint16 SendBufferLenght() const { return m_sendBufferLength; }
    bool setSendBufferLenght(qint32 length);
    qint32 RemotePort() const { return m_remotePort; }
    /// Accepts 1 to 65535; otherwise error 380, false, and the old value stays.
    bool setRemotePort(qint32 port);
    /// 0 transfers with TYPE A, any other value with TYPE I; listings always use A.
    qint32 TransferMode() const { return m_transferMode; }
    void setTransferMode(qint32 mode) { m_transferMode = mode; }
    /// The limit in seconds of every wait (default 60; 0 or less means the default): see
    /// CheckTimeOut.
    qint32 TimeOut() const;
    void setTimeOut(qint32 intSeconds);

    // ---- Reply and listing reading -----------------------------------------------------------

    using Reply = ftp::FtpReply;
    /// The literal text of a refused reply code; "" for a code without one.
    static QString ReplyText(qint32 code);

    /// Records of a listing. A line that is neither a UNIX nor a DOS line, or is longer than
    /// kMaxListingLineBytes, is skipped and added to unreadableLines; null when no line at all
    /// could be read. Year-less UNIX dates that would lie in the future belong to last year.
    /// Time grows with the listing's length only.
    static std::shared_ptr<clsFtpFiles> ParseDirectoryListing(const QString &listing,
                                                              const QDateTime &now,
                                                              QStringList *unreadableLines = nullptr);
    /// The date of a UNIX date column ("Mar 15 10:30" or "Mar 15  2024").
    static QDateTime GetDateFromListing(const QString &column, const QDateTime &now);

signals:
    void OnConnect(qint32 AsyncResultStatus);
    void OnCreateDirectory(qint32 AsyncResultStatus);
    void OnDeleteFile(qint32 AsyncResultStatus);
    void OnGetCurrentDirectory(qint32 AsyncResultStatus);
    void OnSetCurrentDirectory(qint32 AsyncResultStatus);
    void OnRemoveDirectory(qint32 AsyncResultStatus);
    void OnRenameFile(qint32 AsyncResultStatus);
    void OnDownloadFile(qint32 AsyncResultStatus);
    void OnUploadFile(qint32 AsyncResultStatus);
    void OnEnumFiles(qint32 AsyncResultStatus);
    /// Download: bytes in the local file; upload: bytes sent, once per SendBufferLenght bytes
    /// and at the end; listing: characters received.
    void OnDataTransferProgress(qint64 lngBytesTransferred);
    /// Every command sent (type 0, PASS without its argument) and every reply (1 below 400, 2
    /// from 400).
    void SessionProtocolMessage(const QString &strMessage, qint32 MessageType);
    void OnStateChange(qint32 SessionState);
    void OnQuitSession(qint32 AsyncResultStatus);
    void OnGetFileSize(qint32 AsyncResultStatus);
    /// Follows every completion signal above, with the action that ended.
    void ActionEnded(qint32 action, qint32 AsyncResultStatus);

private:
    // Control connection (clsFtpClient.cpp).
    void setState(qint32 state);
    void startAction(qint32 action);
    void clearAction();
    void touch();
    void raiseCompletion(qint32 action, qint32 status);
    void failAction(qint32 number, const QString &description, const QString &source);
    bool refuseBadName(qint32 action, const QString &name, const QString &source);
    /// Fails the action with the current error (modErrHandler::Err()), which is cleared.
    void failWithCurrentError(const QString &source = QString());
    /// Starts the action with one command, unless the argument is a name that cannot be sent.
    void startCommand(qint32 action, const QString &command, const QString &argument, const QString &method);
    void SendFtpCommand(const QString &command, const QString &argument = QString());
    void RaiseFtpError(qint32 code);
    static QString quotable(const QString &reply);
    bool GetDirFromResponse(const QString &reply);
    void dispatch(const Reply &reply);
    void controlConnected();
    void controlDataArrival();
    void controlClosed();
    void controlError(qint32 number, const QString &description);
    /// Ends the action (if any) because the server sent more than we take; drops both connections.
    void refuseInput(const QString &text, const QString &source);
    void timeOut(const QString &text);
    qint64 limitMs() const;
    /// The running reply must be complete within the limit from now on.
    void armReplyDeadline();
    static void showError(qint32 number, const QString &text);

    // Data connection (clsFtpClientData.cpp).
    void startTransfer(qint32 action, const QString &type);
    void dispatchTransfer(const Reply &reply);
    void SendPORTCommand();
    qint32 GetFreePort();
    bool EstablishPasvDataConnection(const QString &reply);
    bool OpenLocalFile(const QString &source);
    bool OpenLocalFileForUpload(const QString &source);
    void sendTransferCommand(const QString &source);
    void startUpload();
    void UploadData();
    void uploadProgress(qint64 bytes);
    void finishIfComplete();
    void failLocalWrite(const QString &source);
    void CloseLocalFile();
    void CloseDataConnection();
    void dataConnected();
    void dataConnectionRequest(qint32 requestID);
    void dataArrival();
    void dataClosed();
    void dataError(qint32 number, const QString &description, const QString &source);
    /// Reads the complete listing into records, a piece per turn of the event loop, then ends
    /// the action.
    void readListing();
    void scheduleListingPiece();
    void readListingPiece();
    void finishListing();
    /// Looks at newly arrived listing bytes for a line or a listing beyond the bounds.
    bool listingWithinBounds(const QByteArray &bytes);
    void clearListingBuffer();

    clsFtpSocket *const m_control;
    clsFtpSocket *const m_data;
    clsFtpTimeout *const m_timeout;

    qint32 m_action = actNone;
    ftp::ReplyReader m_reader;
    QString m_newName;
    QString m_remotePath;
    QString m_localPath;
    bool m_overwrite = false;
    std::unique_ptr<QFile> m_localFile;
    QString m_username;
    QString m_password;
    QString m_anonymousPassword = QStringLiteral("korvane@example.com");
    QString m_ftpServer;
    qint32 m_remotePort = 21;
    QString m_currentDirectory;
    bool m_passiveMode = false;
    QString m_ftpServerMessage;
    QString m_lastReply;    ///< the reply being dispatched, as RefusedReply gives it
    QString m_refusedReply; ///< see RefusedReply
    QString m_lastCommand;
    qint32 m_transferMode = 1;
    qint64 m_bytesReceived = 0;
    qint64 m_bytesSent = 0;
    QList<QByteArray> m_listingChunks; ///< the running listing as received, in pieces
    qsizetype m_listingSize = 0;       ///< bytes in m_listingChunks
    qsizetype m_listingLineLength = 0; ///< bytes of the line under way, its CR included
    char m_listingLastByte = 0;        ///< the last byte received, for a CR before a cut
    qsizetype m_listingReadChunk = 0;  ///< the piece the parser reads next
    qsizetype m_listingReadOffset = 0; ///< where in that piece the next line begins
    QByteArray m_listingCarry;         ///< the start of a line cut between two pieces
    QByteArray m_transferBlock;        ///< reused for every block read from the network or the disk
    std::shared_ptr<clsFtpFiles> m_files;
    QList<QByteArray> m_listing;                         ///< the last listing as received
    std::unique_ptr<ftp::ListingParser> m_listingParser; ///< reads the listing once it is complete
    quint64 m_listingRun = 0; ///< tells a piece queued for an earlier listing from the running one
    QStringList m_unreadableLines;
    qint64 m_startPosition = 0;
    qint64 m_fileLength = 0;
    qint32 m_sessionState = ftpClosed;
    QString m_lastServerResponse;
    qint16 m_sendBufferLength = 1460;
    clsFtpError m_lastError;
    qint32 m_nextDataPort = 0;
    qint64 m_lastActivityMs = 0;
    qint64 m_loginDeadlineMs = 0; ///< 0: none
    qint64 m_replyDeadlineMs = 0; ///< 0: none
    bool m_awaitingReply = false; ///< a command was sent and its final reply has not come
    /// A command of a cancelled action may still be answered: the next command is sent only after
    /// the answer to a command sent to find the end of what the server still says (m_syncCode).
    enum class Sync
    {
        None,
        Needed,
        Sent
    };
    Sync m_sync = Sync::None;
    QByteArray m_syncCommand; ///< the line that finds the end, with its CR LF
    qint32 m_syncCode = 0;    ///< the code that answers it
    QString m_deferredLine;   ///< the command waiting behind it, with its CR LF; empty for none
    void resetSync();
    qint64 m_remoteFileSize = -1;
    qint64 m_announcedSize = -1;

    // Where the running transfer stands.
    bool m_dataOpen = false;      ///< the data connection is up (connected or accepted)
    bool m_dataClosed = false;    ///< the server closed the data connection
    bool m_transferGo = false;    ///< the server answered RETR/STOR/LIST with 1xx
    bool m_finalReplyOk = false;  ///< the server answered the transfer with 226 or 250
    bool m_uploadAllSent = false; ///< every byte of the upload was taken by the system
    bool m_resumed = false;       ///< the download goes on after bytes already in the local file
    qint64 m_uploadConfirmed = 0;
    qint64 m_nextProgress = 0;
};
