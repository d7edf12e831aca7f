/*
 * Restores the files of a version in the order of the choice list. RestoreBackup reads the list,
 * makes a staging folder and lets fromSource pick perFile or oneArchive, which ends in
 * unpackArchive. Files are fetched, decrypted and unpacked in staging; putBack settles a clash
 * with an existing file and putInPlace moves the file to its target. New files from a single
 * archive can go straight to their targets. yield() lets window events in, so cancelled() is asked
 * again after it. finish() clears staging, reports what m_notRestored gathered and tells the
 * window.
 */
#include "restore/RestoreRun.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "archive/cUnzip.h"
#include "archive/modHEX.h"
#include "archive/ziplib/UnzipLibrary.h"
#include "core/Clock.h"
#include "core/FileWrite.h"
#include "core/LineSafeText.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/Wait.h"
#include "core/modGeneral.h"
#include "platform/HeldFolder.h"
#include "platform/TemporaryBeside.h"
#include "restore/RemoteFetcher.h"
#include "restore/RestorePaths.h"

namespace restore
{
namespace
{

const QString kCrLf = QStringLiteral("\r\n");

// Status log lines and status texts: log readers and users match on them.
constexpr char kLogHeader[] = "======================Performing Restore======================";
constexpr char kStatusBuilding[] = "[Building Restore List]";
constexpr char kStatusFromFolder[] = "[Restoring from Local/Lan]";
constexpr char kLogFromFolder[] = "---------Restoring from Local/LAN---------";
constexpr char kStatusFromFtp[] = "[Restoring from FTP]";
constexpr char kLogFromFtp[] = "-----------Performing FTP Restore--------------";
constexpr char kStatusFiles[] = "[Restoring Files]";
constexpr char kLogRestoringFile[] = "Restoring File: ";
constexpr char kStatusDecrypting[] = "Status: Decrypting File";
constexpr char kLogDecrypting[] = "Decrypting File";
constexpr char kStatusUnzipping[] = "Status: Unzipping Files...";
constexpr char kLogUnzippingOne[] = "Unzipping File";
constexpr char kLogUnzipping[] = "Unzipping Files";
constexpr char kStatusExtracted[] = "Status: Finished Extracting ";
constexpr char kLogFinalCopy[] = "Final Copy: ";
constexpr char kLogCopying[] = "Copying File: ";
constexpr char kLogSkipUser[] = "Skipping File (User): ";
constexpr char kLogSkipNoToAll[] = "Skipping File (NoToAll): ";
constexpr char kLogReplaceCancel[] = "========Replace File Cancel Button Pressed by User==========";
constexpr char kStatusDone[] = "Done!";
constexpr char kNotRestoredHeading[] = "The following files could not be restored:";
constexpr char kStatusCancelled[] = "The restore was cancelled.";
constexpr char kLogComplete[] = "================Restore Complete==============";
constexpr char kFtpConnecting[] = "FTP: Connecting...";
constexpr char kFtpConnectFailed[] = "FTP: Connection Failed. ";
constexpr char kFtpDownloading[] = "FTP: Downloading ";
constexpr char kLogDownloading[] = "Downloading File: ";
// Differs from the archive's text below only in the small "s" of "status". fetchRemote picks
// between them by the compression code, and merging them would change a line that log readers
// match on.
constexpr char kLogDownloadFailed[] = "Download Failed (tried 10 times) - Check Login and FTP Server status";
constexpr char kLogArchiveDownloadFailed[] = "Download Failed (tried 10 times) - Check Login and FTP Server Status";

// Reasons shown beside a path that was not restored.
constexpr char kNotFound[] = "file not found";
// Ends in ": " because the system's error text is appended to it; kNotPlaced does the same.
constexpr char kNotStaged[] = "could not be copied to the staging folder: ";
constexpr char kNotDecrypted[] = "could not be decrypted";
// Starts with ": " because decrypt hands it back as a tail, giving "could not be decrypted: the
// password is wrong or the file is damaged".
constexpr char kWrongPassword[] = ": the password is wrong or the file is damaged";
constexpr char kNotUnpacked[] = "could not be unpacked";
constexpr char kNotInArchive[] = "is not in the archive";
constexpr char kNotPlaced[] = "could not be put in place: ";
constexpr char kFolderInPlace[] = "a folder stands at the target path";
constexpr char kDownloadFailed[] = "download failed (tried 10 times)";
constexpr char kUnreachable[] = "the FTP server could not be reached";
constexpr char kNoFetcher[] = "no FTP client is available";
constexpr char kChoiceUnreadable[] = "the list of files to restore could not be read";
constexpr char kNoStaging[] = "no staging folder could be made in the program's \"tmp\" folder";
constexpr char kRootInWorkFolder[] = "the new location lies in the program's working folder";
constexpr char kUnknownMode[] = "the version's compression code is unknown";
constexpr char kCancelled[] = "the restore was cancelled";
constexpr char kKeptStaging[] = "restored copies that could not be put in place are kept here";

// perFile appends these two endings, archive first and cipher second, and chops them off again by
// their lengths in the reverse order.
constexpr char kZipSuffix[] = ".zip";
constexpr char kCipherSuffix[] = ".bf";

// Copies move in chunks of this size and let events through between them.
constexpr qint64 kCopyChunk = 1024 * 1024;
// How often long loops of the restore's own let the window's events through.
constexpr qint64 kBreathMs = 20;
// The dot ticker moves on after this many lines of the choice file.
constexpr int kTickerLines = 500;
// The staging folders of restores in "tmp".
constexpr char kStagingPrefix[] = "restore-";

// The bits a version file carries are the permission bits of the file it holds.
constexpr QFile::Permissions kPermissionBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                               | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                               | QFile::WriteOther | QFile::ExeOther;
// The bits of a staged copy while it is written, and the final bits of an unarchived file that
// came from a server.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

void log(const QString &text)
{
    modGeneral::LogEvent(text);
}

std::filesystem::path fsPath(const QString &path)
{
    // Handing over UTF-16 leaves the conversion to the platform's own path encoding to
    // std::filesystem, so names beyond ASCII come through.
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdU16String());
}

/// The file's modification time as the file system keeps it. Read this way, not through
/// QFileInfo: Qt reports a time of exactly 1970-01-01 00:00:00 UTC as no time at all.
std::optional<std::filesystem::file_time_type> modifiedOf(const QString &path)
{
    std::error_code code;
    const std::filesystem::file_time_type when = std::filesystem::last_write_time(fsPath(path), code);
    // A file whose time cannot be read gives nullopt instead of an exception, and setModified then
    // leaves the other file's time alone.
    if (code) {
        return std::nullopt;
    }
    return when;
}

void setModified(const QString &path, const std::optional<std::filesystem::file_time_type> &when)
{
    if (when) {
        // The code is taken and ignored: a time that cannot be set does not make the restore of
        // the file fail.
        std::error_code code;
        std::filesystem::last_write_time(fsPath(path), *when, code);
    }
}

QString parentOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

RestoreRun::RestoreRun(RestoreJob job, RestoreWindow *window, RemoteFetcher *fetcher)
    : m_job(std::move(job))
    , m_window(window)
    , m_fetcher(fetcher)
    , m_targets(m_job.newRoot)
{
    // The check holds this object's address, so the fetcher must not call it once the run is gone.
    // The run does not delete the fetcher.
    if (m_fetcher != nullptr) {
        m_fetcher->setCancelCheck([this] {
            return cancelled();
        });
    }
}

RestoreRun::~RestoreRun()
{
    // Does nothing after finish(), which has already dropped the folder; it matters for a run that
    // is destroyed without reaching its end.
    removeStaging();
}

bool RestoreRun::cancelled() const
{
    return m_window->cancelRequested();
}

void RestoreRun::yield()
{
    // Events handled here can include the user's cancel, so callers ask cancelled() again before
    // their next lasting step.
    core::letEventsThrough();
}

void RestoreRun::status(const QString &text)
{
    m_window->setStatusText(text);
}

void RestoreRun::fail(const QString &path, const QString &reason)
{
    // Keeps the bare path for look-ups by failTheRest and the path with its reason for the user.
    // The path may be an entry, but also a source file, an archive, a folder or a host.
    m_failed.insert(path);
    m_notRestored << path + QStringLiteral(" (") + reason + QLatin1Char(')');
}

void RestoreRun::failTheRest()
{
    // Starts at the entry in work when the run stopped, so earlier ones are not listed again.
    // Because fail() adds to m_failed at once, an entry that occurs twice in the list is reported
    // once.
    for (qsizetype index = m_position; index < m_entries.size(); ++index) {
        const QString &entry = m_entries.at(index);
        if (!m_failed.contains(entry) && !m_restored.contains(entry)) {
            fail(entry, u(kCancelled));
        }
    }
}

QString RestoreRun::sourcePath(const QString &relative) const
{
    // A server path keeps "/" throughout, while a folder path is turned into the platform's
    // separators at the end. For folder "/b/v1" and "docs/a.txt" the server path is
    // "/b/v1/docs/a.txt".
    if (m_job.source == SourceKind::Ftp) {
        QString folder = m_job.ftp.folder;
        if (!folder.endsWith(QLatin1Char('/'))) {
            folder += QLatin1Char('/');
        }
        return folder + relative;
    }
    QString folder = QDir::fromNativeSeparators(m_job.backupFolder);
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    return QDir::toNativeSeparators(folder + relative);
}

// ---- The run --------------------------------------------------------------------------------------

RestoreRun::End RestoreRun::RestoreBackup()
{
    // Each way out of this method goes through finish(), which cleans up, reports and calls the
    // window's ended(); a plain return would skip all three.
    if (cancelled()) {
        return finish(End::Cancelled);
    }
    logHeader();
    // The answer lives in shared state, so a "to all" or a cancel from an earlier restore would
    // otherwise decide the first question of this one.
    core::shared().ReplaceAnswer = answer::kWaiting;
    removeOldStaging();

    // TargetRules would refuse each entry under such a root; testing the root first gives one
    // failure instead of one per entry, before a staging folder is made.
    if (!m_job.newRoot.isEmpty() && liesWithin(m_job.newRoot, modGeneral::TmpFolder())) {
        fail(m_job.newRoot, u(kRootInWorkFolder));
        return finish(End::Incomplete);
    }
    modGeneral::EnsureWorkingFolders();
    // QTemporaryDir replaces the X's with random characters, so each run gets a folder of its own,
    // and the prefix lets removeOldStaging find it later.
    m_staging = std::make_unique<QTemporaryDir>(modGeneral::TmpFolder() + QLatin1Char('/') + u(kStagingPrefix)
                                                + QStringLiteral("XXXXXX"));
    if (!m_staging->isValid()) {
        m_staging.reset();
        fail(modGeneral::TmpFolder(), u(kNoStaging));
        return finish(End::Incomplete);
    }
    // Unpacked and per-file copies go below "files", while a downloaded or decrypted archive lies
    // beside it, so an entry named like the archive cannot collide with it.
    m_files = m_staging->path() + QStringLiteral("/files");

    // readChoice answers false both for a cancel and for a read failure, so the cancel has to be
    // ruled out before the list is called unreadable.
    if (!readChoice(m_entries)) {
        if (cancelled()) {
            return finish(End::Cancelled);
        }
        fail(m_job.choiceFile, u(kChoiceUnreadable));
        return finish(End::Incomplete);
    }
    if (cancelled()) {
        return finish(End::Cancelled);
    }

    const Step step = fromSource(m_entries);
    // The session is shared by the whole run and closed here once, whatever step ended the work.
    if (m_fetcher != nullptr && m_connected) {
        m_fetcher->disconnect();
        m_connected = false;
    }
    // Cancel comes from the window and Stop from the replace question; both end the run as
    // cancelled and list the entries still open.
    if (step == Step::Cancel || step == Step::Stop) {
        return finish(End::Cancelled);
    }
    return finish(m_notRestored.isEmpty() ? End::Completed : End::Incomplete);
}

void RestoreRun::logHeader()
{
    log(u(kLogHeader));
    log(QStringLiteral("Name: ") + m_job.setName);
    // The number is the value of SourceKind: 1 for a folder, 2 for FTP.
    log(QStringLiteral("Type: ") + QString::number(static_cast<int>(m_job.source)));
    log(QStringLiteral("Compression: ") + QString::number(m_job.compression));
    log(QStringLiteral("Encryption: ") + QString::number(m_job.encrypted ? 1 : 0));
    if (m_job.source == SourceKind::Ftp) {
        // The password never reaches the log.
        log(QStringLiteral("Host: ") + m_job.ftp.host);
        log(QStringLiteral("User: ") + m_job.ftp.user);
        log(QStringLiteral("Folder: ") + m_job.ftp.folder);
        log(QStringLiteral("Port: ") + QString::number(m_job.ftp.port));
    } else {
        log(QStringLiteral("Backup Folder: ") + m_job.backupFolder);
    }
}

bool RestoreRun::readChoice(QStringList &entries)
{
    status(u(kStatusBuilding));
    QFile file(m_job.choiceFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    entries.clear();
    int count = 0;
    while (!file.atEnd()) {
        // Each line is one escaped path, as writeChoiceFile stores it. The line ending goes first
        // and the escapes are undone last, so a break inside a name is not taken for an ending.
        QByteArray raw = file.readLine();
        if (file.error() != QFileDevice::NoError) {
            return false;
        }
        while (raw.endsWith('\n') || raw.endsWith('\r')) {
            raw.chop(1);
        }
        const QString line = QString::fromUtf8(raw);
        if (!line.isEmpty() && line != QLatin1String(" ")) {
            entries << core::unescapeLineBreakers(line);
        }
        if (cancelled()) {
            return false;
        }
        if (++count == kTickerLines) {
            count = 0;
            status(modGeneral::DotTicker(m_window->statusText()));
            yield();
        }
    }
    yield();
    return true;
}

RestoreRun::Step RestoreRun::fromSource(const QStringList &entries)
{
    const bool ftp = m_job.source == SourceKind::Ftp;
    status(u(ftp ? kStatusFromFtp : kStatusFromFolder));
    yield();
    if (cancelled()) {
        return Step::Cancel;
    }
    log(u(ftp ? kLogFromFtp : kLogFromFolder));
    const QString where = ftp ? m_job.ftp.host : m_job.backupFolder;
    // These early failures return Next, not Cancel: finish() sees the recorded reason and ends the
    // run as incomplete.
    if (ftp && m_fetcher == nullptr) {
        fail(where, u(kNoFetcher));
        return Step::Next;
    }
    switch (m_job.compression) {
    // Codes 0 and 2 both store one file per entry and differ only in the ".zip" ending and the
    // unpacking; code 1 stores the run in a single archive.
    case 0:
    case 2:
        return perFile(entries);
    case 1:
        return oneArchive(entries);
    default:
        fail(where, u(kUnknownMode));
        return Step::Next;
    }
}

RestoreRun::Step RestoreRun::perFile(const QStringList &entries)
{
    const bool zipped = m_job.compression == 2;
    const bool fromFolder = m_job.source == SourceKind::Folder;
    // For code 2 with encryption the suffix is ".zip.bf", so entry "docs/a.txt" is fetched as
    // "docs/a.txt.zip.bf".
    const QString suffix = (zipped ? u(kZipSuffix) : QString()) + (m_job.encrypted ? u(kCipherSuffix) : QString());
    for (qsizetype index = 0; index < entries.size(); ++index) {
        m_position = index;
        const QString &entry = entries.at(index);
        EntryPaths paths;
        if (beginEntry(entry, paths) == Step::Cancel) {
            return Step::Cancel;
        }
        // beginEntry leaves the target empty for a refused entry, which it has already reported,
        // and for a repeated one, which needs no report.
        if (paths.target.isEmpty()) {
            continue;
        }
        const QString source = sourcePath(paths.relative) + suffix;
        QString staging = m_files + QLatin1Char('/') + paths.relative + suffix;
        // The folders must stand before fetch opens the staged file for writing.
        modGeneral::MakeFolderTree(staging);

        QFile::Permissions stored;
        switch (fetch(source, staging, stored)) {
        case Fetch::Cancelled:
            return Step::Cancel;
        case Fetch::Unreachable:
            // With the connection attempts used up, the entry in work and those after it fail
            // together, instead of each going through the attempts again.
            for (qsizetype rest = index; rest < entries.size(); ++rest) {
                fail(entries.at(rest), u(kUnreachable));
            }
            return Step::Next;
        // fetch has already recorded the reason under the source path; failing the entry here as
        // well would list the file twice.
        case Fetch::Failed:
            continue;
        case Fetch::Done:
            break;
        }
        if (cancelled()) {
            return Step::Cancel;
        }
        if (m_job.encrypted) {
            // From here on staging names the decrypted file: "a.txt.zip.bf" becomes "a.txt.zip",
            // or "a.txt.bf" becomes "a.txt".
            const QString cipher = staging;
            staging.chop(static_cast<qsizetype>(qstrlen(kCipherSuffix)));
            QString error;
            // Without an archive the decrypted file is the one renamed into the user's place.
            const bool decrypted = decrypt(cipher,
                                           staging,
                                           zipped ? modHEX::DecryptedFile::Scratch : modHEX::DecryptedFile::Durable,
                                           error);
            QFile::remove(cipher);
            // A cancel also makes decrypt answer false, so it is sorted out first and not reported
            // as a bad password or a damaged file.
            if (!decrypted && cancelled()) {
                return Step::Cancel;
            }
            if (!decrypted) {
                fail(entry, u(kNotDecrypted) + error);
                continue;
            }
        }
        if (!zipped) {
            // The bits the version file carries; an archive keeps each file's own.
            QFile::setPermissions(staging, stored);
        }
        if (cancelled()) {
            return Step::Cancel;
        }
        QString newFileLog = u(kLogCopying);
        if (zipped) {
            status(u(kStatusUnzipping));
            yield();
            log(u(fromFolder ? kLogUnzippingOne : kLogUnzipping));
            cUnzip unzip;
            unzip.setZipFile(staging);
            // The archive holds the one file, and it is unpacked beside the archive without folder
            // names: "files/docs/a.txt.zip" is to give "files/docs/a.txt".
            unzip.setUnzipFolder(parentOf(staging));
            unzip.setUseFolderNames(false);
            unzip.setOwnerOnlyWithoutModes(true);
            unzip.setCancelCheck([this] {
                return cancelled();
            });
            const bool unpacked = unzip.Unzip();
            // The archive goes whether or not it could be unpacked; afterwards staging serves only
            // as a name to derive the unpacked file's name from.
            QFile::remove(staging);
            if (cancelled()) {
                return Step::Cancel;
            }
            status(u(kStatusExtracted) + QFileInfo(staging).fileName());
            staging.chop(static_cast<qsizetype>(qstrlen(kZipSuffix)));
            // Success alone is not enough: the archive must have held a file of exactly the
            // entry's name, or there is nothing to put in place.
            if (!unpacked || !QFileInfo(staging).isFile()) {
                fail(entry, u(kNotUnpacked));
                continue;
            }
            if (fromFolder) {
                newFileLog = u(kLogFinalCopy);
            }
            status(u(kStatusFiles) + kCrLf + paths.target);
            yield();
        }
        const Step step = putBack(staging, paths.target, entry, newFileLog);
        if (step != Step::Next) {
            return step;
        }
    }
    return Step::Next;
}

RestoreRun::Step RestoreRun::beginEntry(const QString &entry, EntryPaths &paths)
{
    if (cancelled()) {
        return Step::Cancel;
    }
    // The status is shown before the events run, so the window paints the name of the entry about
    // to be restored.
    status(u(kStatusFiles) + kCrLf + entry);
    yield();
    if (cancelled()) {
        return Step::Cancel;
    }
    // Only a cancel is told by the returned step. A skipped entry also returns Next and is known
    // by its empty target.
    paths = m_targets.paths(entry);
    if (!paths.refusal.isEmpty()) {
        fail(entry, paths.refusal);
        return Step::Next;
    }
    // A path listed twice is restored once: the second look-up is no failure and asks nothing.
    if (m_targetsDone.contains(paths.target)) {
        paths = EntryPaths();
        return Step::Next;
    }
    m_targetsDone.insert(paths.target);
    return Step::Next;
}

RestoreRun::Step RestoreRun::oneArchive(const QStringList &entries)
{
    // The archive is one step for the whole list, so a cancel up to the unpacking leaves the list
    // open from its first entry.
    m_position = 0;
    if (cancelled()) {
        return Step::Cancel;
    }
    const QString suffix = m_job.encrypted ? u(kCipherSuffix) : QString();
    const QString source = sourcePath(m_job.archiveName) + suffix;
    const QString staging = m_staging->path() + QLatin1Char('/') + m_job.archiveName + suffix;
    // The archive of a folder version is read where it lies: only what it turns into is staged.
    QString archive = source;
    if (m_job.source == SourceKind::Folder) {
        // One missing archive is reported once under its own path, not once for each entry in it.
        if (!QFileInfo(source).isFile()) {
            fail(source, u(kNotFound));
            return Step::Next;
        }
        log(u(kLogRestoringFile) + source + QStringLiteral(" > ") + staging);
    } else {
        QFile::Permissions stored;
        switch (fetch(source, staging, stored)) {
        case Fetch::Cancelled:
            return Step::Cancel;
        case Fetch::Unreachable:
            fail(source, u(kUnreachable));
            return Step::Next;
        case Fetch::Failed:
            return Step::Next;
        case Fetch::Done:
            break;
        }
        // From here archive names the file to read next: the version's own file, the downloaded
        // copy or, further down, the decrypted one. The clean-up depends on which of them it is.
        archive = staging;
    }
    if (cancelled()) {
        return Step::Cancel;
    }
    if (m_job.encrypted) {
        if (m_job.source == SourceKind::Folder) {
            status(u(kStatusDecrypting));
            yield();
        }
        const QString plain = m_staging->path() + QLatin1Char('/') + m_job.archiveName;
        QString error;
        // The decrypted archive is only unpacked and then deleted.
        const bool decrypted = decrypt(archive, plain, modHEX::DecryptedFile::Scratch, error);
        // Only a downloaded copy may be deleted. For a folder version archive is the backup's own
        // file, which must stay.
        if (archive == staging) {
            QFile::remove(staging);
        }
        if (!decrypted && cancelled()) {
            return Step::Cancel;
        }
        if (!decrypted) {
            fail(source, u(kNotDecrypted) + error);
            return Step::Next;
        }
        archive = plain;
    }
    if (cancelled()) {
        return Step::Cancel;
    }
    status(u(kStatusUnzipping));
    yield();
    log(u(kLogUnzipping));
    // The second argument tells whether the archive is the restore's own copy. It is false only
    // when the version's file is read in place, and then unpackArchive leaves the file alone.
    return unpackArchive(archive, archive != source, entries);
}

RestoreRun::Step RestoreRun::unpackArchive(const QString &archive, bool ownCopy, const QStringList &entries)
{
    // The restore's own copy of the archive goes as soon as everything is unpacked.
    const auto dropCopy = [&] {
        if (ownCopy) {
            QFile::remove(archive);
        }
    };
    auto removeCopy = qScopeGuard(dropCopy);
    // Where each entry goes: a new file before the first one that needs a question straight to
    // its target; that one and every entry after it into the staging folder, put in place in list
    // order once the questions before it are answered, so a Cancel at a question leaves every
    // later file where it was. Only the chosen entries are read.
    struct Planned
    {
        EntryPaths paths;
        bool duplicate = false;
        qsizetype item = -1; ///< its place in `items`
    };
    // Runs parallel to entries, index by index. A refused or repeated entry keeps item at -1 and
    // has no place in items or results.
    std::vector<Planned> plan(static_cast<std::size_t>(entries.size()));
    QList<ziplib::EntryToExtract> items;
    core::EventPacer breath(kBreathMs);
    bool asking = false;
    for (qsizetype index = 0; index < entries.size(); ++index) {
        // A cancel can only come in while events run, so it is asked for only after a pause that
        // let them through.
        if (breath.yield() && cancelled()) {
            return Step::Cancel;
        }
        Planned &planned = plan[static_cast<std::size_t>(index)];
        planned.paths = m_targets.paths(entries.at(index));
        if (!planned.paths.refusal.isEmpty()) {
            continue;
        }
        // A path listed twice is restored once: the second look-up is no failure and asks nothing.
        if (m_targetsDone.contains(planned.paths.target)) {
            planned.duplicate = true;
            continue;
        }
        m_targetsDone.insert(planned.paths.target);
        const QFileInfo existing(planned.paths.target);
        // Once true it stays true: with targets a (new), b (exists) and c (new), a is written
        // directly while b and c are staged. The link test is needed because exists() answers
        // false for a link whose goal is gone.
        asking = asking || existing.exists() || existing.isSymLink();
        // The place is taken before the append, so it is the index of the item about to be added.
        // results uses the same order.
        planned.item = items.size();
        items.append({planned.paths.relative,
                      asking ? m_files + QLatin1Char('/') + planned.paths.relative : planned.paths.target});
    }

    QList<ziplib::ExtractedEntry> results;
    QString error;
    ziplib::ExtractControl control;
    control.idle = [this] {
        yield();
    };
    control.stopRequested = [this] {
        return cancelled();
    };
    control.progress = [this](qsizetype done, qsizetype total) {
        status(u(kStatusUnzipping) + kCrLf + QStringLiteral("%1 of %2 files").arg(done).arg(total));
    };
    control.ownerOnlyWithoutModes = true;
    // False means that the archive as a whole could not be read; the loop at the end then fails
    // each planned entry with this one error.
    const bool opened = ziplib::ExtractEntries(archive, items, control, results, error);
    // Files that stood beside their targets waiting for an answer never outlive the restore.
    std::vector<QString> staged;
    const auto removeStaged = qScopeGuard([&staged] {
        for (const QString &file : staged) {
            QFile::remove(file);
            platform::releaseTemporary(file);
        }
    });
    using State = ziplib::ExtractedEntry::State;
    // Compares with the current target in items, which the second attempt below may turn to the
    // staging folder. A file placed there then no longer counts as direct and goes through
    // putBack.
    const auto direct = [&](const Planned &planned) {
        return items.at(planned.item).target == planned.paths.target;
    };
    const auto placedDirectly = [&](const Planned &planned) {
        // value() gives a default entry where at() would go out of range, which matters when
        // results is shorter than items.
        return planned.item >= 0 && results.value(planned.item).state == State::Placed && direct(planned);
    };
    // Adding the entry to m_restored is what keeps failTheRest from listing a file that is already
    // in place.
    const auto notePlaced = [&](qsizetype index) {
        const Planned &planned = plan[static_cast<std::size_t>(index)];
        log(u(kLogCopying) + m_job.archiveName + QLatin1Char('/') + planned.paths.relative + QStringLiteral(" > ")
            + planned.paths.target);
        m_restored.insert(entries.at(index));
    };
    // A restore that ends early still counts the new files that are in place already: they were
    // written while the archive was unpacked, and only the others are listed as not restored.
    const auto notePlacedFrom = [&](qsizetype first) {
        for (qsizetype index = first; index < entries.size(); ++index) {
            if (placedDirectly(plan[static_cast<std::size_t>(index)])) {
                notePlaced(index);
            }
        }
    };
    for (const ziplib::ExtractedEntry &result : std::as_const(results)) {
        // Collected before any return below, so the guard above also removes these files when the
        // restore is cancelled.
        if (result.state == State::Staged) {
            staged.push_back(result.staged);
        }
    }
    // Files placed directly are recorded first; failTheRest then starts at entry 0 and lists only
    // the others as cancelled.
    if (cancelled()) {
        notePlacedFrom(0);
        m_position = 0;
        return Step::Cancel;
    }
    if (opened) {
        // A new file that could not be written at its target is unpacked into the staging folder
        // after all, so the copy stays there for the user when it cannot be put in place.
        QList<ziplib::EntryToExtract> again;
        std::vector<qsizetype> againItems;
        for (const Planned &planned : plan) {
            if (planned.item >= 0 && results.at(planned.item).state == State::NotWritten && direct(planned)) {
                items[planned.item].target = m_files + QLatin1Char('/') + planned.paths.relative;
                again.append(items.at(planned.item));
                againItems.push_back(planned.item);
            }
        }
        QList<ziplib::ExtractedEntry> retried;
        // The second attempt reads only the entries that failed to be written. If it fails as
        // well, the first result stays, and with it the reason shown to the user.
        if (!again.isEmpty() && ziplib::ExtractEntries(archive, again, control, retried, error)) {
            for (qsizetype n = 0; n < retried.size(); ++n) {
                if (retried.at(n).state == State::Placed) {
                    // n counts the retried items and againItems maps it back: if items 2 and 5
                    // were retried, the result for n = 1 belongs at 5.
                    results[againItems[static_cast<std::size_t>(n)]] = retried.at(n);
                }
            }
        }
        status(u(kStatusExtracted) + QFileInfo(archive).fileName());
    }
    // The guard covers the returns above. Deleting here frees the space before the questions
    // begin, and dismissing it first avoids a second delete.
    removeCopy.dismiss();
    dropCopy();

    for (qsizetype index = 0; index < entries.size(); ++index) {
        // Set before the cancel checks, so that failTheRest starts with this entry if one of them
        // ends the run.
        m_position = index;
        const QString &entry = entries.at(index);
        const Planned &planned = plan[static_cast<std::size_t>(index)];
        if (cancelled()) {
            notePlacedFrom(index);
            return Step::Cancel;
        }
        status(u(kStatusFiles) + kCrLf + entry);
        yield();
        if (cancelled()) {
            notePlacedFrom(index);
            return Step::Cancel;
        }
        if (!planned.paths.refusal.isEmpty()) {
            fail(entry, planned.paths.refusal);
            continue;
        }
        if (planned.duplicate) {
            continue;
        }
        if (!opened) {
            fail(entry, u(kNotUnpacked) + QStringLiteral(": ") + error);
            continue;
        }
        // Past the refused and repeated entries item is at least 0, and with an opened archive
        // each item has its result.
        const ziplib::ExtractedEntry &result = results.at(planned.item);
        Step step = Step::Next;
        switch (result.state) {
        case State::Placed:
            if (direct(planned)) {
                notePlaced(index);
            } else {
                step = putBack(items.at(planned.item).target, planned.paths.target, entry, u(kLogCopying));
            }
            break;
        case State::Staged:
            // A file turned up at the target while the entry was unpacked.
            step = putBack(result.staged, planned.paths.target, entry, u(kLogCopying));
            break;
        case State::NotInArchive:
            fail(entry, u(kNotInArchive));
            break;
        case State::Damaged:
            fail(entry, u(kNotUnpacked) + QStringLiteral(": ") + result.reason);
            break;
        case State::NotWritten:
            fail(entry, u(kNotPlaced) + result.reason);
            break;
        case State::Stopped:
            fail(entry, u(kCancelled));
            break;
        }
        if (step != Step::Next) {
            // This entry was stopped at its question and stays open for failTheRest; only the
            // later entries already in place are noted.
            notePlacedFrom(index + 1);
            return step;
        }
    }
    return Step::Next;
}

// ---- Fetching ---------------------------------------------------------------------------------------

RestoreRun::Fetch RestoreRun::fetch(const QString &source, const QString &staging, QFile::Permissions &stored)
{
    // A server keeps no permission bits of its own: the file becomes its owner's only.
    stored = kOwnerOnly;
    if (m_job.source == SourceKind::Ftp) {
        return fetchRemote(source, staging);
    }
    // A copy keeps its source's bits at the destination.
    stored = QFileInfo(source).permissions() & kPermissionBits;
    QFile in(source);
    // Tested before the copy is opened, so a missing source leaves no empty staged file behind.
    if (!QFileInfo(source).isFile()) {
        fail(source, u(kNotFound));
        return Fetch::Failed;
    }
    log(u(kLogRestoringFile) + source + QStringLiteral(" > ") + staging);
    QFile out(staging);
    // A failure partway removes the incomplete copy, so nothing later can take it for the whole
    // file. The reason is recorded here, so callers add none.
    const auto failed = [&](const QString &error) {
        out.close();
        QFile::remove(staging);
        fail(source, u(kNotStaged) + error);
        return Fetch::Failed;
    };
    if (!in.open(QIODevice::ReadOnly)) {
        return failed(in.errorString());
    }
    // Private from the first byte, whatever the file turns out to be.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnly)) {
        return failed(out.errorString());
    }
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kCopyChunk);
        // The read is checked before the write: a failed read can return a short or empty chunk,
        // which would otherwise pass as the end of the data.
        if (in.error() != QFileDevice::NoError) {
            return failed(in.errorString());
        }
        if (!core::writeAll(out, chunk)) {
            return failed(core::failureText(out));
        }
        yield();
        if (cancelled()) {
            out.close();
            QFile::remove(staging);
            return Fetch::Cancelled;
        }
    }
    // QFile buffers writes, so a full disk may show only at the flush; closing without this check
    // could hide it.
    if (!out.flush()) {
        return failed(core::failureText(out));
    }
    out.close();
    // Set after the close, because any later write would move the time on again.
    setModified(staging, modifiedOf(source));
    return Fetch::Done;
}

RestoreRun::Fetch RestoreRun::fetchRemote(const QString &remote, const QString &staging)
{
    const bool archive = m_job.compression == 1;
    // The first download is round 0 and the last is round kDownloadRetries, so there is one
    // download more than that constant says.
    for (int retries = 0;; ++retries) {
        if (cancelled()) {
            return Fetch::Cancelled;
        }
        // Skipped while the session of an earlier file is still open, so a run of many files
        // normally logs in once.
        for (int attempt = 0; !m_connected && attempt < kConnectAttempts; ++attempt) {
            // Only the fetcher's time-out ends an attempt; a cancel by the user ends them all.
            if (cancelled()) {
                return Fetch::Cancelled;
            }
            status(u(kFtpConnecting));
            yield();
            m_connected = m_fetcher->connect(m_job.ftp);
            if (!m_connected) {
                log(u(kFtpConnectFailed) + m_fetcher->lastError());
            }
        }
        // A cancel can also be what ended the connection attempts, so it is tested before the
        // server is called unreachable.
        if (cancelled()) {
            return Fetch::Cancelled;
        }
        if (!m_connected) {
            return Fetch::Unreachable;
        }
        status(u(kFtpDownloading) + remote + QStringLiteral("..."));
        yield();
        log(u(kLogDownloading) + remote + QStringLiteral(" > ") + staging);
        // What lies in the staging folder proves nothing: only the client's confirmation counts.
        QFile::remove(staging);
        if (m_fetcher->download(remote, staging)) {
            return Fetch::Done;
        }
        QFile::remove(staging);
        if (cancelled()) {
            return Fetch::Cancelled;
        }
        if (retries >= kDownloadRetries) {
            // Why the last attempt failed, in the server's own words where it gave them.
            const QString why = m_fetcher->lastError();
            if (!why.isEmpty()) {
                log(QStringLiteral("Download of ") + remote + QStringLiteral(" failed: ") + why);
            }
            log(u(archive ? kLogArchiveDownloadFailed : kLogDownloadFailed));
            fail(remote, u(kDownloadFailed));
            return Fetch::Failed;
        }
        // The session may be broken after a failed download, so the next round starts with a new
        // log-in.
        m_fetcher->disconnect();
        m_connected = false;
    }
}

bool RestoreRun::decrypt(const QString &cipher, const QString &plain, modHEX::DecryptedFile kind, QString &error)
{
    log(u(kLogDecrypting));
    // The time is read from the encrypted file and given to the decrypted one, since the callers
    // may delete the encrypted copy straight afterwards.
    const std::optional<std::filesystem::file_time_type> modified = modifiedOf(cipher);
    // The restore's own cancel: a big image stops within a piece, not at its end.
    const core::Status done = modHEX::BlowfishDecryptFile(cipher, plain, m_job.bfPassword, kind, {}, [this] {
        return cancelled();
    });
    // A reported success without a file counts as a failure too; error then stays empty and the
    // user sees only the general reason.
    if (!done || !QFileInfo(plain).isFile()) {
        QFile::remove(plain);
        // Only this one error is put down to the password; others are passed on as a tail in their
        // own words.
        if (!done && done.error() == QLatin1String(modHEX::kSizeDescriptorError)) {
            error = u(kWrongPassword);
        } else if (!done) {
            error = QStringLiteral(": ") + done.error();
        }
        return false;
    }
    setModified(plain, modified);
    return true;
}

// ---- Putting files in place -------------------------------------------------------------------------

RestoreRun::Step RestoreRun::putBack(const QString &staged,
                                     const QString &target,
                                     const QString &entry,
                                     const QString &newFileLog)
{
    core::SharedState &state = core::shared();
    const QFileInfo existing(target);
    const auto place = [&] {
        // A failed placement keeps the whole staging folder, so the user can still get at the
        // restored copy. A cancel during the copying is not a failure and keeps nothing.
        QString error;
        if (!putInPlace(staged, target, error)) {
            if (cancelled()) {
                return Step::Cancel;
            }
            fail(entry, u(kNotPlaced) + error);
            m_keepStaging = true;
        }
        return Step::Next;
    };
    // Comes before any question, because a file cannot take a folder's place. isDir() follows
    // links, so a link to a folder is refused too.
    if (existing.isDir()) {
        fail(entry, u(kFolderInPlace));
        return Step::Next;
    }
    // A link whose goal is gone does not count as existing, but it does occupy the name, so it
    // leads to the question like a file.
    if (!existing.exists() && !existing.isSymLink()) {
        log(newFileLog + staged + QStringLiteral(" > ") + target);
        return place();
    }
    if (state.ReplaceAnswer == answer::kNoToAll) {
        QFile::remove(staged);
        return Step::Next;
    }
    if (state.ReplaceAnswer == answer::kYesToAll) {
        return place();
    }
    const QFileInfo restored(staged);
    // The prompt takes what it shows from shared state, so these fields must be filled before
    // askReplace is called.
    state.ReplaceFilePath = target;
    state.ReplaceSizeOld = QString::number(existing.size());
    state.ReplaceSizeNew = QString::number(restored.size());
    state.ReplaceDateOld = modGeneral::GetFileModifiedDate(target);
    state.ReplaceDateNew = modGeneral::GetFileModifiedDate(staged);
    state.ReplaceKind = 1;
    qint16 given = m_window->askReplace();
    // The cancel is tested before the answer, so an answer given together with a cancel replaces
    // nothing.
    if (cancelled()) {
        return Step::Cancel;
    }
    if (given == answer::kWaiting) {
        // A prompt gone without an answer: nothing is replaced without the user's word.
        given = answer::kCancel;
    }
    // Stored so that a "to all" answer settles the later files without a question. A plain yes or
    // no is set back to waiting below, so the next file asks again.
    state.ReplaceAnswer = given;
    switch (given) {
    case answer::kYes:
    case answer::kYesToAll: {
        log(u(kLogCopying) + staged + QStringLiteral(" > ") + target);
        if (given == answer::kYes) {
            state.ReplaceAnswer = answer::kWaiting;
        }
        return place();
    }
    case answer::kNo:
        QFile::remove(staged);
        log(u(kLogSkipUser) + target);
        state.ReplaceAnswer = answer::kWaiting;
        return Step::Next;
    case answer::kNoToAll:
        QFile::remove(staged);
        log(u(kLogSkipNoToAll) + target);
        return Step::Next;
    case answer::kCancel:
        log(u(kLogReplaceCancel));
        // The staged file is left where it is: finish() removes it with the staging folder, and
        // the entry is listed as cancelled.
        return Step::Stop;
    default:
        return Step::Next;
    }
}

bool RestoreRun::putInPlace(const QString &staged, const QString &target, QString &error)
{
    const QString folder = parentOf(target);
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("the folder ") + folder + QStringLiteral(" could not be made");
        return false;
    }
    // The working folders that killed activities left where this one writes, by their locks:
    // nothing else would ever remove them.
    if (!m_cleared.contains(folder)) {
        m_cleared.insert(folder);
        platform::removeLeftovers(folder);
    }
    // On the staging folder's file system the whole staged file replaces the target in one rename.
    std::error_code code;
    std::filesystem::rename(fsPath(staged), fsPath(target), code);
    if (!code) {
        return true;
    }
    // Only a move between file systems leads to the copy below; any other error would not go away
    // by copying and is reported at once.
    if (code != std::errc::cross_device_link) {
        error = QString::fromStdString(code.message());
        return false;
    }

    // Elsewhere it is copied whole into the target folder's working folder first, then renamed.
    const QFileInfo stagedInfo(staged);
    platform::TemporaryBeside temporary(folder);
    if (!temporary.create()) {
        error = temporary.errorString();
        return false;
    }
    const QString partial = temporary.fileName();
    // Only the name is needed from here: the file is opened again through out, which cuts it to
    // zero length and writes it.
    temporary.close();
    QFile in(staged);
    QFile out(partial);
    bool ok = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(kCopyChunk);
        ok = in.error() == QFileDevice::NoError && core::writeAll(out, chunk);
        yield();
        // The target has not been touched yet, so a cancel only has to drop the partial copy. The
        // staged file stays for the staging clean-up.
        if (ok && cancelled()) {
            out.close();
            QFile::remove(partial);
            error = QStringLiteral("cancelled");
            return false;
        }
    }
    ok = ok && out.flush();
    if (!ok) {
        // The read error wins when there is one, including a staged file that could not be opened;
        // otherwise the fault lies with the output.
        error = in.error() != QFileDevice::NoError ? in.errorString() : core::failureText(out);
        out.close();
        QFile::remove(partial);
        return false;
    }
    out.close();
    // Bits and time are set before the rename, so the file appears under its final name with both
    // already right.
    out.setPermissions(stagedInfo.permissions());
    setModified(partial, modifiedOf(staged));
    std::filesystem::rename(fsPath(partial), fsPath(target), code);
    if (code) {
        error = QString::fromStdString(code.message());
        QFile::remove(partial);
        return false;
    }
    // Told only after the rename has worked, since the temporary name no longer exists from then
    // on. The staged copy goes last, when the target is complete.
    temporary.renamed();
    QFile::remove(staged);
    return true;
}

// ---- Ends ---------------------------------------------------------------------------------------

void RestoreRun::removeStaging()
{
    if (!m_staging) {
        return;
    }
    // QTemporaryDir deletes its folder when destroyed, so that has to be switched off before the
    // reset below. The path is kept for finish() to show.
    if (m_keepStaging) {
        m_staging->setAutoRemove(false);
        m_keptStaging = m_staging->path();
    } else {
        // Removal deletes links themselves, never what they point at.
        m_staging->remove();
    }
    m_staging.reset();
}

void RestoreRun::removeOldStaging()
{
    // Kept folders hold restored copies that could not be put in place; after a week the user
    // has had the failure list (and status.log) long enough to take them.
    const QDateTime limit = core::Clock::instance().now().addDays(-kKeptStagingDays);
    // Only real folders with the restore's prefix are looked at, so nothing else in "tmp" is
    // touched, and links bearing such a name are passed over.
    const QFileInfoList folders =
        QDir(modGeneral::TmpFolder())
            .entryInfoList({u(kStagingPrefix) + QLatin1Char('*')},
                           QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &folder : folders) {
        if (folder.lastModified() < limit) {
            // Removal deletes links themselves, never what they point at.
            QDir(folder.filePath()).removeRecursively();
        }
    }
}

RestoreRun::End RestoreRun::finish(End end)
{
    // Must come before the heading and text are built, as it adds the open entries to the list
    // they show.
    if (end == End::Cancelled) {
        failTheRest();
    }
    removeStaging();
    // The kept path is known only after removeStaging(), and it joins the same list, so the user
    // learns where the copies lie.
    if (!m_keptStaging.isEmpty()) {
        fail(m_keptStaging, u(kKeptStaging));
    }
    if (end == End::Completed && !m_notRestored.isEmpty()) {
        end = End::Incomplete;
    }

    QStringList block;
    // The status says "Done!" for an incomplete restore as well; the list that follows it tells
    // what is missing.
    QString text = u(end == End::Cancelled ? kStatusCancelled : kStatusDone);
    if (end == End::Cancelled) {
        block << text;
    }
    if (!m_notRestored.isEmpty()) {
        block << u(kNotRestoredHeading) << m_notRestored;
        text += kCrLf + u(kNotRestoredHeading) + kCrLf + m_notRestored.join(kCrLf);
    }
    // What was not restored reaches status.log whatever the logging switch says: the window may
    // be closed before anyone reads it.
    if (!block.isEmpty()) {
        modGeneral::LogBlock(block);
    }
    status(text);
    if (end != End::Cancelled) {
        log(u(kLogComplete));
    }
    // Comes last, when the staging folder is settled and the status and log are written, so the
    // window finds nothing left to wait for.
    m_window->ended(end);
    return end;
}

} // namespace restore
