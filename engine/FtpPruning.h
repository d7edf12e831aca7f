#pragma once

#include <QStringList>

#include "core/BackupSetRecord.h"

namespace engine
{

/// Deletes one FTP version of `set` (the set being pruned) from its server, given its version
/// line's fields: the time-stamp folder with everything in it. True only when
/// the folder is gone afterwards, so a line whose files are still there stays in the set.
///
/// The folder must be one a run of the set made on that server: named with the set's name after
/// the stamp, right below the folder of one of the set's FTP destinations with the line's host.
/// The line's own user logs in (none: anonymously) with the line's password turned back from its
/// stored form; no other destination's credentials are ever sent.
bool pruneFtpVersion(const core::BackupSetRecord &set, const QStringList &fields);

/// Installs pruneFtpVersion into the program's version pruner.
void installFtpPruning();

} // namespace engine
