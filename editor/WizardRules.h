#pragma once

#include <QString>
#include <QStringList>

#include "core/BackupSetRecord.h"

/// The new-set wizard's rules as plain functions: the proposed name, the name check and the
/// summary of the last step.
namespace editor
{

/// The longest name a set may carry.
constexpr int kMaxSetNameLength = 250;

/// The name proposed for a new set, from the file names of the "data" folder: "New Item" when no
/// "New Item*.sbd" is there, else "New Item " and one more than the highest number found ("New
/// Item.sbd" counts as 1). Numbers of any length are read, so a huge one never wraps.
QString proposeItemName(const QStringList &dataFileNames);

/// The most bytes (UTF-8, as the file system counts them) a set's name may take, so that its
/// longest time-stamp folder ("<stamp> <name>" with a " (k)" for a repeated stamp) and its longest
/// companion file ("<name>RESTORE.lst") each fit in one file name.
int MaxSetNameBytes();

/// Whether the name is longer than kMaxSetNameLength characters or MaxSetNameBytes() bytes, and
/// the message that says how long a name may be.
bool SetNameTooLong(const QString &strText);
QString SetNameTooLongText();

/// Whether the text can name a new set in dataFolder: not blanks only, not too long (SetNameTooLong), none of
/// < > \ / : " * ? | or a control character, and no set of that name there yet.
bool ValidateFileName(const QString &strText, const QString &dataFolder);

/// The summary text of the wizard's last step for the record, lines joined by CR LF.
QString summaryText(const core::BackupSetRecord &record);

} // namespace editor
