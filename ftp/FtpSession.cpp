#include "ftp/FtpSession.h"

#include <QFileInfo>

#include "core/Clock.h"
#include "core/SharedState.h"
#include "core/Wait.h"
#include "core/modErrHandler.h"

namespace ftp
{

namespace
{

// How often a wait looks at the clock and the cancel check; the wait itself ends on the client's
// completion signal.
constexpr int kWatchIntervalMs = 100;

} // namespace

FtpSession::FtpSession(clsFtpClient &client)
    : m_client(&client)
{}

void FtpSession::setCancelCheck(std::function<bool()> cancelled)
{
    m_cancelled = std::move(cancelled);
}

core::Status FtpSession::run(const std::function<void()> &start)
{
    if (!m_client) {
        m_lastStatus = clsFtpClient::ftpError;
        return core::Status::failure(QStringLiteral("The FTP client is closed."));
    }
    clsFtpClient *client = m_client;
    if (client->CurrentAction() != clsFtpClient::actNone) {
        // Left over from a caller that drove the client directly, or from a wait this one runs
        // inside: it is cancelled before this wait listens, so this wait ends with its own
        // operation, never with someone else's.
        client->CancelAsyncMethod();
        if (!m_client) {
            m_lastStatus = clsFtpClient::ftpError;
            return core::Status::failure(QStringLiteral("The FTP client was closed during the operation."));
        }
    }
    bool ended = false;
    qint32 status = clsFtpClient::ftpError;
    // Connected before the wait's own look at ActionEnded, so that look finds the end noted.
    const QMetaObject::Connection endConnection =
        QObject::connect(client, &clsFtpClient::ActionEnded, client, [&](qint32, qint32 result) {
            // Only the first end is this wait's own: a wait started inside this one (its
            // operation cancelled this one's) ends the operations after it.
            if (ended) {
                return;
            }
            ended = true;
            status = result;
        });

    const QString reasonBefore = core::shared().FailureReason;
    start();
    if (!ended && m_client && m_client->CurrentAction() != clsFtpClient::actNone && !m_client->Busy()) {
        // The command could not even be sent (no connection): the client says why in the
        // failure reason and would otherwise wait for a reply that cannot come.
        m_client->CancelAsyncMethod();
        ended = true;
        status = clsFtpClient::ftpError;
    } else if (!ended && m_client && m_client->CurrentAction() == clsFtpClient::actNone) {
        ended = true; // refused at once, without an action
        status = clsFtpClient::ftpError;
    }
    if (!ended) {
        // Ends at once with the operation's ActionEnded; between, the cancel check and the client's
        // time limits are asked, and either ends the operation with its ActionEnded too.
        core::waitUntil(
            client,
            &clsFtpClient::ActionEnded,
            [&] {
                if (ended || !m_client) {
                    return true;
                }
                if (m_cancelled && m_cancelled()) {
                    m_client->CancelAsyncMethod();
                } else {
                    m_client->CheckTimeOut();
                }
                return ended || !m_client;
            },
            -1,
            {},
            kWatchIntervalMs);
    }
    QObject::disconnect(endConnection);

    if (!m_client) {
        m_lastStatus = clsFtpClient::ftpError;
        return core::Status::failure(QStringLiteral("The FTP client was closed during the operation."));
    }
    m_lastStatus = ended ? status : clsFtpClient::ftpError;
    if (m_lastStatus == clsFtpClient::ftpSuccess) {
        return {};
    }
    if (m_lastStatus == clsFtpClient::ftpCancelled) {
        return core::Status::failure(QStringLiteral("Cancelled."));
    }
    const clsFtpError &error = m_client->LastFtpError();
    // The failure reason says most ("Error 550: ..."), when this operation wrote it.
    QString text = core::shared().FailureReason != reasonBefore ? core::shared().FailureReason.trimmed() : QString();
    if (text.isEmpty()) {
        text = error.Description;
    }
    // The number's stock text says little ("Requested action not taken."): the server's own
    // words follow, as the server gave them.
    const QString said = m_client->RefusedReply();
    if (!said.isEmpty() && !text.contains(said)) {
        text += QStringLiteral(" The server replied: ") + said;
    }
    if (text.isEmpty()) {
        text = error.Number != 0 ? QStringLiteral("FTP error %1.").arg(error.Number)
                                 : QStringLiteral("The FTP operation failed.");
    }
    return core::Status::failure(text);
}

core::Status FtpSession::connectAndLogin(const FtpLogin &login)
{
    if (!m_client) {
        return run({});
    }
    m_client->setFtpServer(login.host);
    if (!m_client->setRemotePort(login.port)) {
        modErrHandler::Err().Clear();
        m_lastStatus = clsFtpClient::ftpError;
        return core::Status::failure(QStringLiteral("Invalid port %1.").arg(login.port));
    }
    m_client->setUsername(login.user);
    m_client->setPassword(login.password);
    m_client->setPassiveMode(login.passive);
    m_client->setTimeOut(login.timeOutSeconds);
    return connectAndLogin();
}

core::Status FtpSession::connectAndLogin()
{
    if (m_client && m_client->FtpServer().isEmpty()) {
        m_lastStatus = clsFtpClient::ftpError;
        return core::Status::failure(QStringLiteral("No FTP server is given."));
    }
    return run([this] {
        m_client->Connect();
    });
}

core::Status FtpSession::cd(const QString &path)
{
    return run([&] {
        m_client->SetCurrentDirectory(path);
    });
}

core::Result<QString> FtpSession::pwd()
{
    const core::Status status = run([&] {
        m_client->GetCurrentDirectory();
    });
    if (!status) {
        return core::Result<QString>::failure(status.error());
    }
    return m_client->CurrentDirectory();
}

core::Status FtpSession::mkdir(const QString &path)
{
    return run([&] {
        m_client->CreateDirectory(path);
    });
}

core::Status FtpSession::rmdir(const QString &path)
{
    return run([&] {
        m_client->RemoveDirectory(path);
    });
}

core::Status FtpSession::remove(const QString &path)
{
    return run([&] {
        m_client->DeleteFile(path);
    });
}

core::Status FtpSession::rename(const QString &from, const QString &to)
{
    return run([&] {
        m_client->RenameFile(from, to);
    });
}

core::Status FtpSession::upload(const QString &localPath, const QString &remoteName, qint64 startPosition)
{
    const qint64 localSize = QFileInfo(localPath).size();
    const core::Status sent = run([&] {
        if (!m_client->UploadFile(localPath, remoteName, startPosition)) {
            core::shared().FailureReason = modErrHandler::Err().Description;
            modErrHandler::Err().Clear();
        }
    });
    if (!sent || !m_client || m_client->TransferMode() == 0) {
        return sent; // an ASCII transfer changes line ends, and with them the size
    }
    // A 226 alone has been seen from servers that kept part of the file: it counts when the
    // server's own size agrees.
    const core::Result<qint64> held = size(remoteName);
    if (!held) {
        return core::Status::failure(held.error());
    }
    if (*held >= 0 && *held != localSize) {
        m_lastStatus = clsFtpClient::ftpError;
        return core::Status::failure(
            QStringLiteral("The server holds %1 of %2 bytes of %3.").arg(*held).arg(localSize).arg(remoteName));
    }
    return {};
}

core::Status FtpSession::download(const QString &remotePath,
                                  const QString &localPath,
                                  bool overwrite,
                                  qint64 expectedSize)
{
    const core::Status fetched = run([&] {
        m_client->DownloadFile(remotePath, localPath, overwrite);
    });
    if (!fetched || !m_client || m_client->TransferMode() == 0) {
        return fetched; // an ASCII transfer changes line ends, and with them the size
    }
    // The data connection closing and a 226 do not prove the whole file came: it counts when the
    // size the server gave (the caller's, its 150 reply, or SIZE) agrees.
    qint64 expected = expectedSize >= 0 ? expectedSize : m_client->AnnouncedSize();
    if (expected < 0) {
        const core::Result<qint64> held = size(remotePath);
        if (!held) {
            return core::Status::failure(held.error());
        }
        expected = *held;
    }
    const qint64 got = QFileInfo(localPath).size();
    if (expected >= 0 && got != expected) {
        m_lastStatus = clsFtpClient::ftpError;
        return core::Status::failure(
            QStringLiteral("%1 arrived with %2 of its %3 bytes.").arg(remotePath).arg(got).arg(expected));
    }
    return {};
}

core::Result<qint64> FtpSession::size(const QString &remotePath)
{
    const core::Status asked = run([&] {
        m_client->GetFileSize(remotePath);
    });
    if (asked) {
        return m_client->RemoteFileSize();
    }
    return core::Result<qint64>::failure(asked.error());
}

core::Result<std::shared_ptr<const clsFtpFiles>> FtpSession::list()
{
    const core::Status status = run([&] {
        m_client->EnumFiles();
    });
    if (!status) {
        return core::Result<std::shared_ptr<const clsFtpFiles>>::failure(status.error());
    }
    return m_client->CurrentDirectoryFiles();
}

core::Status FtpSession::quit()
{
    const core::Status status = run([&] {
        m_client->QuitSession();
    });
    if (m_client) {
        m_client->CloseControlConnection();
    }
    return status;
}

} // namespace ftp
