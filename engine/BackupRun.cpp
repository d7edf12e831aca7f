#include "engine/BackupRun.h"

#include <algorithm>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/Clock.h"
#include "core/DateText.h"
#include "core/LeftOutNote.h"
#include "core/LikeMatch.h"
#include "core/MainWindowLink.h"
#include "core/RunLauncher.h"
#include "core/SetFileAccess.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/Wait.h"
#include "core/clsdirsearch.h"
#include "core/modGeneral.h"
#include "engine/ChangedSince.h"
#include "engine/FileTimesAhead.h"
#include "engine/ListFile.h"
#include "engine/PackAhead.h"
#include "platform/LockFile.h"
#include "platform/Paths.h"

namespace engine
{
namespace
{

const QString kCrLf = QStringLiteral("\r\n");

// Log lines and status texts of the run.
constexpr char kLogRunning[] = "======================Running Backup======================";
constexpr char kLogName[] = "Name: ";
constexpr char kLogType[] = "Type: ";
constexpr char kLogCompression[] = "Compression: ";
constexpr char kLogEncryption[] = "Encryption: ";
constexpr char kLogDestinations[] = "Destinations: ";
constexpr char kLogGettingFiles[] = "Getting Files";
constexpr char kLogExclude[] = "Applying Exclude Filter";
constexpr char kLogIncremental[] = "Applying Incremental Filter: Last Run Time = ";
constexpr char kLogNeverRun[] =
    "This backup has not been run yet.  Backing up all files and ignoring incremental status.";
constexpr char kLogAdding[] = "Adding Incremental Backup File: ";
constexpr char kLogSkipping[] = "Skipping Incremental Backup File: ";
constexpr char kLogNothingChanged[] = "No files have changed since the last backup.  Aborting.";
constexpr char kLogOverallSuccess[] = "Overall Status: Success";
constexpr char kLogOverallFailure[] = "Overall Status: FAILURE";
constexpr char kLogCancelled[] = "=============BACKUP WAS CANCELLED (By error or user)=============";
constexpr char kLogFailureReason[] = "FAILURE REASON: ";
constexpr char kLogLeftOut[] = "Left out, could not be read: ";
constexpr char kLogLeftOutHeading[] = "This run left out entries it could not read:";
// Entries the window names; the rest are counted, and status.log names them all.
constexpr int kLeftOutShown = 100;

constexpr char kStatusOrganizing[] = "[Organizing files]";
constexpr char kStatusCreatingIndex[] = "[Creating Index File]";
constexpr char kStatusIncremental[] = "[Checking for Incremental Updates]";
constexpr char kStatusSuccessful[] = "Backup Successful";
constexpr char kStatusUnknownError[] = "Failed: Unknown Error.";
constexpr char kHeadlineFailed[] = "The backup could not be completed successfully.";

// Working folders hold a lock while their run goes on: a later start removes only those whose lock
// shows their run is gone. The name narrows the look only.
constexpr char kWorkFolderPrefix[] = "korvane-run-work-";
constexpr char kWorkLock[] = "run.lock";

constexpr char kNoWorkFolder[] = "(The working folder for the file lists could not be created)";
constexpr char kListNotWritten[] = "(A file list could not be written: ";
constexpr char kListNotRead[] = "(A file list could not be read: ";
constexpr char kLogListNotKept[] = "The set file is gone; its file list is not kept: ";

constexpr char kLogSetGone[] = "The set file is gone; this run's results are not recorded: ";
constexpr char kLogNotSaved[] = "E: The run's results could not be saved in the set file: ";
constexpr char kNotSaved[] = "(The results could not be saved in the set file: %1)";

constexpr char kSuccess[] = "Success";
constexpr char kPartialSuccess[] = "Partial Success";

constexpr char kFailurePrefix[] = "FAILURE ";
constexpr char kDestinationPrefix[] = "(Destination";

// The gathering moves the dot ticker every 50 files; the incremental filter every 51 lines.
constexpr int kGatherTickAbove = 49;
constexpr int kFilterTickAt = 50;

void log(const QString &text)
{
    modGeneral::LogEvent(text);
}

void log(const char *text)
{
    modGeneral::LogEvent(QString::fromUtf8(text));
}

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

QString kindText(qint16 type, const char *lan, const char *ftp, const char *email)
{
    switch (type) {
    case 1:
        return u(lan);
    case 2:
        return u(ftp);
    case 3:
        return u(email);
    default:
        return QString();
    }
}

qint16 destinationType(const core::BackupSetRecord &set, int n)
{
    if (n < 0 || n > core::kMaxDestinations) {
        return 0;
    }
    return set.Dest.at(static_cast<size_t>(n)).Type;
}

} // namespace

RunSet RunSet::fromShared()
{
    const core::SharedState &state = core::shared();
    return RunSet{state.CurrentProject, state.CurrentProjectText, state.CurrentProjectFile, state.LastRunText};
}

BackupRun::BackupRun(RunSet set, RunWindow *window, QObject *windowLifetime, RunDelivery *delivery)
    : m_set(std::move(set))
    , m_window(window)
    , m_windowLifetime(windowLifetime)
    , m_guarded(windowLifetime != nullptr)
    , m_delivery(delivery)
{}

BackupRun::~BackupRun() = default;

bool BackupRun::DirExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString BackupRun::durationText(qint64 seconds)
{
    if (seconds < 0) {
        seconds = 0;
    }
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString BackupRun::destinationFailureText(const core::BackupSetRecord &set, int n, bool cancelled)
{
    const qint16 type = destinationType(set, n);
    const QString kind = cancelled ? kindText(type, " LAN = CANCELLED)", " FTP = CANCELLED)", " EMAIL = CANCELLED)")
                                   : kindText(type, " LAN = FAILURE)", " FTP = FAILURE)", " EMAIL = FAILURE)");
    if (kind.isEmpty()) {
        return cancelled ? QStringLiteral("(CANCELLED)") : QString();
    }
    return u(kDestinationPrefix) + QString::number(n) + kind;
}

QString BackupRun::successPiece(const core::BackupSetRecord &set, int k)
{
    const QString kind =
        kindText(destinationType(set, k), " LAN = Success) ", " FTP = Success) ", " Email = Success) ");
    return kind.isEmpty() ? QString() : u(kDestinationPrefix) + QString::number(k) + kind;
}

RunWindow *BackupRun::window() const
{
    if (m_guarded && m_windowLifetime.isNull()) {
        return nullptr;
    }
    return m_window;
}

QString BackupRun::companionFile(const QString &extension) const
{
    return modGeneral::SetCompanionFile(m_set.setFile, m_set.project.ItemName, extension);
}

QString BackupRun::setName() const
{
    const QString name = QFileInfo(m_set.setFile).completeBaseName();
    return name.isEmpty() ? m_set.project.ItemName : name;
}

QString BackupRun::runListFile() const
{
    if (!m_runList.isEmpty()) {
        return m_runList;
    }
    return companionFile(m_set.project.BackupType == 1 ? QStringLiteral(".inctemp") : QStringLiteral(".lst"));
}

bool BackupRun::setExists() const
{
    return !m_set.setFile.isEmpty() && QFileInfo::exists(m_set.setFile);
}

QString BackupRun::workFolder() const
{
    return m_workDir && m_workDir->isValid() ? m_workDir->path() : QString();
}

packing::PackAhead *BackupRun::packAhead()
{
    if (!m_packAhead && project().Compression == 2 && !workFolder().isEmpty()) {
        // The files in the order every step reads them.
        QStringList files;
        listfile::RunListReader list(runListFile(), true);
        bool isFolder = false;
        QString path;
        while (list.next(isFolder, path)) {
            if (!isFolder) {
                files.append(path);
            }
        }
        m_packAhead = std::make_unique<packing::PackAhead>(std::move(files), workFolder());
    }
    return m_packAhead.get();
}

bool BackupRun::cancelTest() const
{
    return core::shared().CancelRequested;
}

void BackupRun::yield()
{
    ++m_yieldsAsked;
    m_events.yield();
}

void BackupRun::setStatus(const QString &text)
{
    if (RunWindow *w = window()) {
        w->setStatusText(text);
    }
}

void BackupRun::showFailure(const QString &text)
{
    m_failureShown = true;
    setStatus(text);
}

void BackupRun::showFailed(const QString &status)
{
    if (RunWindow *w = window()) {
        w->setHeadline(u(kHeadlineFailed));
        if (!m_failureShown) {
            w->setStatusText(status);
        }
        w->setStatusFailed();
    }
}

void BackupRun::tickDots()
{
    if (RunWindow *w = window()) {
        w->setStatusText(modGeneral::DotTicker(w->statusText()));
    }
}

bool BackupRun::recordInSetFile(const std::function<void(QString &text)> &apply)
{
    // Whoever reads the result in the set file finds the lines that led to it in the log.
    modGeneral::StatusLogSession::flush();
    apply(m_set.text);
    recordLeftOut(m_set.text);
    const QString &setFile = m_set.setFile;
    if (setFile.isEmpty() || !QFileInfo::exists(setFile)) {
        // A deleted set must not come back from a run that was under way.
        log(u(kLogSetGone) + setFile);
        return false;
    }
    // The run's own values go into the file as it is now: the editor or a pruning may have saved
    // it since the run was armed.
    const core::Result<QString> saved = core::changeSetFile(setFile, [this, &apply](QString &text) {
        apply(text);
        recordLeftOut(text);
        return core::Status();
    });
    if (saved) {
        return true;
    }
    const QString error = saved.error();
    log(u(kLogNotSaved) + setFile + QStringLiteral(" (") + error + QLatin1Char(')'));
    m_recordError = u(kNotSaved).arg(error);
    m_overallSuccess = false;
    return false;
}

QString BackupRun::destinationSuccessText() const
{
    return u(m_leftOut > 0 ? kPartialSuccess : kSuccess);
}

void BackupRun::addDestinationResult(int position, bool delivered, const QString &reason)
{
    m_results.append({position, delivered, delivered ? QString() : namedFailure(project(), position, reason, false)});
}

QString BackupRun::destinationResultsText() const
{
    QStringList pieces;
    for (const DestinationResult &result : m_results) {
        const QString piece = result.delivered ? successPiece(project(), result.position).trimmed() : result.reason;
        if (!piece.isEmpty()) {
            pieces << piece;
        }
    }
    return pieces.join(QLatin1Char(' '));
}

bool BackupRun::anyDestinationFailed() const
{
    return std::any_of(m_results.cbegin(), m_results.cend(), [](const DestinationResult &result) {
        return !result.delivered;
    });
}

QString BackupRun::namedFailure(const core::BackupSetRecord &set, int n, const QString &reason, bool cancelled)
{
    const QString own = destinationFailureText(set, n, cancelled);
    if (reason.isEmpty() || own.isEmpty()) {
        return reason.isEmpty() ? own : reason;
    }
    if (reason.startsWith(u(kDestinationPrefix) + QString::number(n) + QLatin1Char(' '))) {
        return reason;
    }
    return own.chopped(1) + QStringLiteral(", ") + reason + QLatin1Char(')');
}

bool BackupRun::includeListDue() const
{
    return m_set.project.BackupType == 1 && m_overallSuccess && !m_includeWritten;
}

bool BackupRun::writeIncludeList()
{
    if (m_includeWritten) {
        return true;
    }
    m_includeWritten = true;
    const QString inc = companionFile(QLatin1String(modGeneral::kIncludeListExtension));
    if (inc.isEmpty() || !setExists()) {
        return true;
    }
    QFile::remove(inc);
    listfile::Writer file(inc);
    if (m_leftOutNamed.isEmpty()) {
        file.write(m_includeText);
    } else {
        // The list names the files this run took; one it could not take must not count as taken.
        // One pass over the list, however many were left out.
        QString kept;
        kept.reserve(m_includeText.size());
        QString folder;
        const QStringView text(m_includeText);
        for (qsizetype begin = 0; begin < text.size();) {
            qsizetype end = text.indexOf(kCrLf, begin);
            if (end < 0) {
                end = text.size();
            }
            const QStringView line = text.sliced(begin, end - begin);
            begin = end + kCrLf.size();
            if (line.isEmpty()) {
                continue;
            }
            if (listfile::isFolderLine(line)) {
                folder = listfile::folderOf(line.toString());
            } else if (m_leftOutNamed.contains(listfile::resolve(line, folder))) {
                continue;
            }
            kept += line;
            kept += kCrLf;
            yield();
        }
        file.write(kept);
    }
    // Without its list the next incremental run would take every file again, or miss some.
    return listWritten(file) == Next::Continue;
}

QString BackupRun::workingList(int number) const
{
    return m_workDir->filePath(QStringLiteral("filestemp%1.lst").arg(number));
}

QStringList BackupRun::setFileEntries() const
{
    return modGeneral::CutSection(m_set.text, QStringLiteral("FILES")).split(kCrLf);
}

void BackupRun::RunBackup()
{
    // A line for each file the run looks at: the log stays open and takes them in batches.
    const modGeneral::StatusLogSession logSession;
    switch (runToDelivery()) {
    case Next::CancelPath:
        cancelPath();
        break;
    case Next::Continue:
    case Next::EndBlock:
        endBlock();
        break;
    }
    m_search.reset();
    m_packAhead.reset();
    m_workLock.reset();
    m_workDir.reset();
}

BackupRun::Next BackupRun::runToDelivery()
{
    start();
    if (!m_workDir->isValid()) {
        // Without its working lists the run would deliver nothing and call that a success.
        core::shared().FailureReason = u(kNoWorkFolder);
        return Next::CancelPath;
    }
    Next next = gather();
    logLeftOut();
    if (next != Next::Continue) {
        return next;
    }
    next = excludeFilter();
    if (next != Next::Continue) {
        return next;
    }
    if (m_set.project.BackupType == 1) {
        next = incrementalFilter();
        if (next != Next::Continue) {
            return next;
        }
    }
    next = writeListFile();
    if (next != Next::Continue) {
        return next;
    }
    if (m_delivery == nullptr) {
        // Stands in for packing's first cancel test: the incremental filter has none of its own.
        return cancelTest() ? Next::CancelPath : Next::EndBlock;
    }
    return m_delivery->deliver(*this) == RunDelivery::Outcome::CancelPath ? Next::CancelPath : Next::EndBlock;
}

namespace
{

// Removes the working folders of runs that ended without removing theirs (a crash, a kill, a
// power cut): only a folder whose lock shows that a run made it and that its process is gone. A
// folder whose lock a live run holds stays, and so does one without a lock, whatever its name and
// age (a user's own, or a run's in the moment before it locked it).
void removeLeftWorkFolders()
{
    const QDir temp(platform::tempFolder());
    const QString prefix = u(kWorkFolderPrefix);
    const QStringList names = temp.entryList({prefix + QLatin1Char('*')},
                                             QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString folder = temp.filePath(name);
        const QString lockPath = folder + QLatin1Char('/') + u(kWorkLock);
        // Only a lock whose process is gone counts as left, however old it is.
        if (platform::lockState(lockPath) != platform::LockState::Left) {
            continue;
        }
        QDir(folder).removeRecursively();
    }
}

} // namespace

void BackupRun::start()
{
    core::SharedState &state = core::shared();
    const core::BackupSetRecord &p = m_set.project;
    m_start = core::Clock::instance().now();
    state.IncludeListLoaded = false;

    log(kLogRunning);
    log(u(kLogName) + p.ItemName);
    log(u(kLogType) + QString::number(p.ItemType));
    log(u(kLogCompression) + QString::number(p.Compression));
    log(u(kLogEncryption) + QString::number(p.ProtectData));
    log(u(kLogDestinations) + QString::number(p.DestCount));

    m_errorMode = ErrorMode::Skip;
    m_overallSuccess = true;

    removeLeftWorkFolders();
    m_workDir = std::make_unique<QTemporaryDir>(platform::tempFolder() + QLatin1Char('/') + u(kWorkFolderPrefix)
                                                + QStringLiteral("XXXXXX"));
    if (m_workDir->isValid()) {
        // The folder is its owner's only; its lock is made so from the start, as its other files.
        m_workLock = std::make_unique<platform::LockFile>(m_workDir->filePath(u(kWorkLock)));
        m_workLock->lock();
    }
    if (RunWindow *w = window()) {
        w->enableClose();
    }
    StepSucceeded = false;
    state.FailureReason.clear();

    if (RunWindow *w = window()) {
        w->clearList();
    }
    yield();
    setStatus(u(kStatusOrganizing));
}

BackupRun::Next BackupRun::gather()
{
    core::BackupSetRecord &p = m_set.project;
    listfile::Writer list(workingList(2));
    log(kLogGettingFiles);

    for (const QString &entry : setFileEntries()) {
        if (entry.isEmpty()) {
            continue;
        }
        const QString path = entry.section(QLatin1Char('\t'), 0, 0);
        if (DirExists(path)) {
            if (p.Include.trimmed().isEmpty()) {
                p.Include = QStringLiteral("*.*;");
            }
            QString masks = p.Include;
            masks.replace(QLatin1Char(','), QLatin1Char('|')).replace(QLatin1Char(';'), QLatin1Char('|'));
            masks.remove(QLatin1Char(' '));

            if (!m_search) {
                m_search = std::make_unique<clsdirsearch>();
                QObject::connect(m_search.get(), &clsdirsearch::statusText, m_search.get(), [this](const QString &t) {
                    setStatus(t);
                });
            }
            m_search->findfiles(path, masks);
            for (const clsdirsearch::SkippedEntry &skipped : m_search->skippedEntries()) {
                leaveOut(skipped.path, skipped.reason);
                yield();
            }
            if (cancelTest()) {
                return Next::CancelPath;
            }
            setStatus(u(kStatusCreatingIndex));
            list.write(listfile::folderLine(path));

            const QStringList found = m_search->filesfound();
            QString line; // keeps its room from file to file
            for (const QString &file : found) {
                ++m_tick;
                listfile::relativeLine(file, path, line);
                list.write(line);
                if (cancelTest()) {
                    return Next::CancelPath;
                }
                yield();
                if (m_tick > kGatherTickAbove) {
                    tickDots();
                    m_tick = 0;
                }
            }
            yield();
        } else if (const QString reason = notRegularFile(path); !reason.isEmpty()) {
            leaveOut(path, reason);
        } else {
            list.write(listfile::fileLine(path));
            yield();
        }
        yield();
        if (cancelTest()) {
            return Next::CancelPath;
        }
    }
    // The search holds every path it found; the memory goes to what the filters build next.
    m_search.reset();
    list.close();
    return listWritten(list);
}

QString BackupRun::notRegularFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isFile()) {
        return QString();
    }
    // Opening a pipe or a device can block the run for ever.
    return QStringLiteral("not a regular file");
}

void BackupRun::leaveOut(const QString &path, const QString &reason)
{
    if (m_leftOutNamed.contains(path)) {
        return;
    }
    m_leftOutNamed.insert(path);
    ++m_leftOut;
    const QString entry = path + QStringLiteral(" (") + reason + QLatin1Char(')');
    m_leftOutEntries << entry;
    log(u(kLogLeftOut) + entry);
}

BackupRun::Next BackupRun::listRead(const listfile::Reader &list)
{
    if (!list.failed()) {
        return Next::Continue;
    }
    // The lines after a failed read are missing: going on would deliver less and call it a success.
    core::shared().FailureReason = u(kListNotRead) + list.error() + QLatin1Char(')');
    log(core::shared().FailureReason);
    return Next::CancelPath;
}

void BackupRun::addLeftOut(const QString &path, const QString &reason)
{
    // Taken out of the list when it is written (every path left out is): looking for it here, once
    // per file left out, made a run with many of them quadratic.
    leaveOut(path, reason);
}

BackupRun::Next BackupRun::listWritten(listfile::Writer &list)
{
    list.close();
    if (!list.failed()) {
        return Next::Continue;
    }
    // A list that lost lines would deliver less than the set names and still end as a success.
    core::shared().FailureReason = u(kListNotWritten) + list.error() + QLatin1Char(')');
    log(core::shared().FailureReason);
    return Next::CancelPath;
}

BackupRun::Next BackupRun::excludeFilter()
{
    const QString exclude = m_set.project.Exclude;
    if (!exclude.trimmed().isEmpty()) {
        log(kLogExclude);
        QStringList masks;
        for (const QString &mask : exclude.split(QLatin1Char(';'))) {
            masks << mask.trimmed();
        }
        const auto excluded = [&masks](const QString &line) {
            for (const QString &mask : std::as_const(masks)) {
                if (core::likeMatch(line, mask)) {
                    return true;
                }
            }
            return false;
        };

        listfile::Reader in(workingList(2));
        listfile::Writer out(workingList(1));
        // A folder line that a mask drops takes its file lines with it: they would otherwise be
        // read against the folder before it and name other files.
        bool droppingGroup = false;
        QString line;
        while (in.next(line)) {
            const qsizetype bar = line.indexOf(QLatin1Char('|'));
            if (bar >= 0) {
                line.truncate(bar);
            }
            if (!listfile::isBlank(line)) {
                if (listfile::isFolderLine(line)) {
                    droppingGroup = excluded(line);
                    if (!droppingGroup) {
                        out.write(line);
                    }
                } else if (!(droppingGroup
                             && line.startsWith(QLatin1String(listfile::kFolderMark), Qt::CaseInsensitive))
                           && !excluded(line)) {
                    out.write(line);
                }
            }
            if (cancelTest()) {
                return Next::CancelPath;
            }
        }
        if (const Next read = listRead(in); read != Next::Continue) {
            return read;
        }
        in.close();
        if (const Next written = listWritten(out); written != Next::Continue) {
            return written;
        }
        QFile::remove(workingList(2));
        listfile::Reader again(workingList(1));
        listfile::Writer list(workingList(2));
        while (again.next(line)) {
            if (!line.isEmpty() && line != QLatin1String(" ")) {
                list.write(line);
            }
        }
        if (const Next read = listRead(again); read != Next::Continue) {
            return read;
        }
        if (const Next written = listWritten(list); written != Next::Continue) {
            return written;
        }
    }
    if (cancelTest()) {
        return Next::CancelPath;
    }
    if (m_set.lastRunText.isEmpty()) {
        m_set.lastRunText = u(core::kNeverRunText);
    }
    return Next::Continue;
}

BackupRun::Next BackupRun::incrementalFilter()
{
    int included = 0;
    log(u(kLogIncremental) + m_set.lastRunText);
    const bool neverRun = m_set.lastRunText == QLatin1String(core::kNeverRunText);
    if (neverRun) {
        log(kLogNeverRun);
    }
    setStatus(u(kStatusIncremental));
    const std::optional<QDateTime> lastRun = core::datetext::parse(m_set.lastRunText);
    m_lastRunDate = lastRun.value_or(QDateTime());
    core::shared().LastRunDate = m_lastRunDate;

    const auto tick = [this] {
        if (m_tick < kFilterTickAt) {
            ++m_tick;
        } else {
            tickDots();
            m_tick = 0;
        }
    };

    // The whole list in memory (its file is written anew below): the lines one after the other in
    // one text, each ending where `ends` says, so a list of many files is not as many texts.
    QString elements;
    QList<qsizetype> ends;
    {
        listfile::Reader in(workingList(2));
        QString line;
        while (in.next(line)) {
            if (!line.isEmpty() && line != QLatin1String(" ")) {
                elements += line;
                ends << elements.size();
            }
            yield();
            tick();
        }
        if (const Next read = listRead(in); read != Next::Continue) {
            return read;
        }
    }

    const QString incTemp = companionFile(QStringLiteral(".inctemp"));
    const QString incFile = companionFile(QLatin1String(modGeneral::kIncludeListExtension));
    QFile::remove(workingList(2));
    if (!incTemp.isEmpty()) {
        QFile::remove(incTemp);
    }
    // A set deleted meanwhile gets no list beside it; the run reads its own copy.
    m_runList = setExists() && !incTemp.isEmpty() ? incTemp : workingList(3);
    listfile::Writer list(workingList(2));
    listfile::Writer chosenList(m_runList);
    m_includeText.clear();
    QString prefix;
    QString source;
    const auto ticker = [this] {
        tickDots();
    };
    const ChangedSince changedSince(lastRun);

    // The folder each line is read against (an index into `folders`), or kNoFile for a line that
    // names no file; the files' times are read ahead from these on worker threads.
    constexpr qsizetype kNoFile = -2;
    std::vector<QString> folders;
    std::vector<qsizetype> folderOfLine(static_cast<size_t>(ends.size()), kNoFile);
    {
        qsizetype begin = 0;
        qsizetype current = -1;
        for (qsizetype i = 0; i < ends.size(); ++i) {
            const QStringView element = QStringView(elements).sliced(begin, ends.at(i) - begin);
            begin = ends.at(i);
            if (listfile::isBlank(element)) {
                continue;
            }
            if (listfile::isFolderLine(element)) {
                folders.push_back(listfile::folderOf(element.toString()));
                current = static_cast<qsizetype>(folders.size()) - 1;
            } else {
                folderOfLine[static_cast<size_t>(i)] = current;
            }
        }
    }
    const QString noFolder;
    FileTimesAhead times(ends.size(), [&](qsizetype i, QString &path) {
        const qsizetype folder = folderOfLine[static_cast<size_t>(i)];
        if (folder == kNoFile) {
            return false;
        }
        const qsizetype begin = i == 0 ? 0 : ends.at(i - 1);
        path = listfile::resolve(QStringView(elements).sliced(begin, ends.at(i) - begin),
                                 folder >= 0 ? folders[static_cast<size_t>(folder)] : noFolder);
        return true;
    });
    const QString adding = u(kLogAdding);
    const QString skipping = u(kLogSkipping);

    // The include text holds every line once more, with the folder lines of the new grouping.
    m_includeText.reserve(elements.size() + ends.size() * kCrLf.size() * 2);
    QString logLine;
    QString relative;
    qsizetype begin = 0;
    for (qsizetype i = 0; i < ends.size(); ++i) {
        const qsizetype end = ends.at(i);
        const QStringView element = QStringView(elements).sliced(begin, end - begin);
        begin = end;
        if (listfile::isBlank(element)) {
            continue;
        }
        if (listfile::isFolderLine(element)) {
            source = listfile::folderOf(element.toString());
        } else {
            const QString fullPath = listfile::resolve(element, source);
            // Whole seconds on both sides, and a file of the very second the last run started
            // is taken again: that run may have read it before the change.
            const bool changed = changedSince(times.at(i));
            // The look-up trims its path: the run goes on with the file's real name.
            QString lookUp = fullPath;
            const bool known = modGeneral::IsInIncludeList(lookUp, ticker, incFile);
            const bool chosen = neverRun || changed || !known;
            // Texts made anew for each file keep their room from file to file.
            logLine.resize(0);
            logLine += chosen ? adding : skipping;
            logLine += fullPath;
            log(logLine);

            // The parent folder (modGeneral::ParentFolder), looked at in place: it is the same
            // for most files in a row.
            const qsizetype cut = fullPath.lastIndexOf(platform::pathSeparator());
            const QStringView parent = cut >= 0 ? QStringView(fullPath).left(cut) : QStringView();
            if (!parent.isEmpty() && parent != prefix) {
                prefix = parent.toString();
                const QString folder = listfile::folderLine(prefix);
                list.write(folder);
                chosenList.write(folder);
                m_includeText += folder + kCrLf;
            }
            if (parent.isEmpty()) {
                relative = fullPath;
            } else {
                listfile::relativeLine(fullPath, prefix, relative);
            }
            m_includeText += relative + kCrLf;
            list.write(relative);
            if (chosen) {
                chosenList.write(relative);
                ++included;
            }
        }
        tick();
        yield();
    }
    if (const Next written = listWritten(list); written != Next::Continue) {
        return written;
    }
    if (const Next written = listWritten(chosenList); written != Next::Continue) {
        return written;
    }
    if (included == 0) {
        log(kLogNothingChanged);
        return Next::EndBlock;
    }
    return Next::Continue;
}

BackupRun::Next BackupRun::writeListFile()
{
    const QString lst = companionFile(QStringLiteral(".lst"));
    if (lst.isEmpty() || !setExists()) {
        // A set deleted during its run must not get its list back; the run goes on with its own.
        log(u(kLogListNotKept) + lst);
        if (m_set.project.BackupType != 1) {
            m_runList = workingList(2);
        }
        return Next::Continue;
    }
    // The last run's list is replaced, never kept: it would name that run's files.
    QFile::remove(lst);
    listfile::Reader from(workingList(2));
    listfile::Writer to(lst);
    QString line;
    while (from.next(line)) {
        to.write(line);
    }
    if (const Next read = listRead(from); read != Next::Continue) {
        return read;
    }
    return listWritten(to);
}

void BackupRun::logLeftOut()
{
    if (m_leftOut > 0) {
        log(QStringLiteral("%1 entries could not be read and were left out").arg(m_leftOut));
    }
}

void BackupRun::recordLeftOut(QString &text) const
{
    const QString key = QLatin1String(core::leftout::kKey);
    const QString value = core::leftout::storedValue(m_leftOut, core::leftout::sorted(m_leftOutEntries));
    // Sets that never left anything out keep their files as they are.
    if (!value.isEmpty()
        || !modGeneral::GetValue(modGeneral::CutSection(text, QStringLiteral("STATS")), key).isEmpty()) {
        text = modGeneral::ReplaceValue(text, key, value);
    }
}

QString BackupRun::leftOutStatus() const
{
    QString note = core::leftout::note(m_leftOut, core::leftout::sorted(m_leftOutEntries), kLeftOutShown);
    return note.replace(QLatin1Char('\n'), kCrLf);
}

void BackupRun::endBlock()
{
    core::SharedState &state = core::shared();
    if (m_leftOut > 0 && !state.LogEnabled) {
        // The window and the set list name the first few; status.log names them all, whatever
        // the logging switch says.
        modGeneral::LogBlock(QStringList{u(kLogLeftOutHeading)} + core::leftout::sorted(m_leftOutEntries));
    }
    // A run without destinations to record (nothing changed, no delivery) writes its ".inc" here;
    // one that cannot be written is recorded as the failure it is, in the set and its row.
    if (includeListDue() && !writeIncludeList()) {
        m_overallSuccess = false;
        recordFailure(u(kFailurePrefix) + state.FailureReason,
                      durationText(m_start.secsTo(core::Clock::instance().now())));
    }
    if (m_overallSuccess) {
        QString status = u(kStatusSuccessful);
        if (m_leftOut > 0) {
            log(u(kLogOverallSuccess) + QStringLiteral(", %1 entries left out").arg(m_leftOut));
            status += QStringLiteral(", but ") + leftOutStatus();
        } else {
            log(kLogOverallSuccess);
        }
        setStatus(status + kCrLf + m_copyErrors);
    } else {
        log(kLogOverallFailure);
        QString reason = state.FailureReason;
        if (!m_recordError.isEmpty()) {
            reason += (reason.isEmpty() ? QString() : QStringLiteral(" ")) + m_recordError;
        }
        if (reason.isEmpty()) {
            reason = u(kStatusUnknownError);
        }
        if (m_leftOut > 0) {
            reason += kCrLf + leftOutStatus();
        }
        showFailed(reason);
    }
    m_errorMode = ErrorMode::Skip;
    core::mainWindowLink().LoadBackup(false, setName());
    if (m_delivery != nullptr) {
        m_delivery->release();
    }
    if (RunWindow *w = window()) {
        w->countdownStep();
    }
    if (RunWindow *w = window()) {
        w->enableClose();
    }
    state.RunFinished = true;
    yield();
    ending();
}

void BackupRun::recordFailure(QString status, const QString &duration)
{
    const core::BackupSetRecord &p = m_set.project;
    recordInSetFile([&](QString &text) {
        modGeneral::ReplaceProjectValues(p, text, status, duration, QString(), m_start, 0);
    });
    if (!m_recordError.isEmpty()) {
        status += QLatin1Char(' ') + m_recordError;
    }
    core::MainWindowLink &mainWindow = core::mainWindowLink();
    mainWindow.ShowRunFailure(p.ItemName, status);
    mainWindow.UpdateSetAfterRun(p, m_set.setFile, status, duration);
}

void BackupRun::cancelPath()
{
    core::SharedState &state = core::shared();
    const QString duration = durationText(m_start.secsTo(core::Clock::instance().now()));
    log(kLogCancelled);
    m_errorMode = ErrorMode::Skip;
    state.RunFinished = true;

    const core::BackupSetRecord &p = m_set.project;
    if (state.FailureReason.isEmpty()) {
        state.FailureReason = destinationFailureText(p, m_destination, state.CancelRequested);
    }
    // The destinations this run already went through, each as it ended.
    if (const QString earlier = destinationResultsText(); !earlier.isEmpty()) {
        state.FailureReason = earlier + QLatin1Char(' ') + state.FailureReason;
    }
    log(u(kLogFailureReason) + state.FailureReason);
    // The window stays open for its countdown: it must not go on saying "please wait" over the
    // last step's text while the run has failed.
    showFailed(state.FailureReason);

    recordFailure(u(kFailurePrefix) + state.FailureReason, duration);
    core::MainWindowLink &mainWindow = core::mainWindowLink();

    StepSucceeded = false;
    m_overallSuccess = false;
    mainWindow.LoadBackup(false, setName());
    state.FailureReason.clear();

    if (m_delivery != nullptr) {
        m_delivery->release();
    }
    if (RunWindow *w = window()) {
        w->countdownStep();
    }
    ending();
}

void BackupRun::ending()
{
    const QString incTemp = companionFile(QStringLiteral(".inctemp"));
    if (!incTemp.isEmpty()) {
        QFile::remove(incTemp);
    }
}

} // namespace engine
