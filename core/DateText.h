#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

namespace core
{

/// The one way dates and times become text in this program, and back.
///
/// Set files, version lines, the set list and the log all carry dates as text, and the run parses
/// its last-run time back from the set list. So the program uses fixed forms that do not depend on
/// the desktop's locale: short date "dd/MM/yyyy", long time "HH:mm:ss" (24-hour clock).
namespace datetext
{

QString shortDate(const QDate &date);
QString longTime(const QTime &time);
/// Short date, a blank and the long time; a time of exactly midnight gives the date alone.
QString defaultDateTime(const QDateTime &when);

/// Reads a date written by this program or by hand: "d/M/yyyy", optionally followed by a time
/// "H:mm" or "H:mm:ss" and optionally "AM" or "PM". "01/01/1900 00:00:00 AM" (never run) reads
/// as midnight of 1 January 1900. Returns nothing for text that is not such a date.
std::optional<QDateTime> parse(const QString &text);
/// Reads a time of day "H:mm" or "H:mm:ss" with an optional "AM"/"PM".
std::optional<QTime> parseTime(const QString &text);

/// Renders a time-stamp pattern as the set editor offers them: "yyyy" (and "yy") the year, "mmmm"
/// the month's name, "mmm" its short name, "mm"/"m" the month, "dddd"/"ddd" the day's name,
/// "dd"/"d" the day, "hh"/"h" the hour from 0 to 23, "nn"/"n" the minute, "ss"/"s" the second;
/// "mm"/"m" right after an hour or right before a second stand for the minute. Every other
/// character stands for itself. Names come from the system's language.
QString formatPattern(const QString &pattern, const QDateTime &when);
/// A date value: days since 30 December 1899 at midnight, the time of day as the fraction.
double toDateValue(const QDateTime &when);
QDateTime fromDateValue(double value);

} // namespace datetext
} // namespace core
