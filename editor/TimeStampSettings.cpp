/*
 * Offers the time-stamp patterns by accuracy, copies the options between a set record and
 * TimeStampSettings, and renders sample stamps. An accuracy picks a row of one constant table,
 * which gives both the pattern list and its preselected position. A sample splits the pattern at
 * "#" and formats each half with its own moment.
 */
#include "editor/TimeStampSettings.h"

#include <array>

#include "core/DateText.h"
#include "core/SharedState.h"

namespace editor
{
namespace
{

struct AccuracyPatterns
{
    QStringList patterns;
    int selected;
};

// Rows are indexed by accuracy, so their order is fixed, and selected must be a valid position in
// its own row's list. The last row's choice, position 3, is also the default of TimeStampSettings,
// so the two must change together.
const std::array<AccuracyPatterns, 4> &table()
{
    static const std::array<AccuracyPatterns, 4> patterns = {{
        {{QStringLiteral("-yyyy_mm-"), QStringLiteral("yyyy mmmm"), QStringLiteral("mmmm yyyy")}, 2},
        {{QStringLiteral("-yyyy_mm_dd-"),
          QStringLiteral("yyyy mmmm dd"),
          QStringLiteral("dd mmmm yyyy"),
          QStringLiteral("mmmm dd, yyyy")},
         3},
        {{QStringLiteral("-yyyy_mm_dd-#-hh-")}, 0},
        {{QStringLiteral("-yyyy_mm_dd-#-hh_mm-"),
          QStringLiteral("yyyy mmmm dd# (hh.mm)"),
          QStringLiteral("dd mmmm yyyy# (hh.mm)"),
          QStringLiteral("mmmm dd, yyyy# (hh.mm)")},
         3},
    }};
    return patterns;
}

} // namespace

TimeStampSettings TimeStampSettings::fromRecord(const core::BackupSetRecord &record)
{
    TimeStampSettings s;
    s.accuracy = record.Accurancy;
    s.format = record.TimeStampFormat;
    s.formatIndex = record.FormatIndex;
    s.deleteRule = record.DeleteBackups;
    s.keepVersions = record.KeepVersions;
    s.keepPeriod = record.KeepQuantity;
    s.periodUnit = record.KeepPeriodAccurancy;
    return s;
}

void TimeStampSettings::toRecord(core::BackupSetRecord &record) const
{
    // The record keeps 16-bit values, so a number must lie within -32768 to 32767 to come back
    // unchanged.
    record.Accurancy = static_cast<qint16>(accuracy);
    record.TimeStampFormat = format;
    record.FormatIndex = static_cast<qint16>(formatIndex);
    record.DeleteBackups = static_cast<qint16>(deleteRule);
    record.KeepVersions = static_cast<qint16>(keepVersions);
    record.KeepQuantity = static_cast<qint16>(keepPeriod);
    record.KeepPeriodAccurancy = static_cast<qint16>(periodUnit);
}

const QStringList &timeStampPatterns(int accuracy)
{
    // Static because a reference to it is returned; an accuracy outside 0 to 3 gets this empty
    // list instead of a read past the table.
    static const QStringList none;
    return accuracy >= 0 && accuracy < 4 ? table()[static_cast<std::size_t>(accuracy)].patterns : none;
}

int defaultPatternIndex(int accuracy)
{
    return accuracy >= 0 && accuracy < 4 ? table()[static_cast<std::size_t>(accuracy)].selected : 0;
}

QString timeStampSample(const QString &pattern, const QDateTime &date, const QDateTime &time)
{
    const qsizetype hash = pattern.indexOf(QLatin1Char('#'));
    if (hash < 0) {
        return core::datetext::formatPattern(pattern, date);
    }
    // The "#" itself is dropped: "mmmm dd, yyyy# (hh.mm)" has it at 13, so left(13) is "mmmm dd,
    // yyyy" and mid(14) is " (hh.mm)".
    return core::datetext::formatPattern(pattern.left(hash), date)
           + core::datetext::formatPattern(pattern.mid(hash + 1), time);
}

QDateTime sampleDate(const QDateTime &now)
{
    const auto when = core::datetext::parse(core::shared().AppStartDate);
    return when ? *when : now;
}

QDateTime sampleTime(const QDateTime &now)
{
    const auto time = core::datetext::parseTime(core::shared().AppStartTime);
    // The recorded value is a time of day alone, so the date of now completes it.
    return time ? QDateTime(now.date(), *time) : now;
}

} // namespace editor
