#pragma once

#include <memory>

#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include "archive/modHEX.h"
#include "restore/RestoreJob.h"
#include "restore/RestorePaths.h"

class QTemporaryDir;

namespace restore
{

class RemoteFetcher;

/// How a restore ended.
enum class RestoreEnd
{
    Completed,  ///< every entry was restored: "Done!", and the window counts down and closes
    Incomplete, ///< "Done!" with the entries that were not restored: the window stays open
    Cancelled,  ///< the user cancelled: the window says so and lists what was not restored
};

/// What a restore writes into its window and asks of it. frmRestoring implements it; tests use a
/// recorder with scripted answers.
class RestoreWindow
{
public:
    virtual ~RestoreWindow() = default;

    virtual QString statusText() const = 0;
    virtual void setStatusText(const QString &text) = 0;
    /// Whether the user asked this restore to stop. It is the restore's own cancel: a backup
    /// run's cancel (core::shared().CancelRequested) never stops a restore.
    virtual bool cancelRequested() const = 0;
    /// Shows the replace prompt for the values in core::shared() (ReplaceFilePath, the sizes and
    /// dates) and waits for its answer: 2 cancel, 6 yes, 7 no, 8 yes to all, 9 no to all. A wait
    /// that ends because the restore was cancelled answers 0.
    virtual qint16 askReplace() = 0;
    /// The restore has ended; its last status text is shown. Only a complete restore starts the
    /// closing countdown: any other end leaves the window open until the user closes it.
    virtual void ended(RestoreEnd end) = 0;
};

/// Replace-prompt answers.
namespace answer
{
inline constexpr qint16 kWaiting = 0;
inline constexpr qint16 kCancel = 2;
inline constexpr qint16 kYes = 6;
inline constexpr qint16 kNo = 7;
inline constexpr qint16 kYesToAll = 8;
inline constexpr qint16 kNoToAll = 9;
} // namespace answer

/// One restore of a version: reads the choice file, fetches each file or the version's archive
/// from its folder or FTP server into a private staging folder inside "tmp", decrypts and unpacks
/// it there, and puts each file in place, asking before it replaces one. The whole restore is one
/// call, RestoreBackup(), that lets events through at every step, so the window's buttons and
/// timers keep working and a cancel is seen at the next test.
///
/// A file is put in place under a temporary name in its target folder and renamed over the old
/// one only when whole, so a failed restore of a file never harms the file that was there. Every
/// entry that could not be restored is listed with its reason at the end.
class RestoreRun final
{
public:
    using End = RestoreEnd;

    /// Retries of each remote file after its first failed download.
    static constexpr int kDownloadRetries = 10;
    /// Connection attempts before the server counts as unreachable.
    static constexpr int kConnectAttempts = 4;

    /// Staging folders kept after a failure are removed by a later restore once they are older
    /// than this.
    static constexpr int kKeptStagingDays = 7;

    /// window may not be nullptr; its cancel is the restore's. fetcher is needed only for an FTP
    /// version; the run hands it the same cancel.
    RestoreRun(RestoreJob job, RestoreWindow *window, RemoteFetcher *fetcher = nullptr);
    ~RestoreRun();
    RestoreRun(const RestoreRun &) = delete;
    RestoreRun &operator=(const RestoreRun &) = delete;

    End RestoreBackup();

    /// The entries that were not restored, each "path (reason)", in the order met.
    const QStringList &notRestored() const { return m_notRestored; }
    /// The staging folder of the run; kept after the run only while it holds files that could
    /// not be put in place (it is named in the list of what was not restored), "" otherwise.
    QString keptStagingFolder() const { return m_keptStaging; }

private:
    enum class Step
    {
        Next,   ///< go on with the next entry
        Stop,   ///< stop restoring and go to the end
        Cancel, ///< a cancel was asked for: the cancel end
    };
    enum class Fetch
    {
        Done,
        Failed,
        Unreachable,
        Cancelled,
    };

    bool cancelled() const;
    void yield();
    void status(const QString &text);
    void fail(const QString &path, const QString &reason);
    /// Lists the entries from the one being worked on to the last as not restored: a cancel
    /// ended the restore before them.
    void failTheRest();

    void logHeader();
    bool readChoice(QStringList &entries);
    /// The folder or FTP source: the per-file or the one-archive procedure by the compression code.
    Step fromSource(const QStringList &entries);
    Step perFile(const QStringList &entries);
    Step oneArchive(const QStringList &entries);
    /// Unpacks the chosen entries of the version's archive on every core and puts each in place.
    /// ownCopy: the archive is the restore's own copy, removed once it is unpacked.
    Step unpackArchive(const QString &archive, bool ownCopy, const QStringList &entries);
    /// Shows the entry and finds where it goes. A refused entry is listed and comes back with an
    /// empty target; a cancel answers Step::Cancel.
    Step beginEntry(const QString &entry, EntryPaths &paths);
    Fetch fetch(const QString &source, const QString &staging, QFile::Permissions &stored);
    Fetch fetchRemote(const QString &remote, const QString &staging);
    /// Decrypts cipher into plain; false (and no plain file) when it cannot be decrypted or the
    /// restore was cancelled meanwhile. error tells why, beginning with ": ".
    bool decrypt(const QString &cipher, const QString &plain, modHEX::DecryptedFile kind, QString &error);
    Step putBack(const QString &staged, const QString &target, const QString &entry, const QString &newFileLog);
    bool putInPlace(const QString &staged, const QString &target, QString &error);
    /// Shows and logs how the restore ended and tells the window.
    End finish(End end);
    void removeStaging();
    /// Removes the staging folders that earlier restores kept and that are older than a week.
    static void removeOldStaging();

    QString sourcePath(const QString &relative) const;

    RestoreJob m_job;
    RestoreWindow *m_window;
    RemoteFetcher *m_fetcher;
    TargetRules m_targets;
    std::unique_ptr<QTemporaryDir> m_staging;
    QString m_files; ///< where unpacked files are staged, below the staging folder
    QStringList m_entries;
    qsizetype m_position = 0;    ///< the entry being worked on
    QSet<QString> m_failed;      ///< entries and paths already listed as not restored
    QSet<QString> m_restored;    ///< entries already in place (a cancel lists the others)
    QSet<QString> m_targetsDone; ///< targets handled: a path listed twice is restored once
    QSet<QString> m_cleared;     ///< target folders whose leftovers this restore removed
    QStringList m_notRestored;
    QString m_keptStaging;
    bool m_keepStaging = false;
    bool m_connected = false;
};

} // namespace restore
