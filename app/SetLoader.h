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

enum class ParseMode
{
    Strict,
    /// For the set editor to mend a damaged set: a value that cannot be read keeps its default and
    /// a destination count is held to 0 to 30; nothing fails.
    ToMend,
};

/// Reads a (decoded, non-empty) set text. A value that must be a number or a Boolean and is not,
/// or a destination count outside 0 to 30, is a failure naming the value and its section.
core::Result<ParsedSet> ParseSetText(const QString &text, ParseMode mode = ParseMode::Strict);

/// What the user is told of a set text that cannot be read: the set's name and the damaged part
/// (editor::UnreadablePart: a section left open, a key line run into the next), or else `why`.
QString unreadableSetText(const QString &setName, const QString &text, const QString &why);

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
/// leaves the previously loaded set whole; the failure names the set and what cannot be read
/// (unreadableSetText). An empty set file only marks the loaded record
/// (Loading = -1). After a load whose set keeps fewer versions than it holds, the installed
/// core::VersionPruner prunes and the set is saved. The pruning may let events through: the set
/// loaded is returned as a value, and a set another load put into the shared state meanwhile
/// stays there.
core::Result<LoadedSet> LoadSet(const QString &setName);

/// Loads the named set into core::shared() as LoadSet does, also when its file cannot be read
/// whole (ParseMode::ToMend, without pruning, marked Loading = -1), so the set editor can open it
/// for the user to mend.
/// Gives what the user must be told that the editor does not name when it opens ("" when the set
/// reads whole or the editor names the damage), or a failure for a file that cannot be read at all
/// or is empty.
core::Result<QString> LoadSetToMend(const QString &setName);

/// Prunes the named set's surplus versions as its load would, without loading it: the shared
/// state and the main window's selection stay as they are.
core::Status PruneSet(const QString &setName);

} // namespace app
