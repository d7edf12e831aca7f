#include "ftp/FtpSession.h"

#include <QEventLoop>
#include <QTimer>

#include "core/Clock.h"
#include "core/SharedState.h"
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
    bool ended = false;
    qint32 status = clsFtpClient::ftpError;
    QEventLoop loop;
    const QMetaObject::Connection endConnection =
        QObject::connect(client, &clsFtpClient::ActionEnded, &loop, [&](qint32, qint32 result) {
            ended = true;
            status = result;
            loop.quit();
        });
    QObject::connect(client, &QObject::destroyed, &loop, &QEventLoop::quit);

    if (client->CurrentAction() != clsFtpClient::actNone) {
        // Left over from a caller that drove the client directly: this wait must end with its
        // own operation, never with someone else's.
        client->CancelAsyncMethod();
    }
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
        QTimer watch;
        watch.setInterval(kWatchIntervalMs);
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (!m_client) {
                loop.quit();
            } else if (m_cancelled && m_cancelled()) {
                m_client->CancelAsyncMethod();
            } else {
                // A time-out of 0 or less would end every wait at once; it means the default.
                const qint64 limitMs = qint64(m_client->TimeOut() > 0 ? m_client->TimeOut() : 60) * 1000;
                const qint64 idleMs = core::Clock::instance().monotonicMs() - m_client->LastActivityMs();
                if (idleMs >= limitMs) {
                    m_client->HandleTimeOut();
                }
            }
        });
        watch.start();
        loop.exec();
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
    return run([&] {
        if (!m_client->UploadFile(localPath, remoteName, startPosition)) {
            core::shared().FailureReason = modErrHandler::Err().Description;
            modErrHandler::Err().Clear();
        }
    });
}

core::Status FtpSession::download(const QString &remotePath, const QString &localPath, bool overwrite)
{
    return run([&] {
        m_client->DownloadFile(remotePath, localPath, overwrite);
    });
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
