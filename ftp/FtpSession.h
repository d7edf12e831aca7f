#pragma once

#include <functional>
#include <memory>

#include <QPointer>
#include <QString>

#include "core/Result.h"
#include "ftp/clsFtpClient.h"

namespace ftp
{

/// Where and how to log in.
struct FtpLogin
{
    QString host;
    qint32 port = 21;
    QString user; ///< empty: anonymous
    QString password;
    bool passive = false;
    qint32 timeOutSeconds = 60;
};

/// The waiting front end of clsFtpClient for the run, the version pruning, the restore and the
/// remote-folder browser: each call starts one operation and keeps the event loop running until
/// the client's completion signal arrives, so windows stay live meanwhile.
///
/// Every wait is bounded by the client's TimeOut (clsFtpClient::CheckTimeOut, on core::Clock):
/// a log-in must be done, and each reply complete, within that many seconds, and nothing may be
/// silent that long; a transfer's data has the silence limit only. Otherwise the operation ends
/// as failed with a text naming what was awaited. A cancel check (for example the run's
/// CancelRequested) ends a wait at once with the client's action cancelled.
///
/// The calls return core::Status / core::Result: on failure the text is the client's
/// LastFtpError description, else the shared failure reason, else a generic text. lastStatus()
/// tells the AsyncResultStatus of the last call (0 success, 1 error, 2 time-out, 3 cancelled).
///
/// The session never owns the client's life: if the client is destroyed during a wait (its
/// window closed), the wait ends with a failure and nothing touches the freed client.
///
///     clsFtpClient client;
///     ftp::FtpSession ftp(client);
///     if (auto s = ftp.connectAndLogin({host, port, user, password, passive}); !s) { ... s.error() ... }
///     ftp.mkdir(QStringLiteral("backup")); // refusal ignored: the folder may exist
///     if (auto s = ftp.cd(QStringLiteral("backup")); !s) { ... }
///     if (auto s = ftp.upload(localPath, QStringLiteral("set.zip")); !s) { ... }
///     ftp.quit();
class FtpSession final
{
public:
    explicit FtpSession(clsFtpClient &client);

    /// A check made while waiting (at least a few times a second); true cancels the operation.
    void setCancelCheck(std::function<bool()> cancelled);

    /// Sets host, port, user, password, passive mode and time-out on the client, connects and logs
    /// in; afterwards the client's CurrentDirectory is the log-in folder.
    core::Status connectAndLogin(const FtpLogin &login);
    /// Connects with the client's own properties.
    core::Status connectAndLogin();
    core::Status cd(const QString &path);
    core::Result<QString> pwd();
    core::Status mkdir(const QString &path);
    core::Status rmdir(const QString &path);
    core::Status remove(const QString &path);
    core::Status rename(const QString &from, const QString &to);
    /// Uploads the local file to the remote name from startPosition (0: the whole file). Counts
    /// only when the server's SIZE of the remote file is the local file's size; a server that
    /// will not tell a size is believed on its 226 (binary transfers; ASCII ones are not sized).
    /// A mismatch fails with both sizes named.
    core::Status upload(const QString &localPath, const QString &remoteName, qint64 startPosition = 0);
    /// Downloads the remote file; overwrite false resumes after the local file's last byte.
    /// Counts only when the local file's size is the one the server gave: expectedSize when the
    /// caller knows it (from a listing, say), else the size in the 150 reply, else SIZE; a
    /// server that names none is believed on its 226. A mismatch fails with both sizes named.
    core::Status download(const QString &remotePath,
                          const QString &localPath,
                          bool overwrite = true,
                          qint64 expectedSize = -1);
    /// The server's SIZE of a remote file; -1 when it answers without one. Fails when the
    /// server does not answer in time or the connection is gone.
    core::Result<qint64> size(const QString &remotePath);
    /// The records of the working folder.
    core::Result<std::shared_ptr<const clsFtpFiles>> list();
    /// QUIT, then the control connection is closed whatever the answer.
    core::Status quit();

    qint32 lastStatus() const { return m_lastStatus; }

private:
    core::Status run(const std::function<void()> &start);

    QPointer<clsFtpClient> m_client;
    std::function<bool()> m_cancelled;
    qint32 m_lastStatus = clsFtpClient::ftpSuccess;
};

} // namespace ftp
