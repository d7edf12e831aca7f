#include "engine/Packing.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "archive/clsZipFiles.h"
#include "archive/modHEX.h"
#include "archive/ziplib/ZipLibrary.h"
#include "core/DateText.h"
#include "core/SetStore.h"
#include "core/Wait.h"
#include "core/modGeneral.h"
#include "engine/BackupRun.h"
#include "engine/PackAhead.h"
#include "platform/HeldFolder.h"
#include "platform/NewFile.h"
#include "platform/Paths.h"
#include "platform/ReadOnlyFile.h"
#include "platform/StepSync.h"

namespace engine::packing
{
namespace
{

const QString kCrLf = QStringLiteral("\r\n");

constexpr char kZipExtension[] = ".zip";
constexpr char kCipherExtension[] = ".bf";

// Copies move in chunks of this size and let events through between them.
constexpr qint64 kCopyChunk = 1024 * 1024;
// A file written to while it is copied or encrypted is done again this many times at most.
constexpr int kAttempts = 3;

// How long the disk may take to confirm a step's copies, and how often the wait looks.
constexpr int kDiskAnswerMs = 30 * 60 * 1000;
constexpr int kDiskPollMs = 5;
constexpr char kDiskSilent[] = "the disk did not answer within 30 minutes";

constexpr char kLogChanged[] = "Changed while it was packed: ";
constexpr char kKeptChanging[] = "kept changing while it was read";
constexpr char kLinkRefused[] = " is a link: the copies would leave the destination folder";

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Whether the path lies in the run's working folder or a folder right below it (where packFile
// and the pack-ahead put what they make).
bool inWorkFolder(const BackupRun &run, const QString &path)
{
    const QString work = run.workFolder();
    if (work.isEmpty()) {
        return false;
    }
    const QString folder = QDir::cleanPath(QFileInfo(path).absolutePath());
    const QString cleanWork = QDir::cleanPath(work);
    return folder == cleanWork || QDir::cleanPath(QFileInfo(folder).absolutePath()) == cleanWork;
}

// A name of the run's own in its working folder for what packing makes: the file's own name with
// the packing's ending may be longer than any file system takes, and names the destination only.
QString madeName(const BackupRun &run, const QString &ending)
{
    static std::atomic<quint64> serial = 0;
    return run.workFolder() + platform::pathSeparator() + QStringLiteral("packed-%1").arg(++serial) + ending;
}

// Deletes a file packing made, and the folder of its own the pack-ahead made it in.
void removeMade(const BackupRun &run, const QString &path)
{
    if (path.isEmpty()) {
        return;
    }
    QFile::remove(path);
    const QString folder = QDir::cleanPath(QFileInfo(path).absolutePath());
    if (folder != QDir::cleanPath(run.workFolder())) {
        QDir().rmdir(folder);
    }
}

// The path without its root: a drive ("C:"), the leading separators of a network path or "/".
QString withoutRoot(const QString &path)
{
    QString rest = path;
    if (rest.size() >= 2 && rest.at(1) == QLatin1Char(':') && rest.at(0).isLetter()) {
        rest.remove(0, 2);
    }
    // A cleaned absolute path keeps ".." only right after its root, where it means the root.
    QStringList parts = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral(".."));
    parts.removeAll(QStringLiteral("."));
    return parts.join(QLatin1Char('/'));
}

} // namespace

QString singleArchivePath(const core::BackupSetRecord &set)
{
    return modGeneral::TmpFolder() + platform::pathSeparator() + modGeneral::ArchiveFileName(set.ZIPName);
}

namespace
{

QString stampText(const core::BackupSetRecord &set, const QDateTime &now)
{
    if (set.UseTimeStamp == 0) {
        return QString();
    }
    switch (set.Accurancy) {
    case 0:
    case 1:
        return core::datetext::formatPattern(set.TimeStampFormat, now) + QLatin1Char(' ') + set.ItemName;
    case 2:
    case 3: {
        // A pattern without "#" (never made by the editor) is taken as a date pattern alone.
        const qsizetype hash = set.TimeStampFormat.indexOf(QLatin1Char('#'));
        const QString datePart = hash < 0 ? set.TimeStampFormat : set.TimeStampFormat.left(hash);
        const QString timePart = hash < 0 ? QString() : set.TimeStampFormat.mid(hash + 1);
        return core::datetext::formatPattern(datePart, now) + core::datetext::formatPattern(timePart, now)
               + QLatin1Char(' ') + set.ItemName;
    }
    default:
        return QString();
    }
}

// The stamp is one folder below the destination: separators from a pattern (or a name) edited by
// hand stay in the folder's name instead of leading elsewhere.
QString oneFolder(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QLatin1Char('\\'), QLatin1Char('-'));
    return name;
}

} // namespace

QString timeStamp(const core::BackupSetRecord &set, const QDateTime &now)
{
    return oneFolder(stampText(set, now));
}

namespace
{

// The target folder of source below base (with a trailing separator) and the folders from base
// down to it, source cut to its path without the root; a file right below the root gives its own
// name and no folders.
QString mirroredFolder(QString &source, const QString &base, QStringList &levels)
{
    const QString absolute = QDir::cleanPath(QDir::fromNativeSeparators(QFileInfo(source).absoluteFilePath()));
    source = QDir::toNativeSeparators(withoutRoot(absolute));
    const QString rest = withoutRoot(absolute);
    if (!rest.contains(QLatin1Char('/'))) {
        return source;
    }
    const QChar sep = platform::pathSeparator();
    QStringList parts = rest.split(QLatin1Char('/'));
    parts.removeLast();
    QString result = base;
    if (!result.endsWith(sep)) {
        result += sep;
    }
    levels << result;
    for (const QString &part : std::as_const(parts)) {
        result += part + sep;
        levels << result;
    }
    return result;
}

} // namespace

QString MakeTargetFolder(QString &source, const QString &base, QSet<QString> *made)
{
    QStringList levels;
    const QString result = mirroredFolder(source, base, levels);
    if (levels.isEmpty()) {
        return result;
    }
    // Files of one folder follow each other in a run's list: the levels are made for the first.
    if (made != nullptr && made->contains(result)) {
        return result;
    }
    for (const QString &folder : std::as_const(levels)) {
        if (made == nullptr) {
            modGeneral::MakeDirQuiet(folder);
        } else if (!made->contains(folder)) {
            modGeneral::MakeDirQuiet(folder);
            made->insert(folder);
        }
    }
    return result;
}

FileTexts folderTexts()
{
    FileTexts texts;
    texts.zipLog = QStringLiteral("Zipping ");
    texts.encryptStatus = QStringLiteral("[Encrypting Files]");
    texts.statusNamesFile = true;
    // Spelt this way in status.log; log readers match on it.
    texts.encryptLog = QStringLiteral("Encryting ");
    return texts;
}

void logChanged(const QString &path, const QString &what)
{
    modGeneral::LogEvent(u(kLogChanged) + path + QStringLiteral(" (") + what + QLatin1Char(')'));
}

void createOwnerOnly(const QString &path)
{
    QFile file(path);
    if (!file.exists()) {
        file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner);
    }
}

namespace
{

// Encrypts the source into target so that the result is one version of it: a source written to
// meanwhile is encrypted again; one replaced or deleted meanwhile was read whole from the file
// the cipher opened. LeftOut when it kept changing or is gone.
PackResult encryptWhole(BackupRun &run, const QString &source, const QString &target, core::Status &done)
{
    for (int attempt = 1;; ++attempt) {
        const platform::FileState before = platform::fileState(source);
        createOwnerOnly(target);
        done = modHEX::BlowfishEncryptFile(source, target, run.project().BFPassword, {}, [&run] {
            return run.cancelTest();
        });
        const platform::FileState after = platform::fileState(source);
        if (!after.exists) {
            if (!done) {
                run.addLeftOut(source, QStringLiteral("deleted before it was read"));
                return PackResult::LeftOut;
            }
            logChanged(source, QStringLiteral("deleted while it was encrypted; the version read is kept"));
            return PackResult::Ready;
        }
        if (!before.sameFile(after)) {
            // The cipher read one of the two files, whole, from the one it opened.
            logChanged(source, QStringLiteral("replaced while it was encrypted; one version is kept whole"));
            return PackResult::Ready;
        }
        if (after.sameVersion(before)) {
            if (attempt > 1) {
                logChanged(source, QStringLiteral("changed while it was encrypted; encrypted again as it is now"));
            }
            return PackResult::Ready;
        }
        if (attempt == kAttempts) {
            QFile::remove(target);
            run.addLeftOut(source, u(kKeptChanging));
            return PackResult::LeftOut;
        }
    }
}

} // namespace

PackResult packFile(BackupRun &run,
                    const QString &source,
                    const FileTexts &texts,
                    QString &delivered,
                    int &errorNumber,
                    QString &error)
{
    const core::BackupSetRecord &p = run.project();
    QString current = source;
    if (p.Compression == 2) {
        modGeneral::LogEvent(texts.zipLog + source);
        if (texts.cancelBeforeZip && run.cancelTest()) {
            return PackResult::Cancelled;
        }
        std::optional<PackAhead::Made> made;
        if (PackAhead *ahead = run.packAhead()) {
            made = ahead->take(source, [&run] {
                return run.cancelTest();
            });
        }
        if (!made) {
            made.emplace();
            made->archive = madeName(run, u(kZipExtension));
            clsZipFiles zip;
            zip.setZipFileName(made->archive);
            zip.setUpdatingZip(false);
            zip.AddFile(source);
            made->result = zip.MakeZipFile();
            made->message = zip.GetLastMessage();
            made->leftOut = zip.LeftOut();
            made->changed = zip.Changed();
        }
        for (const auto &[path, what] : made->changed) {
            logChanged(path, what);
        }
        if (made->result == ziplib::ZE_ABORT && run.cancelTest()) {
            removeMade(run, made->archive);
            return PackResult::Cancelled;
        }
        if (!made->leftOut.isEmpty() && (made->result == ziplib::ZE_OPEN || made->result == ziplib::ZE_NONE)) {
            // Gone, unreadable or never one version: left out as a file the list could not read.
            removeMade(run, made->archive);
            for (const auto &[path, reason] : made->leftOut) {
                run.addLeftOut(path, reason);
            }
            return PackResult::LeftOut;
        }
        if (made->result != 0 || !QFileInfo::exists(made->archive)) {
            removeMade(run, made->archive);
            errorNumber = made->result;
            error = made->message.trimmed();
            return PackResult::Failed;
        }
        current = made->archive;
    }
    if (p.Compression != 2 && !QFileInfo::exists(source)) {
        run.addLeftOut(source, QStringLiteral("deleted before it was read"));
        return PackResult::LeftOut;
    }
    if (run.cancelTest()) {
        cleanUp(run, current);
        return PackResult::Cancelled;
    }
    if (p.ProtectData == 1) {
        run.setStatus(texts.statusNamesFile ? texts.encryptStatus + kCrLf + current : texts.encryptStatus);
        run.yield();
        modGeneral::LogEvent(texts.encryptLog + current);
        const QString encrypted = madeName(run, u(kCipherExtension));
        core::Status done;
        if (current == source) {
            if (encryptWhole(run, source, encrypted, done) == PackResult::LeftOut) {
                return PackResult::LeftOut;
            }
        } else {
            createOwnerOnly(encrypted);
            done = modHEX::BlowfishEncryptFile(current, encrypted, p.BFPassword, {}, [&run] {
                return run.cancelTest();
            });
        }
        cleanUp(run, current);
        if (!done && run.cancelTest()) {
            QFile::remove(encrypted);
            return PackResult::Cancelled;
        }
        if (!done || !QFileInfo::exists(encrypted)) {
            QFile::remove(encrypted);
            errorNumber = modHEX::kBlowfishErrorNumber;
            // The cipher passes over a missing source without a failure of its own.
            error = done ? QStringLiteral("The file to encrypt was not found") : done.error();
            return PackResult::Failed;
        }
        current = encrypted;
    }
    if (run.cancelTest()) {
        cleanUp(run, current);
        return PackResult::Cancelled;
    }
    delivered = current;
    return PackResult::Ready;
}

QString deliveredName(const core::BackupSetRecord &set, const QString &source)
{
    return modGeneral::Basename(source) + (set.Compression == 2 ? u(kZipExtension) : QString())
           + (set.ProtectData == 1 ? u(kCipherExtension) : QString());
}

void cleanUp(BackupRun &run, const QString &delivered)
{
    if (inWorkFolder(run, delivered)) {
        removeMade(run, delivered);
    }
}

namespace
{

// Bytes of one round of replacements: what a crash can leave beside the older copies, and what the
// step needs beside them.
constexpr qint64 kRoundBytes = 64 * 1024 * 1024;
std::atomic<qint64> g_roundBytesForTesting = 0;

// What a copy of this size takes on a disk: whole blocks of the usual 4 KiB.
qint64 footprint(qint64 size)
{
    constexpr qint64 kBlock = 4096;
    return (size + kBlock - 1) / kBlock * kBlock;
}

// Folders whose copies wait in one round at most: each holds a few handles until it ends.
constexpr int kRoundFolders = 64;

} // namespace

void CopyStep::setRoundBytesForTesting(qint64 bytes)
{
    g_roundBytesForTesting = bytes;
}

CopyStep::CopyStep(BackupRun &run, const QString &root)
    : m_run(run)
    , m_root(QDir::cleanPath(root))
    , m_sync(std::make_shared<platform::StepSync>())
{}

CopyStep::~CopyStep()
{
    removeWaiting();
}

QString CopyStep::makeTargetFolder(QString &source, const QString &base)
{
    // Files of one folder follow each other in a run's list: their folder is worked out once.
    const qsizetype cut = source.lastIndexOf(QLatin1Char('/'));
    const QStringView name = QStringView(source).mid(cut + 1);
    const bool plainName = !name.isEmpty() && name != u"." && name != u"..";
    if (cut > 0 && plainName && base == m_lastBase && QStringView(source).left(cut) == m_lastSource
        && !m_lastRest.isEmpty()) {
        source = m_lastRest + QDir::toNativeSeparators(source.mid(cut));
        return m_lastFolder;
    }
    QString rest = source;
    QStringList levels;
    const QString folder = mirroredFolder(rest, base, levels);
    // A file right below the root goes to base itself.
    if (!enterFolder(folder == rest ? base : folder)) {
        m_lastBase.clear();
        source = rest;
        return QString();
    }
    const qsizetype restCut = rest.lastIndexOf(platform::pathSeparator());
    // A file right below the root has no folder of its own to remember.
    m_lastRest = cut > 0 && restCut > 0 && folder != rest ? rest.left(restCut) : QString();
    m_lastSource = source.left(cut);
    m_lastBase = base;
    m_lastFolder = folder;
    source = rest;
    return folder;
}

bool CopyStep::enterFolder(const QString &folder)
{
    // Cleaned paths, as m_root is: "/" on every system.
    const QChar sep = QLatin1Char('/');
    const QString path = QDir::cleanPath(folder);
    if (path == m_heldPath && m_held) {
        return true;
    }
    m_heldPath = path;
    m_held.reset();
    const QString root = m_root.endsWith(sep) ? m_root : m_root + sep;
    QString why;
    if (m_root.isEmpty() || !path.startsWith(root)) {
        // The destination folder itself (or a place the step never makes): the user's choice, a
        // link there followed.
        m_held = path == m_root && m_rootHeld ? m_rootHeld : platform::HeldFolder::open(path, why);
        if (path == m_root && !m_rootHeld) {
            m_rootHeld = m_held;
        }
        m_chain.clear();
        m_chainNames.clear();
        m_heldError = why;
        return true;
    }
    if (!m_rootHeld) {
        m_rootHeld = platform::HeldFolder::open(m_root, why);
        if (!m_rootHeld) {
            m_heldError = why;
            return true;
        }
    }
    // Each level is entered from the one above it, held: the levels shared with the folder entered
    // before are held already.
    const QStringList parts = path.mid(root.size()).split(sep, Qt::SkipEmptyParts);
    qsizetype kept = 0;
    while (kept < parts.size() && kept < m_chainNames.size() && parts.at(kept) == m_chainNames.at(kept)) {
        ++kept;
    }
    m_chain.resize(static_cast<std::size_t>(kept));
    m_chainNames = m_chainNames.mid(0, kept);
    QString level = root.chopped(1);
    for (qsizetype n = 0; n < kept; ++n) {
        level += sep + parts.at(n);
    }
    for (qsizetype n = kept; n < parts.size(); ++n) {
        level += sep + parts.at(n);
        const std::shared_ptr<const platform::HeldFolder> &above = m_chain.empty() ? m_rootHeld : m_chain.back();
        platform::HeldFolder::Entered entered = platform::HeldFolder::Entered::Held;
        bool made = false;
        std::shared_ptr<const platform::HeldFolder> below = above->enter(parts.at(n), entered, &made);
        // A link found on the way would take the copies wherever it points: never followed. One
        // that is no folder at all makes the copies into it fail, each named.
        if (entered == platform::HeldFolder::Entered::Link) {
            m_refused = level;
            m_heldPath.clear();
            return false;
        }
        if (!below) {
            m_heldError = level + QStringLiteral(" is no folder and cannot be made one");
            return true;
        }
        if (made) {
            m_madeFolders.insert(level);
        }
        m_chain.push_back(std::move(below));
        m_chainNames << parts.at(n);
    }
    m_held = m_chain.empty() ? m_rootHeld : m_chain.back();
    return true;
}

bool CopyStep::copy(const QString &source,
                    const QString &target,
                    int &errorNumber,
                    QString &error,
                    const QString &permissionsOf)
{
    const platform::FileState standsFor =
        permissionsOf.isEmpty() ? platform::FileState{} : platform::fileState(permissionsOf);
    if (m_chunk.isEmpty()) {
        m_chunk.resize(kCopyChunk);
    }
    if (m_halted) {
        errorNumber = QFileDevice::WriteError;
        error = m_haltReason;
        return false;
    }
    const qsizetype cut = target.lastIndexOf(platform::pathSeparator());
    const QString folder = cut > 0 ? target.left(cut) : target.left(1);
    const QString name = target.mid(cut + 1);
    if (!enterFolder(folder)) {
        errorNumber = QFileDevice::OpenError;
        error = m_refused + u(kLinkRefused);
        return false;
    }
    if (!m_held) {
        errorNumber = QFileDevice::OpenError;
        error = m_heldError;
        return false;
    }
    const std::shared_ptr<const platform::HeldFolder> held = m_held;
    if (!m_madeFolders.contains(m_heldPath) && !m_cleared.contains(m_heldPath)) {
        // What killed steps left in a folder they wrote into goes before the first copy: its room
        // may be needed, and nothing else would ever remove it. Only the working folders whose
        // locks show they are the program's own and nobody's any more.
        m_cleared.insert(m_heldPath);
        held->removeLeftovers();
    }
    m_sync->watch(folder);
    for (int attempt = 1;; ++attempt) {
        // Only a regular file is opened: opening a pipe or a device can block the run for ever.
        platform::ReadOnlyFile in;
        if (!in.open(source)) {
            errorNumber = QFileDevice::OpenError;
            error = in.error();
            return false;
        }
        const platform::FileState &opened = in.opened();
        if (attempt == 1 && !makeRoom(*held, folder, footprint(opened.size), errorNumber, error)) {
            return false;
        }
        platform::NewFile out;
        if (!out.create(held, name)) {
            errorNumber = QFileDevice::OpenError;
            error = out.error();
            return false;
        }
        // What a packed file stands for gives the bits and the time; the packed file itself when
        // that is gone.
        const platform::FileState &user = standsFor.exists ? standsFor : opened;
        // Set before any byte is written, so a private file is never readable by others on the way.
        if (!out.setPermissions(user.permissions)) {
            errorNumber = QFileDevice::PermissionsError;
            error = out.error();
            return false;
        }
        // The file as it was opened: its size then, read from the one open file.
        const qint64 size = opened.size;
        qint64 copied = 0;
        while (copied < size) {
            const std::int64_t got = in.readAt(copied, m_chunk.data(), std::min(kCopyChunk, size - copied));
            if (got < 0) {
                errorNumber = QFileDevice::ReadError;
                error = in.error();
                return false;
            }
            if (got == 0) {
                break;
            }
            // A full disk first only cuts a write short; the write after it says why.
            if (!out.write(m_chunk.constData(), got)) {
                errorNumber = QFileDevice::WriteError;
                error = out.error();
                return false;
            }
            copied += got;
            if (copied < size) {
                m_run.yield();
            }
            if (m_run.cancelTest()) {
                errorNumber = QFileDevice::AbortError;
                error = QStringLiteral("Cancelled");
                return false;
            }
        }
        if (copied != size || !in.state().sameVersion(opened)) {
            // Written to while it was read: the copy may hold parts of two versions.
            if (attempt == kAttempts) {
                errorNumber = QFileDevice::ReadError;
                error = u(kKeptChanging);
                return false;
            }
            continue;
        }
        const platform::FileState now = platform::fileState(source);
        if (!now.exists) {
            logChanged(source, QStringLiteral("deleted while it was copied; the version opened is kept"));
        } else if (!now.sameFile(opened)) {
            logChanged(source, QStringLiteral("replaced while it was copied; the version opened is kept"));
        } else if (attempt > 1) {
            logChanged(source, QStringLiteral("changed while it was copied; copied again as it is now"));
        }
        // Set on the written file itself, so a read-only copy gets it too; the time of the version
        // copied.
        if (!out.setModified(user.modifiedNs)) {
            errorNumber = QFileDevice::WriteError;
            error = out.error();
            return false;
        }
        switch (out.place()) {
        case platform::NewFile::Placed::Failed:
            errorNumber = QFileDevice::RenameError;
            error = out.error();
            return false;
        case platform::NewFile::Placed::AtTarget:
            m_sync->add(target);
            break;
        case platform::NewFile::Placed::Waiting: {
            // The older copy stays until this one is on the disk.
            platform::WaitingFile waiting = out.takeWaiting();
            m_sync->add(waiting.path());
            m_waitingFolders.insert(waiting.folder().get());
            m_waiting.push_back({std::move(waiting), target, source, copied});
            break;
        }
        }
        m_bytes += copied;
        return true;
    }
}

bool CopyStep::makeRoom(const platform::HeldFolder &held,
                        const QString &folder,
                        qint64 bytes,
                        int &errorNumber,
                        QString &error)
{
    const qint64 limit = g_roundBytesForTesting > 0 ? g_roundBytesForTesting.load() : kRoundBytes;
    const bool newFolder = !m_waitingFolders.contains(&held);
    if (!m_waiting.empty()
        && (m_roundBytes + bytes > limit || (m_roundRoom >= 0 && m_roundBytes + bytes > m_roundRoom)
            || (newFolder && m_waitingFolders.size() >= kRoundFolders))) {
        QString reason;
        const End end = placeWaiting(reason);
        if (end != End::Done) {
            m_halted = true;
            m_haltedAs = end;
            m_haltReason = end == End::Cancelled ? QStringLiteral("Cancelled") : reason;
            errorNumber = end == End::Cancelled ? QFileDevice::AbortError : QFileDevice::WriteError;
            error = m_haltReason;
            return false;
        }
    }
    if (!m_roomAsked) {
        // Once a round: asking the disk costs more than copying a small file.
        m_roomAsked = true;
        m_roundRoom = platform::freeSpace(folder);
    }
    m_roundBytes += bytes;
    return true;
}

CopyStep::End CopyStep::placeWaiting(QString &reason)
{
    const End end = syncRound(reason);
    if (end != End::Done) {
        removeWaiting();
        return end;
    }
    // In the order they were made.
    std::vector<Waiting> waiting = std::exchange(m_waiting, {});
    m_waitingFolders.clear();
    for (Waiting &copy : waiting) {
        QString why;
        if (copy.file.replace(why)) {
            m_sync->add(copy.target);
        } else {
            m_bytes -= copy.bytes;
            m_notPlaced.append({copy.source, QFileDevice::RenameError, why});
        }
    }
    // The older copies are gone: the next round has their room. The renames reach the disk with
    // the next round's copies.
    m_roundBytes = 0;
    m_roundRoom = -1;
    m_roomAsked = false;
    return End::Done;
}

CopyStep::End CopyStep::finish(QList<NotPlaced> &notPlaced, QString &reason)
{
    const auto ended = [&](End end) {
        notPlaced.append(std::exchange(m_notPlaced, {}));
        // Nothing waits any more: the folders are let go, and with them their working folders.
        removeWaiting();
        m_chain.clear();
        m_chainNames.clear();
        m_held.reset();
        m_heldPath.clear();
        m_rootHeld.reset();
        return end;
    };
    if (m_halted) {
        reason = m_haltReason;
        return ended(m_haltedAs);
    }
    if (m_sync->pending() == 0) {
        return ended(End::Done);
    }
    const End end = placeWaiting(reason);
    if (end != End::Done) {
        return ended(end);
    }
    // The renames themselves.
    return ended(m_sync->pending() == 0 ? End::Done : syncRound(reason));
}

CopyStep::End CopyStep::syncRound(QString &reason)
{
    struct Round
    {
        std::atomic<bool> done = false;
        bool synced = false;
        QString error;
    };
    const auto round = std::make_shared<Round>();
    const auto work = [sync = m_sync, round] {
        round->synced = sync->sync();
        round->error = sync->error();
        round->done.store(true, std::memory_order_release);
    };
    try {
        std::thread(work).detach();
    } catch (const std::system_error &) {
        // No thread to be had: the window waits, the copies still reach the disk first.
        work();
    }
    const core::WaitResult waited = core::waitUntil(
        [&round] {
            return round->done.load(std::memory_order_acquire);
        },
        kDiskAnswerMs,
        [this] {
            return m_run.cancelTest();
        },
        kDiskPollMs);
    if (waited != core::WaitResult::Done) {
        // The thread ends on its own with the sync it holds; this step goes on with a new one.
        m_sync = std::make_shared<platform::StepSync>();
        if (waited == core::WaitResult::Cancelled) {
            return End::Cancelled;
        }
        reason = u(kDiskSilent);
        return End::Failed;
    }
    if (!round->synced) {
        reason = round->error;
        return End::Failed;
    }
    return End::Done;
}

void CopyStep::removeWaiting()
{
    // Each waiting file is removed as it ends.
    m_waiting.clear();
    m_waitingFolders.clear();
}

} // namespace engine::packing
