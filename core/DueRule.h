#pragma once

#include <limits>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>

namespace core
{

/// When a scheduled set falls due: the one rule of the program's schedulers.
///
/// A set's next-run text ("" or a date, a blank and a time, which may end in "AM"/"PM") names a
/// minute. The set is due in that minute, seconds playing no part; a minute before the current one
/// went by unchecked (the machine slept, the clock moved). A text that is not a date and a time
/// names no minute.
///
/// The rule also keeps the minute of each row of the set list, so that a scheduler looking twice a
/// second compares numbers, and reads a row's text again only when the list says it changed.
class DueRule final
{
public:
    /// How a set's next-run text stands against now.
    enum class Due
    {
        No,         ///< no run due now (also: no schedule)
        Now,        ///< the text names the current date, hour and minute
        Passed,     ///< the text names a minute before the current one: it went by without a check
        Unreadable, ///< the text is not a date and a time
    };

    /// A row without a run: no minute to keep.
    static constexpr qint64 kNoRun = std::numeric_limits<qint64>::max();

    static Due check(const QString &nextRunText, const QDateTime &now);
    /// The minute a next-run text names, on the scale of minuteOf(); nothing for "" or a text that
    /// is not a date and a time.
    static std::optional<qint64> minuteOfText(const QString &nextRunText);
    /// The minute of a local date and time as its calendar and clock read.
    static qint64 minuteOf(const QDateTime &when);
    /// The local date and time at which the minute begins.
    static QDateTime startOfMinute(qint64 minute);

    // The kept minutes; rows count from 0.

    /// Forgets every row and keeps `rows` rows without a run.
    void reset(int rows);
    int rowCount() const { return static_cast<int>(m_minutes.size()); }
    /// Keeps the minute the row's text names (an unreadable text: none). True when the earliest
    /// kept minute is now earlier than before.
    bool keep(int row, const QString &nextRunText);
    /// Keeps a minute (kNoRun: none) for the row; answers as keep().
    bool keepMinute(int row, qint64 minute);
    /// `count` rows without a run put in before row `first`.
    void insertRows(int first, int count);
    /// `count` rows from row `first` on taken out.
    void removeRows(int first, int count);
    /// How the row's kept minute stands against the given minute.
    Due at(int row, qint64 minute) const;
    /// The earliest kept minute, kNoRun when no row has one.
    qint64 earliest();

private:
    std::vector<qint64> m_minutes;
    /// The least kept minute; with m_earliestStale (the row that held it changed or went) only no
    /// later than each of them, and worked out again when next asked.
    qint64 m_earliest = kNoRun;
    bool m_earliestStale = false;
};

} // namespace core
