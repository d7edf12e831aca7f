#include "restore/FtpFetcher.h"

#include "ftp/FtpSession.h"
#include "ftp/clsFtpClient.h"

namespace restore
{
namespace
{

// The restore waits at most this many seconds for any sign of life from the server.
constexpr qint32 kTimeOutSeconds = 60;

} // namespace

FtpFetcher::FtpFetcher()
    : m_client(std::make_unique<clsFtpClient>())
    , m_session(std::make_unique<ftp::FtpSession>(*m_client))
{}

FtpFetcher::~FtpFetcher()
{
    disconnect();
}

bool FtpFetcher::connect(const FtpLogin &login)
{
    disconnect();
    m_folder = login.folder;
    const core::Status connected = m_session->connectAndLogin(
        {login.host, login.port, login.user, login.password, login.passive, kTimeOutSeconds});
    if (!connected) {
        m_lastError = connected.error();
        m_client->CloseControlConnection();
        return false;
    }
    m_open = true;
    if (!m_folder.isEmpty()) {
        if (const core::Status entered = m_session->cd(m_folder); !entered) {
            m_lastError = entered.error();
            disconnect();
            return false;
        }
    }
    return true;
}

bool FtpFetcher::download(const QString &remotePath, const QString &localPath)
{
    if (!m_open) {
        m_lastError = QStringLiteral("Not connected.");
        return false;
    }
    // The restore names files by the version's folder; a relative folder has been entered
    // already, so its files are named from there.
    QString remote = remotePath;
    const QString prefix = m_folder.endsWith(QLatin1Char('/')) ? m_folder : QString(m_folder + QLatin1Char('/'));
    if (!m_folder.isEmpty() && !m_folder.startsWith(QLatin1Char('/')) && remote.startsWith(prefix)) {
        remote = remote.mid(prefix.size());
    }
    const core::Status done = m_session->download(remote, localPath, true);
    if (!done) {
        m_lastError = done.error();
        return false;
    }
    return true;
}

void FtpFetcher::disconnect()
{
    if (!m_open) {
        return;
    }
    m_open = false;
    // A session whose connection already broke has nothing to say goodbye to; the client closes
    // the connection whatever the answer.
    (void)m_session->quit();
}

void FtpFetcher::setCancelCheck(std::function<bool()> cancelled)
{
    m_session->setCancelCheck(std::move(cancelled));
}

void FtpFetcher::install()
{
    setRemoteFetcherFactory([] {
        return std::make_unique<FtpFetcher>();
    });
}

} // namespace restore
