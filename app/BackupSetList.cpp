/*
 * Builds the rows of the set list from set files. One entry reads a single named file, another
 * walks the data folder; both turn the bytes into text and hand it to BuildSetListRow, which
 * decodes it, cuts out its sections and fills the columns. A required value that cannot be read
 * travels up as a failed result and ends as an invalid row, so one damaged file does not stop the
 * listing. The functions keep no state between calls.
 */
#include "app/BackupSetList.h"

#include <QDir>
#include <QFile>

#include "app/NextRun.h"
#include "core/LeftOutNote.h"
#include "core/SetStore.h"
#include "core/ValueText.h"
#include "core/modGeneral.h"

namespace app
{
namespace
{

const QString kUnknown = QStringLiteral("Unknown");
const QString kInvalidFile = QStringLiteral("Invalid file");
const QString kIncrementalBackup = QStringLiteral("Incremental Backup");
const QString kFullBackup = QStringLiteral("Full Backup");
const QString kSendToAll = QStringLiteral("2");

QString destinationSection(int slot)
{
    return QStringLiteral("DEST") + QString::number(slot);
}

// "All (LAN, FTP)": every destination type of a set that sends each run to all its destinations,
// in the order of first appearance.
core::Result<QString> allDestinationsText(const QString &text, const QString &general)
{
    const auto count = core::valuetext::toInteger(modGeneral::GetValue(general, QStringLiteral("DestCount")));
    if (!count) {
        return core::Result<QString>::failure(count.error());
    }
    // The bound is checked before the loop, so a damaged count cannot drive a long search. A count
    // of 0 passes and gives "All ()".
    if (*count < 0 || *count > core::kMaxDestinations) {
        return core::Result<QString>::failure(
            QStringLiteral("A set holds 0 to %1 destinations, not %2").arg(core::kMaxDestinations).arg(*count));
    }
    static const struct
    {
        const char *type;
        const char *name;
    } kinds[] = {{"Type=1", "LAN"}, {"Type=2", "FTP"}, {"Type=3", "Email"}};

    // One pass: each destination's section is looked for after the one before it.
    QString list;
    // Holds the offset just past the last closing tag. If "</DEST1>" (8 characters) is found at
    // 100, the search for "<DEST2>" begins at 108.
    qsizetype from = 0;
    for (int j = 1; j <= *count; ++j) {
        const QString open = QLatin1Char('<') + destinationSection(j) + QLatin1Char('>');
        const QString close = QStringLiteral("</") + destinationSection(j) + QLatin1Char('>');
        const qsizetype start = modGeneral::IndexOfTagLine(text, open, from);
        const qsizetype end = start < 0 ? -1 : modGeneral::IndexOfTagLine(text, close, start + open.size());
        // A section that is missing or not closed ends the walk without a failure; the kinds found
        // so far are still shown.
        if (end < 0) {
            break;
        }
        const QStringView dest = QStringView(text).sliced(start + open.size(), end - start - open.size());
        from = end + close.size();
        if (dest.isEmpty()) {
            break;
        }
        for (const auto &kind : kinds) {
            // Each kind is named once: destinations of type 2, 1 and 2 give "FTP, LAN".
            if (dest.contains(QLatin1String(kind.type)) && !list.contains(QLatin1String(kind.name))) {
                list += QLatin1String(kind.name) + QStringLiteral(", ");
            }
        }
    }
    // Every name was added with a separator behind it, so the last one is cut: "FTP, LAN, "
    // becomes "FTP, LAN".
    if (list.size() > 2 && list.endsWith(QStringLiteral(", "))) {
        list.chop(2);
    }
    return QString(QStringLiteral("All (") + list + QLatin1Char(')'));
}

// Works out the current destination's type first and only then looks at the rotation. A set that
// sends to all therefore still fails when its CurrentDestination, or the Type in that section,
// cannot be read.
core::Result<QString> nextLocation(const QString &text, const QString &general)
{
    const auto current = core::valuetext::toInteger(modGeneral::GetValue(text, QStringLiteral("CurrentDestination")));
    if (!current) {
        return core::Result<QString>::failure(current.error());
    }
    QString location;
    // A CurrentDestination of 2 selects the section DEST2.
    const QString dest = modGeneral::CutSection(text, destinationSection(*current));
    // A block without lines (a destination of no known type) names no location.
    if (!dest.trimmed().isEmpty()) {
        const auto type = core::valuetext::toInteger(modGeneral::GetValue(dest, QStringLiteral("Type")));
        if (!type) {
            return core::Result<QString>::failure(type.error());
        }
        location = destinationTypeText(*type);
    }
    // Replaces the single location found above, since such a run has no one next destination.
    if (modGeneral::GetValue(general, QStringLiteral("RotationType")) == kSendToAll) {
        return allDestinationsText(text, general);
    }
    return location;
}

// Keeps only the name, which must be saved before the columns are cleared. Calling it again on an
// invalid row is harmless, and BuildSetListRow may do so.
void fillInvalid(SetListRow &row)
{
    row.valid = false;
    const QString name = row.text(SetColumn::ItemName);
    row.columns = {};
    row.text(SetColumn::ItemName) = name;
    row.text(SetColumn::ItemType) = kUnknown;
    row.text(SetColumn::NextLocation) = kInvalidFile;
}

QString orUnknown(const QString &value)
{
    return value.isEmpty() ? kUnknown : value;
}

} // namespace

// An unknown type gives an empty text, not a failure, so the row stays valid with a blank
// location.
QString destinationTypeText(qint16 type)
{
    switch (type) {
    case 1:
        return QStringLiteral("Local/LAN");
    case 2:
        return QStringLiteral("FTP");
    case 3:
        return QStringLiteral("Email");
    default:
        return QString();
    }
}

QString statusToolTip(const QString &status, const QString &stats)
{
    const QString note =
        core::leftout::noteOfStoredValue(modGeneral::GetValue(stats, QLatin1String(core::leftout::kKey)));
    return note.isEmpty() ? status : status + QStringLiteral("\n\n") + note;
}

SetListRow BuildSetListRow(const QString &setName, const QString &fileText)
{
    SetListRow row;
    row.text(SetColumn::ItemName) = setName;

    // Empty text skips the decoding. ListBackupSets passes it for a file it could not read.
    const QString text = fileText.isEmpty() ? fileText : modEncrypt::DecodeSetText(fileText);
    const QString stats = modGeneral::CutSection(text, QStringLiteral("STATS"));
    const QString general = modGeneral::CutSection(text, QStringLiteral("GENERAL"));

    if (stats.isEmpty()) {
        fillInvalid(row);
    } else {
        // Only the exact value "1" means incremental; a missing or different BackupType shows as a
        // full backup.
        const bool incremental = modGeneral::GetValue(general, QStringLiteral("BackupType")) == QLatin1String("1");
        row.text(SetColumn::ItemType) = incremental ? kIncrementalBackup : kFullBackup;
        row.text(SetColumn::LastRunTime) = modGeneral::GetValue(stats, QStringLiteral("LastRunTime"));
        row.text(SetColumn::Status) = orUnknown(modGeneral::GetValue(stats, QStringLiteral("Status")));
        row.text(SetColumn::CreationTime) = orUnknown(modGeneral::GetValue(stats, QStringLiteral("CreationTime")));
        row.text(SetColumn::Duration) = modGeneral::GetValue(stats, QStringLiteral("Duration"));
        row.statusTip = statusToolTip(row.text(SetColumn::Status), stats);
        const core::Result<QString> location = nextLocation(text, general);
        if (location) {
            row.text(SetColumn::NextLocation) = *location;
        } else {
            // Takes back the columns filled above, so a row never mixes run details with the
            // invalid mark.
            fillInvalid(row);
        }
    }

    // Read for invalid rows too: a set with an empty STATS section can still show its next run.
    // This must come after the steps above, because fillInvalid would blank that column.
    QString scheduler = modGeneral::GetValue(general, QStringLiteral("Scheduler"));
    if (scheduler.isEmpty()) {
        scheduler = QStringLiteral("0");
    }
    const auto scheduled = core::valuetext::toBoolean(scheduler);
    if (!scheduled) {
        fillInvalid(row);
    } else if (*scheduled != 0) {
        row.text(SetColumn::NextRunTime) = CalculateDate(modGeneral::CutSection(text, QStringLiteral("SCHEDULER")));
    }
    return row;
}

std::optional<SetListRow> ReadBackupSetRow(const QString &setName)
{
    const core::Result<QString> path = modGeneral::SetFilePath(setName);
    if (!path) {
        return std::nullopt;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, so the error state has to be checked or a
    // partial file would pass as whole.
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return BuildSetListRow(setName, modGeneral::SetTextFromBytes(bytes));
}

QList<SetListRow> ListBackupSets()
{
    const QString extension = QLatin1String(modGeneral::kSetFileExtension);
    // The name is put back together with ".sbd" when the set loads, so the extension must match
    // exactly. Sorted by name as the desktop's file manager lists them.
    QDir data(modGeneral::DataFolder(),
              QLatin1Char('*') + extension,
              QDir::Name | QDir::IgnoreCase,
              QDir::Files | QDir::CaseSensitive);
    QList<SetListRow> rows;
    const QStringList names = data.entryList();
    for (const QString &fileName : names) {
        QFile file(data.filePath(fileName));
        // Stays empty when opening or reading fails, which makes BuildSetListRow give an invalid
        // row. ReadBackupSetRow returns nothing in that case.
        QString text;
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            if (file.error() == QFileDevice::NoError) {
                text = modGeneral::SetTextFromBytes(bytes);
            }
        }
        // The set name is the file name without its extension: "Docs.sbd" becomes "Docs".
        rows.append(BuildSetListRow(fileName.chopped(extension.size()), text));
    }
    return rows;
}

} // namespace app
