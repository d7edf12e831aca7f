// Turning LIST text into clsFtpFile records.
#include <algorithm>

#include <QHash>
#include <QRegularExpression>
#include <QVarLengthArray>

#include "ftp/ListingParser.h"
#include "ftp/clsFtpClient.h"

namespace ftp
{

/// What one listing's UNIX lines repeat. Its dates are read against one "now"; a listing repeats
/// few distinct date columns, and each costs a look at the local time zone's rules (a file
/// system call on some systems), so each distinct column is read once; the store is emptied when
/// it grows large.
class ListingRepeats final
{
public:
    explicit ListingRepeats(const QDateTime &now)
        : m_now(now)
    {}

    QDateTime dateOf(QStringView month, QStringView day, QStringView timeOrYear)
    {
        QString column;
        column.reserve(month.size() + day.size() + timeOrYear.size() + 2);
        column.append(month).append(QLatin1Char(' ')).append(day).append(QLatin1Char(' ')).append(timeOrYear);
        const auto known = m_known.constFind(column);
        if (known != m_known.cend()) {
            return *known;
        }
        if (m_known.size() >= kMaxKnown) {
            m_known.clear();
        }
        const QDateTime date = clsFtpClient::GetDateFromListing(column, m_now);
        m_known.insert(column, date);
        return date;
    }

    /// The local date and time of a DOS line's fields (not checked: an impossible date or time
    /// gives an invalid date-time).
    QDateTime localDateTime(int year, int month, int day, int hour, int minute)
    {
        // Every field below 100, the year below 10000: each key stands for one set of fields.
        const qint64 key = (((qint64(year) * 100 + month) * 100 + day) * 100 + hour) * 100 + minute;
        const auto known = m_knownLocal.constFind(key);
        if (known != m_knownLocal.cend()) {
            return *known;
        }
        if (m_knownLocal.size() >= kMaxKnown) {
            m_knownLocal.clear();
        }
        const QDateTime date(QDate(year, month, day), QTime(hour, minute));
        m_knownLocal.insert(key, date);
        return date;
    }

    /// The text, sharing the copy made for the line before when it is the same: permissions,
    /// owner and group mostly repeat from line to line, and a listing of a million lines would
    /// otherwise hold a million copies of each.
    QString shared(QStringView text, QString &last)
    {
        if (text != last) {
            last = text.toString();
        }
        return last;
    }

    QString lastPermissions;
    QString lastOwner;
    QString lastGroup;

private:
    static constexpr qsizetype kMaxKnown = 4096;
    QDateTime m_now;
    QHash<QString, QDateTime> m_known;
    QHash<qint64, QDateTime> m_knownLocal;
};

} // namespace ftp

namespace
{

const QStringList &months()
{
    static const QStringList names = {QStringLiteral("jan"),
                                      QStringLiteral("feb"),
                                      QStringLiteral("mar"),
                                      QStringLiteral("apr"),
                                      QStringLiteral("may"),
                                      QStringLiteral("jun"),
                                      QStringLiteral("jul"),
                                      QStringLiteral("aug"),
                                      QStringLiteral("sep"),
                                      QStringLiteral("oct"),
                                      QStringLiteral("nov"),
                                      QStringLiteral("dec")};
    return names;
}

bool allDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

bool isMonth(QStringView text)
{
    return text.size() == 3 && std::any_of(months().cbegin(), months().cend(), [text](const QString &month) {
               return text.compare(month, Qt::CaseInsensitive) == 0;
           });
}

// "10:30", "9:05" or "2024".
bool isTimeOrYear(QStringView text)
{
    if (text.size() == 4 && allDigits(text)) {
        return true;
    }
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    return (colon == 1 || colon == 2) && text.size() == colon + 3 && allDigits(text.left(colon))
           && allDigits(text.mid(colon + 1));
}

// Permissions, links, owner and group, size, the date column (month, day, time or year) and the
// name after one blank (further blanks belong to the name, which may be nothing but blanks). The
// first "size month day time" run of fields is the date, so an owner or group called "may" or
// "dec" is still an owner or group; servers that leave out the group, or owner and group both
// (some embedded and Windows servers), are read too.
// The line is cut into fields once and each field is looked at a fixed number of times, so the
// time grows with the line's length only, whatever a server puts into it.
bool readUnixLine(const QString &line, ftp::ListingRepeats &repeats, clsFtpFile &file)
{
    struct Field
    {
        qsizetype begin;
        qsizetype end;
    };
    QVarLengthArray<Field, 32> fields;
    for (qsizetype i = 0; i < line.size();) {
        if (line.at(i).isSpace()) {
            ++i;
            continue;
        }
        const qsizetype begin = i;
        while (i < line.size() && !line.at(i).isSpace()) {
            ++i;
        }
        fields.append({begin, i});
    }
    const auto text = [&](qsizetype n) {
        return QStringView(line).mid(fields.at(n).begin, fields.at(n).end - fields.at(n).begin);
    };
    if (fields.size() < 6 || fields.at(0).begin != 0) {
        return false;
    }
    const QStringView permissions = text(0);
    const QChar kind = permissions.at(0);
    if (permissions.size() < 10 || !((kind.isLetter() && kind.unicode() < 128) || kind == QLatin1Char('-'))
        || !allDigits(text(1))) {
        return false;
    }
    // Owner and group, when there, take fields 2 up to the size; the name is what follows the
    // blank after the date, at least one character.
    for (qsizetype size = 2; size + 3 < fields.size(); ++size) {
        const qsizetype timeEnd = fields.at(size + 3).end;
        if (!allDigits(text(size)) || !isMonth(text(size + 1)) || text(size + 2).size() > 2
            || !allDigits(text(size + 2)) || !isTimeOrYear(text(size + 3)) || timeEnd + 1 >= line.size()
            || line.at(timeEnd) != QLatin1Char(' ')) {
            continue;
        }
        bool sizeOk = false;
        file.FileSize = text(size).toLongLong(&sizeOk);
        file.LastWriteTime = repeats.dateOf(text(size + 1), text(size + 2), text(size + 3));
        if (!sizeOk || !file.LastWriteTime.isValid()) {
            return false;
        }
        file.Permissions = repeats.shared(permissions, repeats.lastPermissions);
        file.IsDirectory = kind == QLatin1Char('d');
        file.Owner = size > 2 ? repeats.shared(text(2), repeats.lastOwner) : QString();
        file.Group = size > 3 ? repeats.shared(text(3), repeats.lastGroup) : QString();
        file.Filename = line.mid(timeEnd + 1);
        if (kind == QLatin1Char('l')) {
            const qsizetype arrow = file.Filename.indexOf(QLatin1String(" -> "));
            if (arrow >= 0) {
                file.FilePath = file.Filename.mid(arrow + 4);
                file.Filename.truncate(arrow);
            }
        }
        return true;
    }
    return false;
}

// Where IIS writes the name of a DOS-style line: from the 40th character on.
constexpr qsizetype kDosNameColumn = 39;

bool blanksOnly(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c == QLatin1Char(' ');
    });
}

// Where the name of a DOS-style line begins, given where its size or <DIR> ends; -1 for none.
// In the fixed columns IIS writes, the name starts at the 40th character and keeps the blanks it
// begins with (a name may be nothing but blanks); elsewhere it starts after the blanks that
// follow the size, or, when only blanks follow, after the first of them.
qsizetype dosNameStart(const QString &line, qsizetype sizeEnd)
{
    if (sizeEnd < kDosNameColumn
        && blanksOnly(QStringView(line).mid(sizeEnd, std::min(line.size(), kDosNameColumn) - sizeEnd))) {
        return line.size() > kDosNameColumn ? kDosNameColumn : -1;
    }
    qsizetype at = sizeEnd;
    while (at < line.size() && line.at(at) == QLatin1Char(' ')) {
        ++at;
    }
    if (at == line.size()) {
        at = sizeEnd + 1;
    }
    return at < line.size() ? at : -1;
}

// "12-15-26  10:30AM       <DIR>          name" (month-day-year, 12- or 24-hour clock).
bool readDosLine(const QString &line, ftp::ListingRepeats &repeats, clsFtpFile &file)
{
    // Possessive runs of blanks: a line of a great many blanks is read in one pass.
    static const QRegularExpression dos(QStringLiteral(
        "^(\\d{2})-(\\d{2})-(\\d{2}|\\d{4})\\s++(\\d{1,2}):(\\d{2})(?:\\s*+([AaPp][Mm]))?\\s++(<DIR>|\\d++) "));
    const QRegularExpressionMatch m = dos.match(line);
    if (!m.hasMatch()) {
        return false;
    }
    const qsizetype nameStart = dosNameStart(line, m.capturedEnd(7));
    if (nameStart < 0) {
        return false;
    }
    file = clsFtpFile{};
    int year = m.captured(3).toInt();
    if (m.captured(3).size() == 2) {
        year += year < 30 ? 2000 : 1900;
    }
    int hour = m.captured(4).toInt();
    const QString half = m.captured(6).toUpper();
    if (!half.isEmpty()) {
        if (hour < 1 || hour > 12) {
            return false;
        }
        hour = hour % 12 + (half == QLatin1String("PM") ? 12 : 0);
    }
    file.LastWriteTime =
        repeats.localDateTime(year, m.captured(1).toInt(), m.captured(2).toInt(), hour, m.captured(5).toInt());
    if (!file.LastWriteTime.isValid()) {
        return false;
    }
    if (m.captured(7) == QLatin1String("<DIR>")) {
        file.IsDirectory = true;
    } else {
        bool ok = false;
        file.FileSize = m.captured(7).toLongLong(&ok);
        if (!ok) {
            return false;
        }
    }
    file.Filename = line.mid(nameStart);
    return true;
}

} // namespace

QDateTime clsFtpClient::GetDateFromListing(const QString &column, const QDateTime &now)
{
    const QStringList parts = column.simplified().split(QLatin1Char(' '));
    if (parts.size() != 3) {
        return {};
    }
    const int month = static_cast<int>(months().indexOf(parts[0].toLower())) + 1;
    const int day = parts[1].toInt();
    if (!parts[2].contains(QLatin1Char(':'))) {
        return QDateTime(QDate(parts[2].toInt(), month, day), QTime(0, 0));
    }
    const QTime time = QTime::fromString(parts[2], QStringLiteral("H:mm"));
    // Listings leave the year out for recent files; a date that would lie ahead of now (beyond a
    // day of clock difference) is from last year.
    const int year = now.date().year();
    QDateTime date(QDate(year, month, day), time);
    if (!date.isValid() || date > now.addDays(1)) {
        date = QDateTime(QDate(year - 1, month, day), time);
    }
    return date.isValid() ? date : QDateTime();
}

std::shared_ptr<clsFtpFiles> clsFtpClient::ParseDirectoryListing(const QString &listing,
                                                                 const QDateTime &now,
                                                                 QStringList *unreadableLines)
{
    ftp::ListingParser parser(now);
    for (qsizetype start = 0; start <= listing.size() && !parser.ended();) {
        qsizetype end = listing.indexOf(QLatin1Char('\n'), start);
        if (end < 0) {
            end = listing.size();
        }
        parser.addLine(listing.mid(start, end - start));
        start = end + 1;
    }
    if (unreadableLines) {
        unreadableLines->append(parser.unreadableLines());
    }
    return parser.finish();
}

namespace ftp
{

ListingParser::ListingParser(const QDateTime &now)
    : m_repeats(std::make_unique<ListingRepeats>(now))
    , m_files(std::make_shared<clsFtpFiles>())
{}

ListingParser::~ListingParser() = default;

void ListingParser::addLine(QString line)
{
    if (m_ended) {
        return;
    }
    if (m_first) {
        m_first = false;
        // A leading "total" line is the server's block count, not an entry.
        if (QStringView(line).left(5).compare(QLatin1String("total"), Qt::CaseInsensitive) == 0) {
            return;
        }
    }
    line.remove(QLatin1Char('\r'));
    if (line.isEmpty()) {
        m_ended = true; // an empty line ends the listing
        return;
    }
    clsFtpFile file;
    if (line.size() > clsFtpClient::kMaxListingLineBytes
        || (!readUnixLine(line, *m_repeats, file) && !readDosLine(line, *m_repeats, file))) {
        // One odd entry must not hide the others: it is left out and named.
        m_skipped = true;
        m_unreadable.append(line);
        return;
    }
    QString key = file.Filename;
    m_files->Add(std::move(file), std::move(key));
}

std::shared_ptr<clsFtpFiles> ListingParser::finish()
{
    // Not a single line read: a listing in some other format, which no entry would show truly.
    if (m_skipped && m_files->Count() == 0) {
        return nullptr;
    }
    return m_files;
}

} // namespace ftp
