#pragma once

#include <QString>
#include <QStringList>

#include "core/BackupSetRecord.h"
#include "core/Result.h"
#include "core/SharedState.h"

namespace app
{

/// A set text read into the form the program works with.
struct ParsedSet
{
    core::BackupSetRecord record; ///< a fresh record: nothing of an earlier set survives
    QStringList files;            ///< FILES lines split at CR LF
    QStringList excludes;         ///< exclude masks, trimmed; empty without masks
    QStringList versions;         ///< VERSIONS lines split at CR LF
    QString nextRunText;          ///< the set-list "Next run time" text ("" without a schedule)
};

/// Reads a (decoded, non-empty) set text. A value that must be a number or a Boolean and is not,
/// or a destination count outside 0 to 30, is a failure naming the value.
core::Result<ParsedSet> ParseSetText(const QString &text);

enum class LoadOutcome
{
    Loaded,
    EmptyFile, ///< the set file holds nothing; the previously loaded set stays
};

struct LoadedSet
{
    LoadOutcome outcome = LoadOutcome::Loaded;
    QString nextRunText; ///< for the set's row in the set list (Loaded only)
    /// The set as this load left it (after its pruning), whatever another load has put into the
    /// shared state meanwhile (Loaded only).
    core::SetValue set;
};

/// Loads the named set into core::shared(): CurrentProject, CurrentProjectText,
/// CurrentProjectFile and the three lists, all replaced together, so a set that fails to load
/// leaves the previously loaded set whole. An empty set file only marks the loaded record
/// (Loading = -1). After a load whose set keeps fewer versions than it holds, the installed
/// core::VersionPruner prunes and the set is saved. The pruning may let events through: the set
/// loaded is returned as a value, and a set another load put into the shared state meanwhile
/// stays there.
core::Result<LoadedSet> LoadSet(const QString &setName);

/// Prunes the named set's surplus versions as its load would, without loading it: the shared
/// state and the main window's selection stay as they are.
core::Status PruneSet(const QString &setName);

} // namespace app
