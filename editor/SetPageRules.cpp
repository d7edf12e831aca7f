/*
 * Turns what a user enters on the set pages into the values a backup set stores, and back, and
 * tests paths, names, ports and schedules. The functions keep no state apart from one constant
 * table of weekday keys, which both directions of the schedule conversion share so that the
 * written text can be read back. Path checks first strip trailing separators and then compare the
 * paths as text, without touching the disk.
 */
#include "editor/SetPageRules.h"

#include <algorithm>

#include "core/DateText.h"
#include "platform/Paths.h"

namespace editor
{
namespace
{

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == platform::pathSeparator();
}

QString withoutTrailingSeparators(QString path)
{
    // The size check keeps the root "/" from becoming empty. "C:\" does become "C:", which still
    // holds "C:\a" because a separator follows the prefix.
    while (path.size() > 1 && isSeparator(path.back())) {
        path.chop(1);
    }
    return path;
}

// Whether `outer` names `inner` itself or a folder above it.
bool holds(const QString &outer, const QString &inner, Qt::CaseSensitivity cs)
{
    // A common prefix alone is not enough: "/a/b" holds "/a/b/c" but not "/a/bc", so the character
    // after the prefix must be a separator. `outer` must not be empty, since its last character is
    // read.
    if (!inner.startsWith(outer, cs)) {
        return false;
    }
    if (inner.size() == outer.size()) {
        return true;
    }
    // The root "/" (or a drive "C:\") ends with its separator.
    return isSeparator(outer.back()) || isSeparator(inner.at(outer.size()));
}

const QString kZip = QStringLiteral(".zip");

} // namespace

// Tests both directions, so the order of the arguments does not matter. An empty path overlaps
// nothing.
bool pathsOverlap(const QString &a, const QString &b, Qt::CaseSensitivity cs)
{
    const QString first = withoutTrailingSeparators(a);
    const QString second = withoutTrailingSeparators(b);
    if (first.isEmpty() || second.isEmpty()) {
        return false;
    }
    return holds(first, second, cs) || holds(second, first, cs);
}

// Replaces one character by one, so the length and any cursor position in the text stay valid.
QString zipNameTyped(QString text)
{
    return text.replace(QLatin1Char(' '), QLatin1Char('_'));
}

// Blank text stays empty instead of becoming a bare extension; "docs" becomes "docs.zip", and
// "docs.ZIP" is kept as it is.
QString zipNameLeft(const QString &text)
{
    QString name = text.trimmed();
    if (!name.isEmpty() && !name.contains(kZip, Qt::CaseInsensitive)) {
        name += kZip;
    }
    return name;
}

QString zipNameForSet(const QString &itemName)
{
    return zipNameTyped(itemName) + kZip;
}

bool isSafeDestinationField(const QString &text)
{
    return !text.contains(QStringLiteral("~!~")) && !text.contains(QLatin1Char('\r'))
           && !text.contains(QLatin1Char('\n'));
}

bool isFtpPort(const QString &text)
{
    // Text that is no number, or one too large for an int, leaves the flag false. Surrounding
    // spaces are accepted; "0" and "65536" are refused.
    bool isNumber = false;
    const int port = text.trimmed().toInt(&isNumber);
    return isNumber && port >= 1 && port <= 65535;
}

// The order matters: entry i belongs to `weekdays[i]` of a schedule choice. The spellings are
// stored in sets, so a changed key would no longer match the days saved before.
const std::array<QString, 7> &weekdayKeys()
{
    static const std::array<QString, 7> keys = {
        QStringLiteral("mon"),
        QStringLiteral("tue"),
        QStringLiteral("wed"),
        QStringLiteral("thu"),
        QStringLiteral("fri"),
        QStringLiteral("sat"),
        QStringLiteral("sun"),
    };
    return keys;
}

// Each early return leaves the remaining fields at the record's defaults.
core::ScheduleRecord scheduleRecord(const ScheduleChoice &choice, PageMode mode)
{
    // A new set without a schedule stores none; the editor keeps what the pickers and boxes hold,
    // so a scheduler switched off and on again later comes back as it was.
    const bool keepAll = mode == PageMode::Editor;
    core::ScheduleRecord record;
    if (!choice.scheduler && !keepAll) {
        return record;
    }
    record.Scheduler = choice.scheduler ? core::kYes : core::kNo;
    record.StartDate = core::datetext::shortDate(choice.date);
    record.StartTime = core::datetext::longTime(choice.time);
    if (!choice.repeat && !keepAll) {
        return record;
    }
    record.Repeat = choice.repeat ? core::kYes : core::kNo;
    record.SAccurancy = static_cast<qint16>(choice.mode);
    // Stays empty for mode 0. In mode 2, ticks at indexes 0 and 14 give "1,15", as days count from
    // 1.
    QStringList days;
    if (choice.mode == 1) {
        for (std::size_t i = 0; i < choice.weekdays.size(); ++i) {
            if (choice.weekdays[i]) {
                days << weekdayKeys()[i];
            }
        }
    } else if (choice.mode == 2) {
        for (std::size_t i = 0; i < choice.monthDays.size(); ++i) {
            if (choice.monthDays[i]) {
                days << QString::number(i + 1);
            }
        }
    }
    record.Period = days.join(QLatin1Char(','));
    return record;
}

// Starts from `fallback`, so a date or time that cannot be parsed keeps the fallback's value. Days
// are only switched on, never off: those already ticked in `fallback` stay ticked.
ScheduleChoice scheduleChoice(const core::ScheduleRecord &record, const ScheduleChoice &fallback)
{
    // The stored start and repetition show also while the scheduler is off: the editor keeps them.
    ScheduleChoice choice = fallback;
    choice.scheduler = record.Scheduler != 0;
    if (const auto when = core::datetext::parse(record.StartDate)) {
        choice.date = when->date();
    }
    // A time stored with its date (as some set files hold it) reads as well as a bare time.
    if (const auto time = core::datetext::parseTime(record.StartTime)) {
        choice.time = *time;
    } else if (const auto when = core::datetext::parse(record.StartTime)) {
        choice.time = when->time();
    }
    choice.repeat = record.Repeat != 0;
    // A mode outside 0 to 2 becomes 0, and the stored days are then ignored.
    choice.mode = record.SAccurancy >= 0 && record.SAccurancy <= 2 ? record.SAccurancy : 0;
    // An empty period splits into one empty item, which matches no weekday and is no number, so it
    // ticks nothing.
    const QStringList items = record.Period.split(QLatin1Char(','));
    for (const QString &item : items) {
        if (choice.mode == 1) {
            for (std::size_t i = 0; i < weekdayKeys().size(); ++i) {
                if (item == weekdayKeys()[i]) {
                    choice.weekdays[i] = true;
                }
            }
        } else if (choice.mode == 2) {
            bool ok = false;
            const int day = item.trimmed().toInt(&ok);
            if (ok && day >= 1 && day <= 31) {
                choice.monthDays[static_cast<std::size_t>(day - 1)] = true;
            }
        }
    }
    return choice;
}

// False only for a repeating schedule in mode 1 or 2 with no day ticked. Without the scheduler or
// repetition, no day is needed.
bool scheduleRunsSomeDay(const ScheduleChoice &choice)
{
    if (!choice.scheduler || !choice.repeat) {
        return true;
    }
    if (choice.mode == 1) {
        return std::find(choice.weekdays.cbegin(), choice.weekdays.cend(), true) != choice.weekdays.cend();
    }
    if (choice.mode == 2) {
        return std::find(choice.monthDays.cbegin(), choice.monthDays.cend(), true) != choice.monthDays.cend();
    }
    return true;
}

} // namespace editor
