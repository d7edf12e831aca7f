#include "app/NextRun.h"

#include <optional>

#include <QStringList>

#include "core/Clock.h"
#include "core/DateText.h"
#include "core/SetStore.h"
#include "core/ValueText.h"

namespace app
{
namespace
{

enum class Repetition
{
    Daily = 0,
    Weekly = 1,
    Monthly = 2,
};

// The time of day of a stored start time: a time alone, or the time part of a date and time.
std::optional<QTime> timeOfDay(const QString &text)
{
    if (const auto time = core::datetext::parseTime(text)) {
        return time;
    }
    if (const auto when = core::datetext::parse(text)) {
        return when->time();
    }
    return std::nullopt;
}

// Seconds play no part: a start in the current minute does not lie ahead.
bool minuteLiesAhead(const QTime &start, const QTime &now)
{
    return start.hour() * 60 + start.minute() > now.hour() * 60 + now.minute();
}

// The period's numbers, in their order. Elements that are not numbers (a day name in another
// letter case, an empty element) are left out, and so are monthly days no month has: a set file
// edited by hand may hold any number, and the date arithmetic must stay within int.
QList<int> periodNumbers(QString period, Repetition repetition)
{
    if (repetition == Repetition::Weekly) {
        static const char *const days[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
        for (int i = 0; i < 7; ++i) {
            period.replace(QLatin1String(days[i]), QString::number(i + 1));
        }
    }
    QList<int> numbers;
    const QStringList elements = period.split(QLatin1Char(','));
    for (const QString &element : elements) {
        bool ok = false;
        const int n = element.trimmed().toInt(&ok);
        if (ok && (repetition != Repetition::Monthly || (n >= 1 && n <= 31))) {
            numbers.append(n);
        }
    }
    return numbers;
}

// The next listed day (weekday or day of the month) from today on.
std::optional<QDate> nextListedDay(const QList<int> &numbers, Repetition repetition, const QDate &today, bool ahead)
{
    const int todayNumber = repetition == Repetition::Weekly ? today.dayOfWeek() : today.day();
    int lowest = repetition == Repetition::Weekly ? 7 : 31;
    int next = 0;
    for (const int n : numbers) {
        if (n == todayNumber && ahead) {
            return today;
        }
        lowest = qMin(lowest, n);
        if (n > todayNumber && (next == 0 || n < next)) {
            next = n;
        }
    }
    if (next > 0) {
        return today.addDays(next - todayNumber);
    }
    if (repetition == Repetition::Weekly) {
        return today.addDays(7 - todayNumber + lowest);
    }
    // A day past the end of next month runs on into the month after by the excess days.
    const QDate firstOfNextMonth = QDate(today.year(), today.month(), 1).addMonths(1);
    return firstOfNextMonth.addDays(lowest - 1);
}

} // namespace

QString CalculateDate(const QString &txtTemp)
{
    const QDateTime now = core::Clock::instance().now();
    const QString startDate = modGeneral::GetValue(txtTemp, QStringLiteral("StartDate"));
    QString startTime = modGeneral::GetValue(txtTemp, QStringLiteral("StartTime"));
    if (startTime.isEmpty()) {
        startTime = core::datetext::longTime(now.time());
    }

    const auto date = core::datetext::parse(startDate);
    const auto time = timeOfDay(startTime);
    if (!date || !time) {
        return startDate + QLatin1Char(' ') + startTime;
    }
    if (!core::datetext::parseTime(startTime)) {
        startTime = core::datetext::longTime(*time);
    }

    const QDate today = now.date();
    const bool ahead = minuteLiesAhead(*time, now.time());
    const qint64 daysToStart = today.daysTo(date->date());
    if (daysToStart > 0 || (daysToStart == 0 && ahead)) {
        return startDate + QLatin1Char(' ') + startTime;
    }

    const auto repeat = core::valuetext::toBoolean(modGeneral::GetValue(txtTemp, QStringLiteral("Repeat")));
    if (!repeat || *repeat == 0) {
        return QString();
    }

    const auto accuracy = core::valuetext::toNumber(modGeneral::GetValue(txtTemp, QStringLiteral("SAccurancy")));
    const auto repetition = static_cast<Repetition>(accuracy ? *accuracy : 0);
    std::optional<QDate> next;
    switch (repetition) {
    case Repetition::Daily:
        next = ahead ? today : today.addDays(1);
        break;
    case Repetition::Weekly:
    case Repetition::Monthly: {
        const QList<int> numbers = periodNumbers(modGeneral::GetValue(txtTemp, QStringLiteral("Period")), repetition);
        if (numbers.isEmpty()) {
            return QString();
        }
        next = nextListedDay(numbers, repetition, today, ahead);
        break;
    }
    default:
        return QString();
    }
    return core::datetext::shortDate(*next) + QLatin1Char(' ') + startTime;
}

} // namespace app
