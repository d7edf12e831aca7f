#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "restore/RestoreJob.h"

namespace restore
{

/// Fetches files of a version from a server. The restore keeps one session for a whole run: it
/// connects once, downloads file after file, and connects anew only after a failed download. The
/// restore owns the retry budget; a fetcher makes one attempt per call.
class RemoteFetcher
{
public:
    virtual ~RemoteFetcher() = default;

    /// Connects and logs in with exactly these settings (the password as given), switches to
    /// the login's passive mode and changes to its folder. Gives up after the fetcher's own
    /// time-out. True when the session is ready.
    virtual bool connect(const FtpLogin &login) = 0;
    /// Downloads one remote file ("/"-separated) to the local path. True only when the server
    /// confirmed the complete transfer; a file that merely exists locally proves nothing.
    virtual bool download(const QString &remotePath, const QString &localPath) = 0;
    /// Logs out and closes the session; harmless when none is open.
    virtual void disconnect() = 0;
    /// Why the last call failed, for the log.
    virtual QString lastError() const = 0;
    /// The restore's cancel: a wait of the fetcher ends as soon as it answers true.
    virtual void setCancelCheck(std::function<bool()> cancelled) = 0;
};

/// Makes the fetcher of an FTP restore. The FTP client installs one at start; without one an FTP
/// version cannot be fetched and the restore says so.
using RemoteFetcherFactory = std::function<std::unique_ptr<RemoteFetcher>()>;
void setRemoteFetcherFactory(RemoteFetcherFactory factory);
/// A new fetcher from the installed factory; nullptr when none is installed.
std::unique_ptr<RemoteFetcher> makeRemoteFetcher();

} // namespace restore
