#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "core/BackupSetRecord.h"

namespace editor
{

/// The time-stamp options of a set as the time-stamp page keeps them between the set record and
/// the time-stamp dialog. The defaults are those of a new set.
struct TimeStampSettings
{
    int accuracy = 3;                                          ///< 0 month, 1 day, 2 hour, 3 minute
    QString format = QStringLiteral("mmmm dd, yyyy# (hh.mm)"); ///< "#" parts the date from the time
    int formatIndex = 3;                                       ///< position of the pattern in its accuracy's list
    int deleteRule = 0; ///< 0 keep all, 1 keep only the last keepVersions, 2 keep for a period
    int keepVersions = 7;
    int keepPeriod = 30;
    int periodUnit = 0; ///< 0 days, 1 hours

    bool operator==(const TimeStampSettings &) const = default;

    /// Copies the record's time-stamp fields (all but UseTimeStamp) in and out.
    static TimeStampSettings fromRecord(const core::BackupSetRecord &record);
    void toRecord(core::BackupSetRecord &record) const;
};

/// The patterns offered for each accuracy (0 month to 3 minute), in list order.
const QStringList &timeStampPatterns(int accuracy);
/// The position selected when an accuracy is chosen.
int defaultPatternIndex(int accuracy);
/// How a pattern looks on a date: the date part formatted with `date`, and the part after "#"
/// (when there is one) with `time`. The same formatter names the runs' time-stamped folders.
QString timeStampSample(const QString &pattern, const QDateTime &date, const QDateTime &time);
/// The moments the dialog's samples show: the program's start date and time, or `now` when the
/// program has not recorded them.
QDateTime sampleDate(const QDateTime &now);
QDateTime sampleTime(const QDateTime &now);

} // namespace editor
