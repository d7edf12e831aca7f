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
/// line by line (keys the text lacks stay missing), FILES, VERSIONS and the DEST blocks rebuilt
/// and appended after the other sections, which keep their lines, order and empty lines. Sections
/// are found by their tag lines, whatever the line ends (CR LF or LF); the result has CR LF line
/// ends and keeps the text's empty lines at its end (at least one line end). Fails, changing
/// nothing, with a reason for the user: for a value holding CR, LF or a section tag (the set file
/// could not be read back), for more destinations than a set keeps, and for a text with a section
/// that is not closed before the next one opens (where it ends cannot be told).
core::Result<QString> Apply(const QString &setText, const SetEdits &edits);

} // namespace editor
