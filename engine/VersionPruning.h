#pragma once

#include <functional>

#include <QHash>
#include <QStringList>

#include "core/BackupSetRecord.h"
#include "core/VersionPruner.h"

namespace engine
{

/// Deletes a set's versions beyond the number it keeps, oldest first, where they were delivered,
/// and removes their lines from the set. The set loader calls it (through core::versionPruner())
/// with the set it prunes, after a load or a run, and saves afterwards.
///
/// With one destination per run, only versions of the kind of the set's current destination are
/// pruned (folder or FTP) until the set keeps its number; with all destinations per run, versions
/// of any kind until the number of lines per destination is down to it. The newest version (the
/// set's last folder, and the folder of the first version line) is never deleted: pruning stops
/// there. Nor is the newest version at each place versions went to (a destination folder, or a
/// folder on an FTP server): it is passed over, so a set whose destinations take runs in turn
/// keeps one version at each of them even when that is more than its limit.
///
/// A folder version is deleted only when its folder is a time-stamp folder that a run of this set
/// made: named with the set's name after the stamp, right below one of the set's destination
/// folders, not a destination folder itself. Any other line (a version written before time stamps
/// were switched on, a line edited by hand, a folder elsewhere) is passed over and its folder left
/// alone. A folder that a kept version line still names is never deleted.
class VersionPruning final : public core::VersionPruner
{
public:
    void SyncVersions(const core::BackupSetRecord &set,
                      QStringList &arrVersions,
                      qint16 &iKeep,
                      qint16 &iQuantity,
                      QString &prjData) override;

    /// Deletes one FTP version from its server, given its line's fields; true when its files are
    /// gone, and only then does its line go. Installed together with the FTP client; until then
    /// FTP versions are kept, lines and all.
    using FtpPrune = std::function<bool(const core::BackupSetRecord &set, const QStringList &fields)>;
    void setFtpPrune(FtpPrune prune) { m_ftpPrune = std::move(prune); }

    /// The program's one pruner.
    static VersionPruning &instance();
    /// Installs instance() as core::versionPruner().
    static void install();

private:
    static QString folderKey(const QString &folder);
    /// A time-stamp folder that a run of the set made: named after the set, right below one of
    /// its destination folders.
    static bool isRunFolder(const core::BackupSetRecord &set, const QString &folder);
    /// Deletes the version's folder unless another kept line names it (namedFolders counts the
    /// lines naming each folder). False when the line names no folder of a run: it stays.
    bool pruneFolderVersion(const core::BackupSetRecord &set,
                            const QStringList &fields,
                            QHash<QString, int> &namedFolders) const;

    FtpPrune m_ftpPrune;
};

} // namespace engine
