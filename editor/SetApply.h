#pragma once

#include <optional>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>

#include "core/BackupSetRecord.h"
#include "core/Result.h"
#include "core/SetStore.h"
#include "editor/DestinationItem.h"
#include "editor/TimeStampSettings.h"

namespace editor
{

/// What the set editor's pages hold, as Apply writes it into the set text.
struct SetEdits
{
    QString Exclude;
    QString Include;
    bool ExcludeFolders = true;
    /// Nothing where the page could not show the stored value and the user left it alone: the
    /// stored value is then kept.
    std::optional<int> Compression;
    std::optional<int> RotationType;
    bool UseTimeStamp = false;
    TimeStampSettings timeStamps;
    bool Incremental = false;
    int ProtectData = 0;
    QString BFPassword;
    QString ZIPName;
    core::ScheduleRecord schedule;
    /// The files page's entries in list order; the checked ones are written.
    std::vector<modGeneral::ChosenPath> files;
    QList<DestinationItem> destinations;
    /// The set's FILES lines as loaded (a path, or a path, a tab, a date, a tab and a size): an
    /// entry still checked keeps its date and size.
    QStringList storedFiles;
    /// The set's VERSIONS lines as loaded, newest first; empty ones are dropped.
    QStringList versions;
};

/// The set text with the edits applied: the values of GENERAL, TIMESTAMP and SCHEDULER replaced
/// line by line, each in the section the loader reads it from (a line of the same key in another
/// section stays; keys the section lacks stay missing, but for those the loader reads as numbers or
/// Booleans, which become its last line: without them the set cannot be read), FILES, VERSIONS and
/// the DEST blocks rebuilt
/// and appended after the other sections, which keep their lines, order and empty lines. Sections
/// are found by their tag lines, whatever the line ends (CR LF or LF); the result has CR LF line
/// ends and keeps the text's empty lines at its end (at least one line end). Fails, changing
/// nothing, with a reason for the user: for a value holding CR or LF (the set file could not be
/// read back; a section's tag inside a value is its text), for more destinations than a set keeps,
/// and for a text with a section that is not closed before the next one opens (where it ends cannot
/// be told).
core::Result<QString> Apply(const QString &setText, const SetEdits &edits);

/// What of the set text the editor cannot show as it stands, for the user ("" when it reads whole):
/// a section not closed before the next one opens (its lines are lost to every reader), or a key
/// line run together with the next one, naming the key, its section and its value (never a
/// password).
QString UnreadablePart(const QString &setText);

/// The edits made on `opened` (the set text the editor opened) brought onto `current` (the set
/// file's text as it is now).
struct MergedEdits
{
    QString text;          ///< the text to save; empty when there are conflicts
    QStringList conflicts; ///< the values both the edits and another hand changed, each differently
};

/// Applies the edits onto the set as it is now: only the values the edits change (a key of
/// GENERAL, TIMESTAMP or SCHEDULER, the list of files, the destinations) are written into
/// `current`; everything else there stays as another hand left it (a run's STATS and VERSIONS, a
/// value changed by hand), and a file line keeps the date and size that `current` gives it. A value
/// that another hand changed too, to something else, is a conflict named by its key ("the list of
/// files", "the destinations"); the edits' value is taken for those named in `overrule`, and the
/// others are returned instead of a text. When `current` is `opened`, this is Apply(opened, edits).
/// Fails as Apply does.
core::Result<MergedEdits> ApplyOnto(const QString &opened,
                                    const QString &current,
                                    const SetEdits &edits,
                                    const QStringList &overrule = {});

} // namespace editor
