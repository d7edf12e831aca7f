#pragma once

#include <array>

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <Qt>

#include "core/BackupSetRecord.h"

/// The rules of the set pages that the wizard and the set editor share, as plain functions.
namespace editor
{

/// Where a page stands: the new-set wizard or the set editor. A few handlers differ between them.
enum class PageMode
{
    Wizard,
    Editor,
};

// ---- Files ----------------------------------------------------------------------------------

/// Whether two chosen paths would back up the same files: the same path, or one a folder that
/// holds the other. Whole path components are compared, so "/data" holds "/data/a.txt" but not
/// "/data2/x.txt", and "a.txt" is not "a.txt.bak". Trailing separators do not count.
bool pathsOverlap(const QString &a, const QString &b, Qt::CaseSensitivity cs);

// ---- Archive --------------------------------------------------------------------------------

/// The zip name as the user types it: blanks become "_" (the run's archive name has none).
QString zipNameTyped(QString text);
/// The zip name when the box is left: trimmed, and ".zip" appended unless the name holds ".zip"
/// already (any letter case). Blanks alone give "".
QString zipNameLeft(const QString &text);
/// The zip name the wizard proposes for a set name: blanks made "_", plus ".zip".
QString zipNameForSet(const QString &itemName);

// ---- Destinations ---------------------------------------------------------------------------

/// Whether a typed destination field can be kept: the destination list joins fields with "~!~"
/// and the set file keeps one value per line, so neither the separator nor CR or LF may occur.
bool isSafeDestinationField(const QString &text);
/// The refusal of a field that isSafeDestinationField() rejects.
inline const QString kUnsafeDestinationField =
    QStringLiteral("A destination field may not contain \"~!~\" or a line break. Please change the field.");

/// Whether a typed FTP port is one the run can connect to: a whole number from 1 to 65535,
/// blanks around it and leading zeros allowed, as the run reads it.
bool isFtpPort(const QString &text);
/// The refusal of a port that isFtpPort() rejects; "%1" is the port as typed.
inline const QString kNotAnFtpPort =
    QStringLiteral("The FTP port must be a whole number from 1 to 65535: \"%1\" is not.");

// ---- Schedule -------------------------------------------------------------------------------

/// The weekday keys of the schedule, Monday first, as the set file's Period value names them.
const std::array<QString, 7> &weekdayKeys();

/// What the schedule page shows.
struct ScheduleChoice
{
    bool scheduler = false;
    QDate date;
    QTime time;
    bool repeat = false;
    int mode = 0; ///< 0 daily, 1 weekly, 2 monthly
    std::array<bool, 7> weekdays{};
    std::array<bool, 31> monthDays{};
};

/// The record's schedule fields for the page's choice. Dates and times are written in the fixed
/// forms the scheduler reads (core::datetext), whatever the desktop's locale. The wizard stores
/// no start without the scheduler and no repetition without "Run Schedule"; the editor stores
/// the start, the repetition and the ticked days of the chosen repetition whatever the two boxes
/// say, so nothing is forgotten while the scheduler is off.
core::ScheduleRecord scheduleRecord(const ScheduleChoice &choice, PageMode mode);
/// The page's choice for a stored schedule, with or without the scheduler switched on. Values the
/// scheduler cannot read leave `fallback`'s.
ScheduleChoice scheduleChoice(const core::ScheduleRecord &record, const ScheduleChoice &fallback);
/// False for a weekly or monthly repetition without any day: such a schedule would never run.
bool scheduleRunsSomeDay(const ScheduleChoice &choice);

} // namespace editor
