#pragma once

#include <memory>

#include "restore/RemoteFetcher.h"

class clsFtpClient;

namespace ftp
{
class FtpSession;
}

namespace restore
{

/// The restore's fetcher over the FTP client: one control connection from connect() to
/// disconnect(), every wait bounded by the client's time-out and ended by the restore's cancel.
class FtpFetcher final : public RemoteFetcher
{
public:
    FtpFetcher();
    ~FtpFetcher() override;

    bool connect(const FtpLogin &login) override;
    bool download(const QString &remotePath, const QString &localPath) override;
    void disconnect() override;
    QString lastError() const override { return m_lastError; }
    void setCancelCheck(std::function<bool()> cancelled) override;

    /// Makes FtpFetcher the fetcher of every FTP restore.
    static void install();

private:
    std::unique_ptr<clsFtpClient> m_client;
    std::unique_ptr<ftp::FtpSession> m_session;
    QString m_folder; ///< the folder entered after the log-in, as the version names it
    bool m_open = false;
    QString m_lastError;
};

} // namespace restore
