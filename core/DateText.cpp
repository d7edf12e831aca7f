/*
 * Turns dates and times into text and back, and into fractional day counts. The fixed forms go
 * through the C locale, while formatPattern takes month and day names from the system locale. A
 * pattern is first cut into tokens, then each token is rendered from the given moment. For
 * reading, parse matches the date and hands the rest to parseTime; both return nothing rather than
 * a half-read value.
 */
#include "core/DateText.h"

#include <cmath>

#include <QLocale>
#include <QRegularExpression>

namespace core::datetext
{
namespace
{

const QDate kDateValueEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

enum class Unit
{
    None,
    Year,
    Month,
    Day,
    Hour,
    Minute,
    Second,
};

struct Token
{
    Unit unit = Unit::None;
    int width = 0; ///< letters in the run ("mmmm" is 4)
    QString text;  ///< the literal text of a Unit::None token
};

// Letters match in either case and a run of one letter becomes one token: "yyyy-mm" gives Year of
// width 4, the literal "-" and Month of width 2. Telling minutes from months takes a second pass,
// as it needs the units on both sides.
QList<Token> tokenize(const QString &pattern)
{
    QList<Token> tokens;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i).toLower();
        Unit unit = Unit::None;
        switch (c.unicode()) {
        case 'y':
            unit = Unit::Year;
            break;
        case 'm':
            unit = Unit::Month;
            break;
        case 'd':
            unit = Unit::Day;
            break;
        case 'h':
            unit = Unit::Hour;
            break;
        case 'n':
            unit = Unit::Minute;
            break;
        case 's':
            unit = Unit::Second;
            break;
        default:
            break;
        }
        if (unit == Unit::None) {
            if (tokens.isEmpty() || tokens.constLast().unit != Unit::None) {
                tokens.append(Token{});
            }
            // Taken from the pattern, not from the lower-cased c, so literal text keeps its case.
            tokens.last().text += pattern.at(i);
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < pattern.size() && pattern.at(end).toLower() == c) {
            ++end;
        }
        tokens.append(Token{unit, static_cast<int>(end - i), QString()});
        i = end;
    }
    // A month run of one or two letters next to an hour or a second is the minute.
    const Unit none = Unit::None;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        Token &t = tokens[i];
        if (t.unit != Unit::Month || t.width > 2) {
            continue;
        }
        // Literals are skipped, so the colon in "hh:mm" does not hide the hour. In "hh:mm:ss" the
        // middle run becomes Minute; in "dd/mm/yyyy" it lies between Day and Year and stays Month.
        Unit before = none;
        for (qsizetype j = i - 1; j >= 0 && before == none; --j) {
            before = tokens.at(j).unit;
        }
        Unit after = none;
        for (qsizetype j = i + 1; j < tokens.size() && after == none; ++j) {
            after = tokens.at(j).unit;
        }
        if (before == Unit::Hour || after == Unit::Second) {
            t.unit = Unit::Minute;
        }
    }
    return tokens;
}

// Pads to two digits from width 2 up: 7 gives "7" for "h" and "07" for "hh".
QString number(int value, int width)
{
    return width >= 2 ? QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')) : QString::number(value);
}

} // namespace

QString formatPattern(const QString &pattern, const QDateTime &when)
{
    const QLocale locale = QLocale::system();
    const QDate d = when.date();
    const QTime t = when.time();
    QString out;
    for (const Token &token : tokenize(pattern)) {
        switch (token.unit) {
        case Unit::None:
            out += token.text;
            break;
        case Unit::Year:
            // One or two letters give two padded digits, 2007 becoming "07"; longer runs give the
            // full year.
            out += token.width <= 2 ? number(d.year() % 100, 2) : QString::number(d.year());
            break;
        case Unit::Month:
            if (token.width >= 4) {
                out += locale.standaloneMonthName(d.month(), QLocale::LongFormat);
            } else if (token.width == 3) {
                out += locale.standaloneMonthName(d.month(), QLocale::ShortFormat);
            } else {
                out += number(d.month(), token.width);
            }
            break;
        case Unit::Day:
            if (token.width >= 4) {
                out += locale.standaloneDayName(d.dayOfWeek(), QLocale::LongFormat);
            } else if (token.width == 3) {
                out += locale.standaloneDayName(d.dayOfWeek(), QLocale::ShortFormat);
            } else {
                out += number(d.day(), token.width);
            }
            break;
        case Unit::Hour:
            out += number(t.hour(), token.width);
            break;
        case Unit::Minute:
            out += number(t.minute(), token.width);
            break;
        case Unit::Second:
            out += number(t.second(), token.width);
            break;
        }
    }
    return out;
}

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
    // Milliseconds are not tested, so 00:00:00.500 also gives the date alone.
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0) {
        return shortDate(when.date());
    }
    return shortDate(when.date()) + QLatin1Char(' ') + longTime(t);
}

std::optional<QTime> parseTime(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(R"(^\s*(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*([AaPp][Mm])?\s*$)"));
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
            // 12 AM is hour 0; the next branch leaves 12 PM at 12 and turns 1:30 PM into 13:30.
            hour = 0;
        } else if (half == QLatin1String("PM") && hour < 12) {
            hour += 12;
        }
    }
    const QTime t(hour, minute, second);
    // The expression accepts any two digits, so 25:00 or 10:75 is turned away here.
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
    // The text has the day first, QDate takes the year first. 31/02/2024 matches the expression
    // but fails the validity check.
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

// 1 January 1900 06:00 is 2 days plus 6/24, so 2.25. Before the epoch the fraction still runs
// forward from midnight: 29 December 1899 18:00 is -1 + 0.75 = -0.25.
double toDateValue(const QDateTime &when)
{
    const qint64 days = kDateValueEpoch.daysTo(when.date());
    return static_cast<double>(days) + when.time().msecsSinceStartOfDay() / kMsPerDay;
}

QDateTime fromDateValue(double value)
{
    // Floor rather than truncation keeps the fraction non-negative: -0.25 splits into day -1 and
    // 0.75, matching toDateValue.
    const double whole = std::floor(value);
    const auto ms = static_cast<int>(std::llround((value - whole) * kMsPerDay));
    QDateTime result(kDateValueEpoch.addDays(static_cast<qint64>(whole)), QTime(0, 0));
    // Rounding can bring ms to a full 86400000, which no QTime can hold; adding it to midnight
    // carries into the next day.
    return result.addMSecs(ms);
}

} // namespace core::datetext
