#pragma once

#include <memory>

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include "core/BackupSetRecord.h"

namespace platform
{
class StepSync;
}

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
/// one that keeps changing is left out.
PackResult packFile(BackupRun &run,
                    const QString &source,
                    const FileTexts &texts,
                    QString &delivered,
                    int &errorNumber,
                    QString &error);

/// Removes what packFile made for a delivered file. Only files in the run's working folder are
/// ever deleted: a source delivered as it is stays.
void cleanUp(BackupRun &run, const QString &delivered);

/// The copies of one folder destination step. Each copy is written to a new file beside its
/// target (platform::NewFile), owner-only until it gets the permission bits and the modification
/// time of permissionsOf ("": the source), the user's file that a packed or encrypted source
/// stands for. A copy whose target is free takes its name at once; one that replaces an older
/// copy waits under a temporary name. finish() then puts every copy of the step on the disk in one
/// wait, renames the waiting copies over the older ones and puts their folders on the disk again,
/// so that a crash never leaves an older copy replaced by one that is not on the disk. Copies
/// still waiting when the step ends otherwise (a cancel, a failure) are removed; the older copies
/// stay.
class CopyStep final
{
public:
    explicit CopyStep(BackupRun &run);
    ~CopyStep();
    CopyStep(const CopyStep &) = delete;
    CopyStep &operator=(const CopyStep &) = delete;

    /// frmProcessing.MakeTargetFolder, making each folder once in this step.
    QString makeTargetFolder(QString &source, const QString &base);

    /// Copies source to target. Lets events through between chunks and stops (as a failure) when
    /// a cancel is asked for. Only a regular file is read, from one open file: a source replaced
    /// or deleted meanwhile is copied as it was when opened (and logged), one written to meanwhile
    /// is copied again (at most twice more). On failure errorNumber and error tell why.
    bool copy(const QString &source,
              const QString &target,
              int &errorNumber,
              QString &error,
              const QString &permissionsOf = QString());

    /// Bytes of this step's copies, less those that could not be put in place.
    qint64 bytes() const { return m_bytes; }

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
        QString temporary;
        QString target;
        QString source;
        qint64 bytes = 0;
    };
    End syncRound(QString &reason);
    void removeWaiting();

    BackupRun &m_run;
    std::shared_ptr<platform::StepSync> m_sync;
    QList<Waiting> m_waiting;
    QSet<QString> m_folders; ///< folders made (or found) in this step
    QString m_lastSource;    ///< the folder of the last source, as listed
    QString m_lastRest;      ///< that folder without its root
    QString m_lastBase;
    QString m_lastFolder; ///< its target folder
    QByteArray m_chunk;
    qint64 m_bytes = 0;
};

} // namespace packing
} // namespace engine
