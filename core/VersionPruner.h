#pragma once

#include <QString>
#include <QStringList>

#include "core/BackupSetRecord.h"

namespace core
{

/// Deletes a set's stored versions beyond the number it keeps. The backup engine owns the
/// deletion (folders and FTP servers); the main window's set loader only asks for it, so the
/// engine installs its pruner here at start-up. Until one is installed the request does nothing.
class VersionPruner
{
public:
    virtual ~VersionPruner() = default;

    /// Deletes the oldest versions of arrVersions (the version lines of `set`, with an empty first
    /// and last element) until iKeep remain, removing their lines from the list and from prjData (the
    /// set text). The newest version at each destination stays, so more than iKeep may remain.
    /// iQuantity is the number present. Failures are reported by the pruner itself; the caller
    /// saves prjData afterwards. May let events through while it waits for a server. `set` is the
    /// set being pruned, whatever set the main window has loaded meanwhile.
    virtual void SyncVersions(const BackupSetRecord &set,
                              QStringList &arrVersions,
                              qint16 &iKeep,
                              qint16 &iQuantity,
                              QString &prjData) = 0;
};

/// The installed pruner, or one that does nothing.
VersionPruner &versionPruner();
/// Installs the pruner (the caller keeps ownership); nullptr puts the do-nothing pruner back.
void setVersionPruner(VersionPruner *pruner);

} // namespace core
