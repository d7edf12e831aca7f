#pragma once

#include <array>
#include <optional>

#include <QList>
#include <QString>

namespace app
{

/// The columns of the main window's set list, in their order.
enum class SetColumn
{
    ItemName = 0,
    ItemType,
    LastRunTime,
    NextRunTime,
    NextLocation,
    Status,
    CreationTime,
    Duration,
};
inline constexpr int kSetColumnCount = 8;

/// One row of the set list: the eight column texts of one set file.
struct SetListRow
{
    std::array<QString, kSetColumnCount> columns;
    /// False for a file whose STATS section is empty or whose values cannot be read; such rows are
    /// drawn in red.
    bool valid = true;
    /// The status cell's tool tip: the status whole, and what its run left out.
    QString statusTip;

    const QString &text(SetColumn column) const { return columns[static_cast<size_t>(column)]; }
    QString &text(SetColumn column) { return columns[static_cast<size_t>(column)]; }
};

/// The tool tip of a set's status: the status, then the entries its last run left out as the
/// set file's STATS (stats) names them.
QString statusToolTip(const QString &status, const QString &stats);

/// The "Next location" text of a destination type: "Local/LAN", "FTP", "Email", or "" for any other.
QString destinationTypeText(qint16 type);

/// The row of the set named setName whose file holds text (as read, before decoding). A file with
/// an empty STATS section, or whose "CurrentDestination", "DestCount", destination "Type" or
/// "Scheduler" value cannot be read, gives an "Invalid file" row; it never stops the listing.
SetListRow BuildSetListRow(const QString &setName, const QString &text);

/// The row of the named set read from its file in the data folder; nothing when the name is no
/// valid set name or its file is missing or cannot be read.
std::optional<SetListRow> ReadBackupSetRow(const QString &setName);

/// The rows of every "*.sbd" file in the data folder, ordered by name. Hidden files are left out;
/// a file that cannot be read gives an "Invalid file" row.
QList<SetListRow> ListBackupSets();

} // namespace app
