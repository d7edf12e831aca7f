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

/// Whether the text can name a new set in dataFolder: at most kMaxSetNameLength characters, none
/// of < > \ / : " * ? | or a control character, short enough that every companion file of the set
/// ("RESTORE.lst" the longest) can be made, and no set of that name there yet.
bool ValidateFileName(const QString &strText, const QString &dataFolder);

/// The summary text of the wizard's last step for the record, lines joined by CR LF.
QString summaryText(const core::BackupSetRecord &record);

} // namespace editor
