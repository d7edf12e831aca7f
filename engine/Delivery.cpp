#include "engine/Delivery.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "archive/clsZipFiles.h"
#include "archive/modHEX.h"
#include "archive/ziplib/ZipLibrary.h"
#include "core/Clock.h"
#include "core/MainWindowLink.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "engine/FtpDelivery.h"
#include "engine/ListFile.h"
#include "engine/MailDelivery.h"
#include "engine/Packing.h"
#include "platform/Paths.h"

namespace engine
{
namespace
{

const QString kCrLf = QStringLiteral("\r\n");

constexpr char kLogCompressing[] = "Compressing Single Zip";
constexpr char kStatusCompressing[] = "[Compressing data... please wait...]";
constexpr char kZipFailed[] = "An error occurred while zipping the files, please try again";
constexpr char kStatusZipFailed[] = "Error Zipping Files - A restart might help";
constexpr char kLogEncrypting[] = "Encrypting Single Zip";
constexpr char kStatusEncrypting[] = "[Encrypting data...]";
constexpr char kLogEncryptFailed[] = "Could not encrypt the archive: ";
constexpr char kStatusMoving[] = "[Moving files to the backup location]";
constexpr char kLogTimestamp[] = "Getting Timestamp Information";

constexpr char kLogDestination[] = "---------Destination: ";
constexpr char kLogType[] = "---------Type: ";
constexpr char kLogNoRotation[] = "Finished - No Rotation";
constexpr char kLogRotating[] = "Rotating to Next Backup";
constexpr char kLogNextBackup[] = "Moving to next backup";
constexpr char kLogComplete[] = "Backup Complete: Success!";
constexpr char kLogCompleteFailure[] = "Backup Complete: FAILURE ";
constexpr char kFailurePrefix[] = "FAILURE ";
constexpr char kNoDestination[] = "The set has no destination to deliver to";

constexpr char kLogFolderBackup[] = "Performing Local/LAN Backup";
constexpr char kLogMakingStamp[] = "Making Timestamp Folder";
constexpr char kLogBackingUp[] = "Backing Up: ";
constexpr char kLogNoFolder[] = "The destination names no folder";
constexpr char kLogNotDelivered[] = "Not delivered: ";
constexpr char kNotDelivered[] = " not delivered: ";
constexpr char kCannotBeMade[] = " cannot be made: ";
constexpr char kRunListNotRead[] = "(A file list could not be read: ";
constexpr char kNotOnDisk[] = "the copies could not be written to the disk: ";
constexpr char kIsALink[] = " is a link: the copies would leave the destination folder";

// A failure reason names this many files at most; the log names every one.
constexpr int kNamedFiles = 5;

const char kCipherExtension[] = ".bf";

void log(const QString &text)
{
    modGeneral::LogEvent(text);
}

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// The folder without trailing separators (the root keeps its own).
QString withoutTrailingSeparator(const QString &folder)
{
    const QChar sep = platform::pathSeparator();
    QString result = folder;
    while (result.size() > 1 && result.endsWith(sep)) {
        result.chop(1);
    }
    return result;
}

// Makes the folder (one level) unless it is there: "" when it is there afterwards, else the
// system's reason ("No such file or directory", "Permission denied").
QString makeFolder(const QString &path)
{
    if (BackupRun::DirExists(path)) {
        return QString();
    }
    const QByteArray utf8 = path.toUtf8();
    std::error_code error;
    std::filesystem::create_directory(std::filesystem::path(std::u8string(utf8.cbegin(), utf8.cend())), error);
    if (BackupRun::DirExists(path)) {
        return QString();
    }
    return error ? QString::fromLocal8Bit(error.message()) : QStringLiteral("Not a folder");
}

// The folder names that the set's version lines give their versions (the last part of a folder
// line's "LAN" folder or "FTP" remote folder), letter case folded: servers and some file systems
// ignore it.
QSet<QString> versionFolderNames(const QString &setText)
{
    QSet<QString> names;
    for (const QString &line : modGeneral::CutSection(setText, QStringLiteral("VERSIONS")).split(kCrLf)) {
        const QStringList fields = modGeneral::VersionLineFields(line);
        QString folder = fields.value(0) == QLatin1String("LAN")   ? fields.value(1)
                         : fields.value(0) == QLatin1String("FTP") ? fields.value(5)
                                                                   : QString();
        while (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))) {
            folder.chop(1);
        }
        const qsizetype cut = std::max(folder.lastIndexOf(QLatin1Char('/')), folder.lastIndexOf(QLatin1Char('\\')));
        if (!folder.isEmpty()) {
            names.insert(folder.mid(cut + 1).toCaseFolded());
        }
    }
    return names;
}

// A stamp no version line names yet. Two runs in one minute would otherwise share one folder, the
// second overwriting the first run's archive under both lines. The number goes before the set's
// name, which the pruning recognises the run's folders by: "... (09.05) (2) Daily".
QString distinctStamp(const QString &stamp, const QString &setName, const QSet<QString> &taken)
{
    if (stamp.isEmpty() || !taken.contains(stamp.toCaseFolded())) {
        return stamp;
    }
    const QString ending = QLatin1Char(' ') + setName;
    const bool named = !setName.isEmpty() && stamp.size() > ending.size() && stamp.endsWith(ending);
    const QString head = named ? stamp.chopped(ending.size()) : stamp;
    for (int k = 2;; ++k) {
        const QString candidate = head + QStringLiteral(" (%1)").arg(k) + (named ? ending : QString());
        if (!taken.contains(candidate.toCaseFolded())) {
            return candidate;
        }
    }
}

// Why the writer could not make the archive, in its own words: its first error line without the
// "zip error: " mark, which names the archive and the system's reason ("... Daily.zip: Write
// error: No space left on device"). The user reads it in the status, the log and the set's row.
QString zipFailure(const QString &messages, qint32 result)
{
    const QLatin1String mark("zip error: ");
    for (const QString &line : messages.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(mark)) {
            return line.mid(mark.size()).trimmed();
        }
    }
    return QStringLiteral("the writer ended with result %1").arg(result);
}

QString copyErrorEntry(int number, const QString &description, const QString &path)
{
    return QStringLiteral("Error ") + QString::number(number) + QLatin1Char(' ') + description + kCrLf
           + QStringLiteral("File: ") + path + kCrLf + kCrLf;
}

} // namespace

QString notDeliveredEntry(const QString &path, const QString &reason)
{
    const QString why = reason.simplified();
    return why.isEmpty() ? path : path + QStringLiteral(" (") + why + QLatin1Char(')');
}

QString notDeliveredCount(const QStringList &entries)
{
    return QStringLiteral("%1 file(s)").arg(entries.size()) + u(kNotDelivered)
           + entries.mid(0, kNamedFiles).join(QStringLiteral("; "))
           + (entries.size() > kNamedFiles ? QStringLiteral("; ...") : QString());
}

BackupDelivery::BackupDelivery()
{
    setStep(2, ftpDeliveryStep());
    setStep(3, mailStep);
}

void BackupDelivery::setStep(qint16 type, Step step)
{
    if (type >= 0 && type < static_cast<qint16>(m_steps.size())) {
        m_steps.at(static_cast<size_t>(type)) = std::move(step);
    }
}

void BackupDelivery::release()
{}

RunDelivery::Outcome BackupDelivery::deliver(BackupRun &run)
{
    core::BackupSetRecord &p = run.project();
    core::SharedState &state = core::shared();
    m_succeeded.clear();
    m_stamp.clear();
    deliveredBytes = 0;
    m_archive = packing::singleArchivePath(p);
    if (p.DestCount < 1) {
        // Nothing would reach any place; the run must end as a failure, not as a success.
        state.FailureReason = u(kNoDestination);
        log(state.FailureReason);
        return Outcome::CancelPath;
    }

    if (p.Compression == 1 && packSingleArchive(run) == Outcome::CancelPath) {
        return Outcome::CancelPath;
    }
    run.setStatus(u(kStatusMoving));
    if (p.UseTimeStamp != 0) {
        log(u(kLogTimestamp));
        // The lines of the file as it is now and of the run's own copy: both may name versions.
        QSet<QString> taken = versionFolderNames(run.projectText());
        if (const core::Result<QString> now = modGeneral::ReadSetText(run.setFile()); now) {
            taken.unite(versionFolderNames(*now));
        }
        m_stamp = distinctStamp(packing::timeStamp(p, core::Clock::instance().now()), p.ItemName, taken);
    }
    if (run.cancelTest()) {
        return Outcome::CancelPath;
    }

    const QString lastRunBefore =
        modGeneral::GetValue(modGeneral::CutSection(run.projectText(), QStringLiteral("STATS")),
                             QStringLiteral("LastRunTime"));
    // An incremental set takes next time what is newer than its last-run time. When one
    // destination got this run's files and another did not (it failed, or the run was cancelled
    // before it), the earlier time stays, so the next run brings the missing files to every
    // destination.
    const auto keepEarlierLastRun = [&](bool someMissed) {
        if (p.BackupType == 1 && m_succeeded.contains(true) && someMissed) {
            run.recordInSetFile([&lastRunBefore](QString &text) {
                text = modGeneral::ReplaceValue(text, QStringLiteral("LastRunTime"), lastRunBefore);
            });
        }
    };
    // A set file without a usable "CurrentDestination" (written by hand, or its destinations
    // since reduced) starts again with the first destination rather than failing on a missing one.
    if (p.RotationType == 2 || p.CurrentDestination < 1 || p.CurrentDestination > p.DestCount) {
        p.CurrentDestination = 1;
    }
    for (int n = 1; n <= p.DestCount; ++n) {
        // One destination per run delivers to the current one, so that is the one named.
        const int current = p.CurrentDestination;
        const qint16 type = current >= 1 && current <= core::kMaxDestinations
                                ? p.Dest.at(static_cast<size_t>(current)).Type
                                : qint16(0);
        run.setDestinationPosition(current);
        log(u(kLogDestination) + QString::number(current));
        log(u(kLogType) + QString::number(type));
        // Each destination is judged by its own step: an earlier destination's result or reason
        // never passes for this one's (the run keeps those with its results).
        state.FailureReason.clear();
        if (run.cancelTest()) {
            keepEarlierLastRun(true);
            return Outcome::CancelPath;
        }
        run.StepSucceeded = false;
        deliveredBytes = 0;
        StepEnd end = StepEnd::Done;
        if (type == 1) {
            end = folderStep(run, current);
        } else if ((type == 2 || type == 3) && m_steps.at(static_cast<size_t>(type))) {
            end = m_steps.at(static_cast<size_t>(type))(run, *this, current);
        }
        if (end == StepEnd::CancelPath) {
            if (state.CancelRequested) {
                // A cancel is recorded as one: what a client wrote into the reason before it (a
                // server's refusal to make a folder that is there already) is not why the step ended.
                state.FailureReason.clear();
            }
            keepEarlierLastRun(true);
            return Outcome::CancelPath;
        }

        if (p.RotationType == 1 || p.RotationType == 2) {
            log(u(p.RotationType == 1 ? kLogNoRotation : kLogRotating));
            p.CurrentDestination = static_cast<qint16>(p.CurrentDestination + 1);
            if (p.CurrentDestination > p.DestCount) {
                p.CurrentDestination = 1;
            }
        }
        record(run, current, p.RotationType == 1 || n == p.DestCount);
        if (p.RotationType == 1) {
            break;
        }
        log(u(kLogNextBackup));
    }

    keepEarlierLastRun(m_succeeded.contains(false));
    return Outcome::EndBlock;
}

RunDelivery::Outcome BackupDelivery::packSingleArchive(BackupRun &run)
{
    core::BackupSetRecord &p = run.project();
    core::SharedState &state = core::shared();
    log(u(kLogCompressing));
    run.setStatus(u(kStatusCompressing));
    modGeneral::EnsureWorkingFolders();
    const QString encrypted = m_archive + u(kCipherExtension);
    // An older run's ".bf" must never be delivered in place of this run's archive.
    QFile::remove(encrypted);

    {
        clsZipFiles zip;
        zip.setZipFileName(m_archive);
        zip.setUpdatingZip(false);
        zip.setProgress([&run](qint32 done, qint32 total) {
            run.setStatus(u(kStatusCompressing) + kCrLf + QStringLiteral("%1 of %2 files").arg(done).arg(total));
        });
        listfile::RunListReader list(run.runListFile());
        bool isFolder = false;
        QString path;
        while (list.next(isFolder, path)) {
            if (!isFolder) {
                zip.AddFile(path);
            }
            if (run.cancelTest()) {
                return Outcome::CancelPath;
            }
        }
        list.close();
        if (list.failed()) {
            // An archive of part of the list would be delivered as the whole run.
            state.FailureReason = u(kRunListNotRead) + list.error() + QLatin1Char(')');
            log(state.FailureReason);
            return Outcome::CancelPath;
        }
        if (run.cancelTest()) {
            return Outcome::CancelPath;
        }
        const qint32 result = zip.MakeZipFile();
        // The archive takes every file that could be read; the others are reported as left out.
        // A line in the log for each: many of them must not hold the window.
        for (const auto &[leftOut, reason] : zip.LeftOut()) {
            run.addLeftOut(leftOut, reason);
            run.yield();
        }
        for (const auto &[changed, what] : zip.Changed()) {
            packing::logChanged(changed, what);
            run.yield();
        }
        if (result == ziplib::ZE_ABORT && run.cancelTest()) {
            // The writer stopped at the cancel and left no archive behind.
            QFile::remove(m_archive);
            return Outcome::CancelPath;
        }
        if (result != 0 && result != ziplib::ZE_OPEN) {
            const QString messages = zip.GetLastMessage();
            const QString why = QStringLiteral(" (") + zipFailure(messages, result) + QLatin1Char(')');
            state.FailureReason = u(kZipFailed) + why;
            log(state.FailureReason);
            // The writer's messages name the files it could not pack.
            for (const QString &line : messages.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                log(line);
            }
            QFile::remove(m_archive);
            run.StepSucceeded = false;
            run.showFailure(u(kStatusZipFailed) + why);
            return Outcome::CancelPath;
        }
        if (run.cancelTest()) {
            removePlainArchive(run);
            return Outcome::CancelPath;
        }
    }

    if (p.ProtectData == 1) {
        log(u(kLogEncrypting));
        run.setStatus(u(kStatusEncrypting));
        if (run.cancelTest()) {
            removePlainArchive(run);
            return Outcome::CancelPath;
        }
        packing::createOwnerOnly(encrypted);
        const core::Status done = modHEX::BlowfishEncryptFile(
            m_archive,
            encrypted,
            p.BFPassword,
            [&run](qint32 percent) {
                run.setStatus(u(kStatusEncrypting) + kCrLf + QStringLiteral("%1%").arg(percent));
            },
            [&run] {
                return run.cancelTest();
            });
        // The set asks for encryption: the plain archive never stays behind, whatever happened.
        QFile::remove(m_archive);
        if (!done && run.cancelTest()) {
            QFile::remove(encrypted);
            return Outcome::CancelPath;
        }
        if (!done || !QFileInfo::exists(encrypted)) {
            QFile::remove(encrypted);
            state.FailureReason =
                u(kLogEncryptFailed) + (done ? QStringLiteral("the archive was not found") : done.error());
            log(state.FailureReason);
            return Outcome::CancelPath;
        }
        m_archive = encrypted;
    }
    return Outcome::EndBlock;
}

void BackupDelivery::removePlainArchive(const BackupRun &run) const
{
    if (run.project().ProtectData == 1) {
        QFile::remove(m_archive);
    }
}

BackupDelivery::StepEnd BackupDelivery::folderStep(BackupRun &run, int destination)
{
    core::BackupSetRecord &p = run.project();
    core::SharedState &state = core::shared();
    const QChar sep = platform::pathSeparator();
    log(u(kLogFolderBackup));
    p.RunTarget = core::RunTargetRecord{};
    p.RunTarget.Type = 1;

    const QString localFolder = p.Dest.at(static_cast<size_t>(destination)).LocalFolder;
    if (localFolder.trimmed().isEmpty()) {
        // Without a folder the copies would land below the file-system root.
        log(u(kLogNoFolder));
        run.StepSucceeded = false;
        return StepEnd::Done;
    }
    const QString root = withoutTrailingSeparator(localFolder);
    const QString targetRoot = m_stamp.isEmpty() ? root : withoutTrailingSeparator(root + sep + m_stamp);
    if (p.UseTimeStamp != 0) {
        log(u(kLogMakingStamp));
        p.LastFolder = m_stamp;
        p.LastFolder.remove(QLatin1Char('\\'));
    } else {
        p.LastFolder.clear();
    }
    p.RunTarget.TargetFolder = localFolder + sep + m_stamp;
    if (run.cancelTest()) {
        return StepEnd::CancelPath;
    }
    // The destination folder and the time-stamp folder, one level each: a folder on a drive that
    // is not there is never made. Why one cannot be made goes into the destination's status.
    for (const QString &folder : {root, targetRoot}) {
        const QString why = makeFolder(folder);
        if (!why.isEmpty()) {
            QString reason = BackupRun::destinationFailureText(p, destination, false);
            reason.chop(1);
            state.FailureReason = reason + QStringLiteral(", ") + folder + u(kCannotBeMade) + why + QLatin1Char(')');
            log(state.FailureReason);
            run.StepSucceeded = false;
            return StepEnd::Done;
        }
    }

    QStringList notDelivered;
    const auto failed = [&](const QString &path, int number, const QString &description) {
        const QString entry = copyErrorEntry(number, description, path);
        run.copyErrors() += entry;
        log(u(kLogNotDelivered) + entry);
        notDelivered << notDeliveredEntry(path, description);
    };

    // Every copy of the step goes on the disk before the step is recorded.
    packing::CopyStep copies(run, root);
    // A folder below the destination that is a link: nothing more is copied, and the destination
    // fails naming it.
    const auto refuse = [&] {
        QString reason = BackupRun::destinationFailureText(p, destination, false);
        reason.chop(1);
        state.FailureReason = reason + QStringLiteral(", ") + copies.refusedFolder() + u(kIsALink) + QLatin1Char(')');
        log(state.FailureReason);
        run.StepSucceeded = false;
        return StepEnd::Done;
    };
    if (p.Compression == 0 || p.Compression == 2) {
        const QString base = targetRoot + sep;
        const packing::FileTexts texts = packing::folderTexts();
        // A file copied as it is needs no packing: the copy opens it and tells when it is gone.
        const bool plain = p.Compression == 0 && p.ProtectData != 1;
        listfile::RunListReader list(run.runListFile(), true);
        bool isFolder = false;
        QString source;
        while (list.next(isFolder, source)) {
            if (isFolder) {
                continue;
            }
            if (run.cancelTest()) {
                return StepEnd::CancelPath;
            }
            QString rest = source;
            QString folder = copies.makeTargetFolder(rest, base);
            if (!copies.refusedFolder().isEmpty()) {
                return refuse();
            }
            if (run.cancelTest()) {
                return StepEnd::CancelPath;
            }
            if (folder == rest) {
                folder = base;
            }

            QString delivered = source;
            int number = 0;
            QString error;
            switch (plain ? packing::PackResult::Ready
                          : packing::packFile(run, source, texts, delivered, number, error)) {
            case packing::PackResult::Cancelled:
                return StepEnd::CancelPath;
            case packing::PackResult::Failed:
                failed(source, number, error);
                break;
            case packing::PackResult::LeftOut:
                break;
            case packing::PackResult::Ready: {
                const QString target = folder + packing::deliveredName(p, source);
                run.setStatus(u(kStatusMoving) + QLatin1Char(' ') + kCrLf + source);
                run.yield();
                run.setErrorMode(BackupRun::ErrorMode::Skip);
                log(u(kLogBackingUp) + source + QStringLiteral(" > ") + target);
                // A packed file stands for the user's file, whose bits and time the copy gets.
                if (copies.copy(delivered, target, number, error, delivered == source ? QString() : source)) {
                    // Delivered once the step's copies are on the disk.
                } else if (delivered == source && !QFileInfo::exists(source)) {
                    // Gone before it could be read: left out, as a file the list could not read.
                    run.addLeftOut(source, QStringLiteral("deleted before it was read"));
                } else if (!copies.halted()) {
                    failed(source, number, error);
                }
                if (!plain) {
                    packing::cleanUp(run, delivered);
                }
                break;
            }
            }
            if (copies.halted()) {
                // The disk failed a round of copies: the step's end below says why.
                break;
            }
            if (run.cancelTest()) {
                return StepEnd::CancelPath;
            }
            run.yield();
        }
        list.close();
        if (list.failed()) {
            // The files after the failed read never reached the destination.
            state.FailureReason = BackupRun::namedFailure(p, destination, u(kStepListNotRead) + list.error(), false);
            log(state.FailureReason);
            run.StepSucceeded = false;
            return StepEnd::Done;
        }
    }

    if (p.Compression == 1) {
        if (run.cancelTest()) {
            return StepEnd::CancelPath;
        }
        const QString name = modGeneral::Basename(m_archive);
        const QString target = targetRoot + sep + name;
        run.setStatus(u(kStatusMoving) + kCrLf + m_archive);
        run.yield();
        const QString spaced = QLatin1Char(' ') + sep + QLatin1Char(' ');
        log(u(kLogBackingUp) + m_archive + QStringLiteral(" > ") + localFolder + spaced + m_stamp + spaced + name);
        if (!copies.enterFolder(targetRoot)) {
            return refuse();
        }
        int number = 0;
        QString error;
        if (!copies.copy(m_archive, target, number, error)) {
            failed(m_archive, number, error);
        }
        if (run.cancelTest()) {
            return StepEnd::CancelPath;
        }
    }

    run.setStatus(u(kStatusMoving));
    QList<packing::CopyStep::NotPlaced> notPlaced;
    QString why;
    switch (copies.finish(notPlaced, why)) {
    case packing::CopyStep::End::Cancelled:
        return StepEnd::CancelPath;
    case packing::CopyStep::End::Failed:
        // What the disk has not confirmed is not delivered; the older copies that would have been
        // replaced are still there.
        state.FailureReason = BackupRun::namedFailure(p, destination, u(kNotOnDisk) + why, false);
        log(state.FailureReason);
        run.StepSucceeded = false;
        return StepEnd::Done;
    case packing::CopyStep::End::Done:
        break;
    }
    for (const packing::CopyStep::NotPlaced &copy : std::as_const(notPlaced)) {
        failed(copy.source, copy.errorNumber, copy.error);
    }
    deliveredBytes = copies.bytes();

    // The step is a success only when every file reached the destination.
    run.StepSucceeded = notDelivered.isEmpty();
    if (!notDelivered.isEmpty()) {
        QString reason = BackupRun::destinationFailureText(p, destination, false);
        reason.chop(1);
        reason += QStringLiteral(", ") + notDeliveredCount(notDelivered) + QLatin1Char(')');
        state.FailureReason = reason;
    }
    return StepEnd::Done;
}

void BackupDelivery::record(BackupRun &run, int position, bool last)
{
    core::BackupSetRecord &p = run.project();
    core::SharedState &state = core::shared();
    const QString duration = BackupRun::durationText(run.startTime().secsTo(core::Clock::instance().now()));
    const QString successText = run.destinationSuccessText();
    QString runFailure;
    if (run.StepSucceeded) {
        log(u(kLogComplete));
        // The next incremental run relies on the ".inc"; it is written before the result that the
        // set file and its row then show, so a list that cannot be written is in that result.
        if (last && !run.anyDestinationFailed() && run.includeListDue() && !run.writeIncludeList()) {
            runFailure = state.FailureReason;
        }
    } else {
        state.FailureReason = BackupRun::namedFailure(p, position, state.FailureReason, state.CancelRequested);
    }
    run.addDestinationResult(position, run.StepSucceeded, state.FailureReason);
    m_succeeded << run.StepSucceeded;

    // The set's status is the whole run so far: a later destination's success never hides an
    // earlier one's failure.
    QString summary = run.anyDestinationFailed() || !runFailure.isEmpty() ? run.destinationResultsText() : QString();
    if (!runFailure.isEmpty()) {
        summary += (summary.isEmpty() ? QString() : QStringLiteral(" ")) + runFailure;
    }
    if (!run.StepSucceeded) {
        log(u(kLogCompleteFailure) + summary);
    }
    if (!summary.isEmpty()) {
        run.setOverallSuccess(false);
    }
    state.FailureReason = summary;
    QString status = summary.isEmpty() ? successText : u(kFailurePrefix) + summary;

    // The run's own values only: the file may have changed since the run was armed.
    const bool saved = run.recordInSetFile([&](QString &text) {
        text =
            modGeneral::ReplaceValue(text, QStringLiteral("CurrentDestination"), QString::number(p.CurrentDestination));
        // A destination that received the run gets its version line even when the run as a whole
        // failed; the status then says so.
        modGeneral::ReplaceProjectValues(p,
                                         text,
                                         run.StepSucceeded ? successText : status,
                                         duration,
                                         QString(),
                                         run.startTime(),
                                         deliveredBytes);
        if (run.StepSucceeded && status != successText) {
            text = modGeneral::ReplaceValue(text, QStringLiteral("Status"), status);
        }
    });
    if (!saved && !run.recordError().isEmpty()) {
        // The row must not claim a success the set file does not hold.
        status = u(kFailurePrefix) + run.recordError();
    }
    core::mainWindowLink().UpdateSetAfterRun(p, run.setFile(), status, duration);
}

} // namespace engine
