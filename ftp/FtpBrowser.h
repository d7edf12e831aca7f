#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QDateTime>
#include <QString>

#include "core/Result.h"

class clsFtpClient;

namespace ftp
{

class FtpSession;

/// What the remote-folder browser connects with: the FTP dialog's fields as typed.
struct FtpBrowseSettings
{
    QString host;
    QString port; ///< a whole number above 0, else the client keeps port 21
    QString user; ///< empty: anonymous, and the password is not used
    QString password;
    QString folder; ///< the folder to open first; empty or blank: "/"
    bool passive = true;
};

/// One line of the browser's list.
struct FtpBrowseEntry
{
    enum class Kind
    {
        Parent,
        Folder,
        File,
    };
    Kind kind = Kind::File;
    QString name;
    qint64 size = 0;
    QDateTime modified; ///< not valid for the parent entry
    /// The list's picture: 1 parent, 2 folder, 3 text-like file, 4 other file.
    int image = 4;

    /// The size and date columns' texts, made when a row is shown: a folder of a million entries
    /// costs no text for the rows never looked at.
    QString sizeText() const;
    QString dateText() const;
};

/// The remote-folder browser's logic over its own FTP client, driven by frmFTPBrowse and by tests
/// without a window. Every call waits through FtpSession, so each wait is bounded by the client's
/// time-out; abort() ends a running wait at once and every later call fails.
///
/// The entries of a listing are built with the event loop let through about every 10 ms
/// (core::EventPacer), so building them for a large folder never holds the window. A call made
/// while an earlier one waits or builds (a folder opened meanwhile) takes over: the earlier
/// call's operation is cancelled, it returns a failure without touching the list or the status
/// line, and only the later call's listing is shown.
class FtpBrowser final
{
public:
    FtpBrowser();
    ~FtpBrowser();
    FtpBrowser(const FtpBrowser &) = delete;
    FtpBrowser &operator=(const FtpBrowser &) = delete;

    /// Connects and logs in, then opens the start folder. The status text is "Connected!" only
    /// after a successful log-in, else the failure's reason.
    core::Status connect(const FtpBrowseSettings &settings);
    /// Changes to the folder (absolute, or relative to the current one) and lists it. A failed
    /// change leaves the list empty and says why in the user's words with the server's reply. Listed names that cannot
    /// name an entry of the folder (see ftp::classifyListedName) are not shown; the status text says how many were left
    /// out.
    core::Status open(const QString &folder);
    /// Opens the entry's folder (a folder, or the parent entry); files are passed over.
    core::Status activate(int row);
    /// Creates the folder below the current one and lists the current folder again, whether or
    /// not the server created it. Names the server could mistake for more than one folder, or
    /// for more than one command, are refused before anything is sent.
    core::Status createFolder(const QString &name);
    /// The folder Select writes back: the selected folder entry below the current folder, else
    /// the current folder (row -1: nothing selected).
    QString chosenFolder(int row) const;
    /// Ends any running wait and closes the connection; the browser is unusable afterwards.
    void abort();

    const std::vector<FtpBrowseEntry> &entries() const { return m_entries; }
    /// Changes whenever entries() changed, so a view refills only then.
    quint64 entriesVersion() const { return m_entriesVersion; }
    QString currentFolder() const;
    QString topFolder() const { return m_top; }
    bool connected() const { return m_connected; }
    /// A call is under way (waiting or building the list).
    bool busy() const { return m_busy; }
    /// The status line's text: what the browser is doing or what went wrong.
    QString statusText() const { return m_status; }
    /// Told whenever the list or the status text changed.
    void setChangedHandler(std::function<void()> changed) { m_changed = std::move(changed); }

    /// The parent of a remote folder: the text before its last "/", or "/" at the top.
    static QString parentFolder(const QString &folder);
    /// A folder below another, with exactly one "/" between them.
    static QString joinFolder(const QString &folder, const QString &name);
    /// A name a folder may take: not empty, at most 250 characters, none of < > \ / : " * ? |
    /// and no line break or NUL.
    static bool validFolderName(const QString &name);
    /// "### ### ###": groups of three digits, no digits for 0.
    static QString sizeText(qint64 size);
    /// 3 for text-like extensions (and none), else 4.
    static int fileImage(const QString &name);

private:
    /// Starts a call: one still under way is overtaken (its operation cancelled, its result
    /// dropped). Returns the call's number.
    quint64 beginRequest();
    /// Ends the call, unless a later one has taken over.
    void endRequest(quint64 request);
    /// The call has been overtaken by a later one or by abort().
    bool overtaken(quint64 request) const { return m_aborted || request != m_request; }
    core::Status overtakenFailure() const;
    core::Status openFolder(quint64 request, const QString &folder);
    core::Status list(quint64 request);
    void setStatus(const QString &text);
    void changed();
    core::Status closedFailure() const;

    std::unique_ptr<clsFtpClient> m_client;
    std::unique_ptr<FtpSession> m_session;
    void clearEntries();

    std::vector<FtpBrowseEntry> m_entries;
    quint64 m_entriesVersion = 0;
    QString m_top;
    QString m_status;
    /// What the last listing left out (names that cannot be used), "" when nothing.
    QString m_leftOut;
    /// The server's last refusal (code 400 and up) as it sent it.
    QString m_lastRefusal;
    bool m_connected = false;
    bool m_aborted = false;
    bool m_busy = false;   ///< a call is under way
    quint64 m_request = 0; ///< the number of the latest call
    std::function<void()> m_changed;
};

} // namespace ftp
