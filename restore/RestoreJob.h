#pragma once

#include <QString>

#include "core/BackupSetRecord.h"
#include "core/Result.h"

namespace restore
{

/// Where a version lies.
enum class SourceKind
{
    Folder = 1, ///< a local or network folder
    Ftp = 2,    ///< an FTP server
};

/// The FTP server of a version, as the version recorded it.
struct FtpLogin
{
    QString host;
    int port = 21;
    QString user;
    QString password; ///< plain text, used exactly as it is
    QString folder;   ///< the version's remote folder
    bool passive = true;
};

/// Everything one restore needs: the version being restored (its source, codes and archive name)
/// and the user's choice (the new root and the choice file). Taken whole when the restore starts,
/// so nothing the main window selects meanwhile changes it.
struct RestoreJob
{
    QString setName;
    QString setFile; ///< the file of the set whose version this is
    SourceKind source = SourceKind::Folder;
    QString backupFolder;   ///< folder source: the folder that holds the version
    FtpLogin ftp;           ///< FTP source
    qint16 compression = 0; ///< 0 none, 1 one archive for the run, 2 one archive per file
    bool encrypted = false;
    QString bfPassword;
    /// The file name the run stored its single archive under (without ".bf").
    QString archiveName;
    QString newRoot;    ///< "" for the previous location
    QString choiceFile; ///< the list of paths to restore
};

/// The name a backup run stores its single archive under: the set's archive name with blanks and
/// separators turned into "_".
QString storedArchiveName(const QString &zipName);

/// The choice file of the set whose file is setFile: beside it, the set file's name with
/// ".restore" in place of ".sbd". No set's run list (".lst") or other companion ends that way, so
/// a set named "XRESTORE" keeps its run list to itself.
QString choiceFilePath(const QString &setFile);

/// Reads a version line of the set into a job (choiceFile and newRoot left empty). The passive
/// mode of an FTP version comes from the set's destination on the same host, port, user and
/// folder prefix, passive when none matches. Fails for a line that is neither "LAN" nor "FTP", has
/// too few fields, or (FTP) a port that is not a number from 1 to 65535.
core::Result<RestoreJob> jobFromVersionLine(const QString &versionLine,
                                            const core::BackupSetRecord &set,
                                            const QString &setFile);

} // namespace restore
