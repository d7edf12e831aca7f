// Turning LIST text into clsFtpFile records.
#include <QRegularExpression>

#include "ftp/clsFtpClient.h"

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

// Permissions, links, owner and group, size, the date column (month, day, time or year) and the
// name after one blank. Owner and group are matched as little text as possible, so the first
// "size month day time" run is the date even when an owner or group is called "may" or "dec".
bool readUnixLine(const QString &line, const QDateTime &now, clsFtpFile &file)
{
    static const QRegularExpression unix(
        QStringLiteral(
            "^([a-zA-Z-]\\S{9,})\\s+\\d+\\s+(.+?)\\s+(\\d+)\\s+"
            "(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)\\s+(\\d{1,2})\\s+(\\d{1,2}:\\d{2}|\\d{4}) (.+)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = unix.match(line);
    if (!m.hasMatch()) {
        return false;
    }
    bool sizeOk = false;
    file.FileSize = m.captured(3).toLongLong(&sizeOk);
    file.LastWriteTime = clsFtpClient::GetDateFromListing(m.captured(4) + QLatin1Char(' ') + m.captured(5)
                                                              + QLatin1Char(' ') + m.captured(6),
                                                          now);
    if (!sizeOk || !file.LastWriteTime.isValid()) {
        return false;
    }
    file.Permissions = m.captured(1);
    file.IsDirectory = file.Permissions.startsWith(QLatin1Char('d'));
    const QStringList people = m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    file.Owner = people.value(0);
    file.Group = people.value(1);
    file.Filename = m.captured(7);
    if (file.Permissions.startsWith(QLatin1Char('l'))) {
        const qsizetype arrow = file.Filename.indexOf(QLatin1String(" -> "));
        if (arrow >= 0) {
            file.FilePath = file.Filename.mid(arrow + 4);
            file.Filename.truncate(arrow);
        }
    }
    return true;
}

// "12-15-26  10:30AM       <DIR>          name" (month-day-year, 12- or 24-hour clock).
bool readDosLine(const QString &line, clsFtpFile &file)
{
    static const QRegularExpression dos(QStringLiteral(
        "^(\\d{2})-(\\d{2})-(\\d{2}|\\d{4})\\s+(\\d{1,2}):(\\d{2})\\s*([AaPp][Mm])?\\s+(<DIR>|\\d+)\\s+(.+)$"));
    const QRegularExpressionMatch m = dos.match(line);
    if (!m.hasMatch()) {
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
        QDateTime(QDate(year, m.captured(1).toInt(), m.captured(2).toInt()), QTime(hour, m.captured(5).toInt()));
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
    file.Filename = m.captured(8);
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
                                                                 QString *unreadableLine)
{
    QString text = listing;
    if (text.left(5).toLower() == QLatin1String("total")) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'));
        text = end < 0 ? QString() : text.mid(end + 1);
    }
    auto files = std::make_shared<clsFtpFiles>();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line.remove(QLatin1Char('\r'));
        if (line.isEmpty()) {
            break; // an empty line ends the listing
        }
        clsFtpFile file;
        if (!readUnixLine(line, now, file) && !readDosLine(line, file)) {
            if (unreadableLine) {
                *unreadableLine = line;
            }
            return nullptr;
        }
        files->Add(file, file.Filename);
    }
    return files;
}
