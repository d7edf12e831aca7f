#pragma once

#include <memory>
#include <vector>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "core/BackupSetRecord.h"
#include "platform/NewFile.h"

namespace platform
{
class HeldFolder;
class StepSync;
} // namespace platform

namespace engine
{

class BackupRun;

/// What a run packs before and during delivery: the single archive of a run in the program's
/// "tmp" folder, per-file archives and ".bf" files in the run's private working folder, the
/// time-stamp folder name and the mirrored folder path below a target folder.
namespace packing
{

/// The run's single archive: "tmp" under the program folder, then the set's archive name with
/// every blank turned into "_". Separators in the name become "_" as well, so the archive always
/// stays in "tmp".
QString singleArchivePath(const core::BackupSetRecord &set);

/// The time-stamp folder name for `now`: the date (and with an accuracy of hour or minute the
/// time) in the set's pattern, a blank and the set's name. The pattern's date part comes before
/// its first "#", its time part after it. "" when the set uses no time stamps or its accuracy is
/// not 0 to 3.
QString timeStamp(const core::BackupSetRecord &set, const QDateTime &now);

/// The source file's folder mirrored below base, each level created (failures are ignored):
/// "/home/u/Data/a.txt" under "/b/stamp/" gives "/b/stamp/home/u/Data/", with a trailing
/// separator. A file directly below the root (or a drive) gives its own name and creates
/// nothing. `source` comes back without its root or drive. The path is made absolute and cleaned
/// first, so no part of it can climb out of base. Folders in `made` are taken as made already;
/// those made here are added to it.
QString MakeTargetFolder(QString &source, const QString &base, QSet<QString> *made = nullptr);

/// Status and log texts of one delivery kind's per-file packing.
struct FileTexts
{
    QString zipLog;               ///< followed by the source path
    QString encryptStatus;        ///< shown while encrypting
    bool statusNamesFile = false; ///< the status gets a line break and the path
    QString encryptLog;           ///< followed by the path being encrypted
    bool cancelBeforeZip = false; ///< a cancel test between adding the file and making the archive
};

/// The folder delivery's texts.
FileTexts folderTexts();

enum class PackResult
{
    Ready,     ///< `delivered` names the file to deliver
    Failed,    ///< the file cannot be delivered; `errorNumber` and `error` tell why
    LeftOut,   ///< the file is gone or could not be read as one version: it was logged as left
               ///< out (the destination records "Partial Success") and the step goes on
    Cancelled, ///< a cancel test fired: the step leaves for the cancel path
};

/// Logs a file that changed while it was packed or copied and went on all the same, whole.
void logChanged(const QString &path, const QString &what);

/// Creates the file empty and readable by its owner only, unless it is there: what is written
/// into it later (a temporary file beside it takes its permissions) is never readable by others,
/// not even for a moment.
void createOwnerOnly(const QString &path);

/// Prepares one listed file for delivery: with per-file compression a zip archive of it, then
/// with encryption a ".bf" file, both in the run's working folder, so nothing is ever written
/// beside the user's files. Without either the file itself is delivered. What is made holds one
/// version of the file: a file written to while it is packed or encrypted is done again, and
/// one that keeps changing is left out. What is made has a name of the run's own (deliveredName()
/// tells the one it takes at the destination).
PackResult packFile(BackupRun &run,
                    const QString &source,
                    const FileTexts &texts,
                    QString &delivered,
                    int &errorNumber,
                    QString &error);

/// The name a listed file is delivered under: its own name, with ".zip" for per-file compression
/// and ".bf" for encryption. packFile makes what it delivers under a short name of its own, so only
/// a destination that cannot take this name leaves the file out.
QString deliveredName(const core::BackupSetRecord &set, const QString &source);

/// Removes what packFile made for a delivered file. Only files in the run's working folder are
/// ever deleted: a source delivered as it is stays.
void cleanUp(BackupRun &run, const QString &delivered);

/// The copies of one folder destination step. Each copy is written to a new file for its target
/// (platform::NewFile), in the target's folder held open, owner-only until it gets the permission
/// bits and the modification time of permissionsOf ("": the source), the user's file that a packed
/// or encrypted source stands for. A copy whose target is free takes its name at once; one that
/// replaces an older copy waits under a temporary name. The waiting copies are put on the disk
/// together, renamed over the older ones, and their folders put on the disk again, so that a crash
/// never leaves an older copy replaced by one that is not on the disk. They do so in rounds: before
/// a copy would take the bytes of the round past a limit, or past the room the target's disk had
/// when the round began, the copies waiting so far are put in place, so a step never needs room
/// for more than one round beside the older copies (nor waiting copies in more than a few dozen
/// folders). finish() ends the last round. Copies still waiting when the step ends otherwise (a
/// cancel, a failure) are removed; the older copies stay.
///
/// Every folder below the destination folder is made or entered here from the held level above
/// it, never through a link: the step refuses a link (refusedFolder()) and copies nothing there,
/// and a folder swapped for a link once entered keeps the copies made in it. Before the first copy
/// into a folder the step did not make, the working folders that killed writers left there are
/// removed (platform::HeldFolder::removeLeftovers(): by their locks, never by a name).
class CopyStep final
{
public:
    /// root: the destination folder, the user's choice; the folders below it are the step's.
    CopyStep(BackupRun &run, const QString &root);
    ~CopyStep();
    CopyStep(const CopyStep &) = delete;
    CopyStep &operator=(const CopyStep &) = delete;

    /// frmProcessing.MakeTargetFolder, making each folder once in this step. "" when a folder on
    /// the way is a link (refusedFolder() names it): nothing may be copied for this source.
    QString makeTargetFolder(QString &source, const QString &base);
    /// Makes the folder and every level between the destination folder and it, refusing a link
    /// as makeTargetFolder does. False: refusedFolder() names the link.
    bool enterFolder(const QString &folder);
    /// The folder that was a link, "" when none was found.
    const QString &refusedFolder() const { return m_refused; }

    /// Copies source to target. Lets events through between chunks and stops (as a failure) when
    /// a cancel is asked for. Only a regular file is read, from one open file: a source replaced
    /// or deleted meanwhile is copied as it was when opened (and logged), one written to meanwhile
    /// is copied again (at most twice more). On failure errorNumber and error tell why; when a
    /// round could not be put on the disk, halted() is true and finish() tells why.
    bool copy(const QString &source,
              const QString &target,
              int &errorNumber,
              QString &error,
              const QString &permissionsOf = QString());

    /// Bytes of this step's copies, less those that could not be put in place.
    qint64 bytes() const { return m_bytes; }
    /// Whether a round of copies ended the step (a failed or silent disk, a cancel): nothing more
    /// can be copied, and finish() answers how it ended.
    bool halted() const { return m_halted; }

    /// Test seam: the bytes of one round (0: the step's own limit).
    static void setRoundBytesForTesting(qint64 bytes);

    /// A copy that could not be put over its older copy.
    struct NotPlaced
    {
        QString source;
        int errorNumber = 0;
        QString error;
    };
    enum class End
    {
        Done,      ///< every copy is on the disk; notPlaced lists those that could not be renamed
        Failed,    ///< the disk did not confirm the copies: reason says why, in the system's words
        Cancelled, ///< a cancel was asked for while the disk was awaited
    };
    /// Puts the step's copies on the disk, then the waiting ones in place. The disk is awaited on
    /// a thread of its own while events go on; a cancel ends the wait at once, and so does a disk
    /// that has not answered after half an hour.
    End finish(QList<NotPlaced> &notPlaced, QString &reason);

private:
    struct Waiting
    {
        platform::WaitingFile file;
        QString target;
        QString source;
        qint64 bytes = 0;
    };
    End syncRound(QString &reason);
    End placeWaiting(QString &reason);
    bool makeRoom(const platform::HeldFolder &held,
                  const QString &folder,
                  qint64 bytes,
                  int &errorNumber,
                  QString &error);
    void removeWaiting();

    BackupRun &m_run;
    QString m_root; ///< the destination folder, without a trailing separator
    std::shared_ptr<platform::StepSync> m_sync;
    std::vector<Waiting> m_waiting;
    QSet<const platform::HeldFolder *> m_waitingFolders; ///< the folders copies wait in
    QList<NotPlaced> m_notPlaced;
    std::shared_ptr<const platform::HeldFolder> m_rootHeld; ///< the destination folder
    /// The levels below it held last, and their names.
    std::vector<std::shared_ptr<const platform::HeldFolder>> m_chain;
    QStringList m_chainNames;
    QString m_heldPath;                                 ///< the folder entered last
    std::shared_ptr<const platform::HeldFolder> m_held; ///< it, held; null when it is no folder
    QString m_heldError;                                ///< why it is not held
    QSet<QString> m_madeFolders;                        ///< folders this step made: nothing left there
    QSet<QString> m_cleared;                            ///< folders whose leftovers the step removed
    QString m_refused;
    qint64 m_roundBytes = 0;  ///< bytes written in this round
    qint64 m_roundRoom = -1;  ///< room on the disk when the round began (-1: not known)
    bool m_roomAsked = false; ///< whether the disk was asked for it in this round
    bool m_halted = false;
    End m_haltedAs = End::Done;
    QString m_haltReason;
    QString m_lastSource; ///< the folder of the last source, as listed
    QString m_lastRest;   ///< that folder without its root
    QString m_lastBase;
    QString m_lastFolder; ///< its target folder
    QByteArray m_chunk;
    qint64 m_bytes = 0;
};

} // namespace packing
} // namespace engine
