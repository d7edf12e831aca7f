#include "core/DateText.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace core::datetext
{
namespace
{

const QDate kDateValueEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

} // namespace

QString shortDate(const QDate &date)
{
    return QLocale::c().toString(date, QStringLiteral("dd/MM/yyyy"));
}

QString longTime(const QTime &time)
{
    return QLocale::c().toString(time, QStringLiteral("HH:mm:ss"));
}

QString defaultDateTime(const QDateTime &when)
{
    const QTime t = when.time();
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0) {
        return shortDate(when.date());
    }
    return shortDate(when.date()) + QLatin1Char(' ') + longTime(t);
}

std::optional<QTime> parseTime(const QString &text)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*([AaPp][Mm])?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    const int second = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    const QString half = m.captured(4).toUpper();
    if (!half.isEmpty()) {
        if (hour > 12) {
            // "00:00:00 AM" style: a 24-hour time with a marker that adds nothing.
            if (half == QLatin1String("AM")) {
                return std::nullopt;
            }
        } else if (half == QLatin1String("AM") && hour == 12) {
            hour = 0;
        } else if (half == QLatin1String("PM") && hour < 12) {
            hour += 12;
        }
    }
    const QTime t(hour, minute, second);
    if (!t.isValid()) {
        return std::nullopt;
    }
    return t;
}

std::optional<QDateTime> parse(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(R"(^\s*(\d{1,2})/(\d{1,2})/(\d{4})(?:\s+(.*))?$)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!date.isValid()) {
        return std::nullopt;
    }
    QTime time(0, 0, 0);
    const QString rest = m.captured(4).trimmed();
    if (!rest.isEmpty()) {
        const auto t = parseTime(rest);
        if (!t) {
            return std::nullopt;
        }
        time = *t;
    }
    return QDateTime(date, time);
}

double toDateValue(const QDateTime &when)
{
    const qint64 days = kDateValueEpoch.daysTo(when.date());
    return static_cast<double>(days) + when.time().msecsSinceStartOfDay() / kMsPerDay;
}

QDateTime fromDateValue(double value)
{
    const double whole = std::floor(value);
    const auto ms = static_cast<int>(std::llround((value - whole) * kMsPerDay));
    QDateTime result(kDateValueEpoch.addDays(static_cast<qint64>(whole)), QTime(0, 0));
    return result.addMSecs(ms);
}

} // namespace core::datetext
