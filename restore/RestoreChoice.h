#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core/BackupSetRecord.h"
#include "core/Result.h"
#include "restore/RestoreJob.h"

namespace restore
{

/// One row of the version window: what it shows and the job it hands on.
struct VersionRow
{
    bool readable = false; ///< false: the line could not be read; the row shows so and hands on nothing
    QString type;          ///< "LAN/Local Folder" or "FTP"
    QString date;
    QString details; ///< the folder, or the FTP host
    QString compression;
    QString encryption;
    RestoreJob job;
};

/// The rows of a set's versions section (the text between "<VERSIONS>" and the last
/// "</VERSIONS>"), newest first as stored. Blank lines and lines of other kinds give no row; a
/// "LAN" or "FTP" line that cannot be read gives a row marked unreadable.
QList<VersionRow> versionRows(const QString &versionsSection, const core::BackupSetRecord &set, const QString &setFile);

/// The paths of a run list: "DIR=" lines set the folder of the "[DIR]" lines after them; other
/// lines are full paths; empty lines and lines of one blank give nothing. Names are unescaped
/// as the run wrote them. A list that cannot be read is a failure.
core::Result<QStringList> readRunList(const QString &listFile);

/// Writes the choice file whole (a temporary file renamed over the old one): one path per line,
/// escaped like every list line, each followed by CR LF.
core::Status writeChoiceFile(const QString &path, const QStringList &paths);

/// The extractor's proposed target folder: the archive path with a trailing ".zip" (any letter
/// case) removed; the path with "_files" appended when it has no such ending.
QString extractTarget(const QString &zipPath);

/// The decryptor's output: the path without its ".bf" ending (any letter case); a failure when
/// the name has no such ending.
core::Result<QString> decryptTarget(const QString &bfPath);

} // namespace restore
