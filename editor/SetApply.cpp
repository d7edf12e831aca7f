#include "editor/SetApply.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace editor
{
namespace
{

const QString kCrLf = QStringLiteral("\r\n");
// The tags of the sections that Apply builds anew; "DEST" takes its number.
const QRegularExpression kRebuiltSection(QStringLiteral("^<(FILES|VERSIONS|DEST\\d+)>$"));
// A line that opens or closes a section, as the loader finds them (exact letter case).
const QRegularExpression kSectionLine(QStringLiteral("^<(/?)(STATS|GENERAL|TIMESTAMP|SCHEDULER|FILES|VERSIONS|DEST\\d+)>$"));
const QRegularExpression kAnyTag(QStringLiteral("</?(STATS|GENERAL|TIMESTAMP|SCHEDULER|FILES|VERSIONS|DEST\\d*)>"),
                                 QRegularExpression::CaseInsensitiveOption);

struct Value
{
    QString key;
    QString value;
};

QString flag(bool on)
{
    return on ? QStringLiteral("-1") : QStringLiteral("0");
}

QString trueFalse(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

// A value the set file can carry: one line, and no text the readers take for a section tag.
bool storable(const QString &value)
{
    return !value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n')) && !kAnyTag.match(value).hasMatch();
}

QList<Value> singleValues(const SetEdits &e)
{
    QList<Value> values{
        {QStringLiteral("Exclude"), e.Exclude},
        {QStringLiteral("Include"), e.Include},
        {QStringLiteral("ExcludeFolders"), flag(e.ExcludeFolders)},
        {QStringLiteral("DestCount"), QString::number(e.destinations.size())},
    };
    if (e.Compression) {
        values.append({QStringLiteral("Compression"), QString::number(*e.Compression)});
    }
    if (e.RotationType) {
        values.append({QStringLiteral("RotationType"), QString::number(*e.RotationType)});
    }
    const TimeStampSettings &t = e.timeStamps;
    values += QList<Value>{
        {QStringLiteral("UseTimeStamp"), flag(e.UseTimeStamp)},
        {QStringLiteral("Accurancy"), QString::number(t.accuracy)},
        {QStringLiteral("TimeStampFormat"), t.format},
        {QStringLiteral("FormatIndex"), QString::number(t.formatIndex)},
        {QStringLiteral("DeleteBackups"), QString::number(t.deleteRule)},
        {QStringLiteral("KeepVersions"), QString::number(t.keepVersions)},
        {QStringLiteral("KeepQuantity"), QString::number(t.keepPeriod)},
        {QStringLiteral("KeepPeriodAccurancy"), QString::number(t.periodUnit)},
        {QStringLiteral("Incremental"), trueFalse(e.Incremental)},
        {QStringLiteral("ProtectData"), QString::number(e.ProtectData)},
        {QStringLiteral("BFPassword"), e.BFPassword},
        {QStringLiteral("ZIPName"), e.ZIPName},
        {QStringLiteral("Quality"), QStringLiteral("5")},
        {QStringLiteral("Scheduler"), QString::number(e.schedule.Scheduler)},
        {QStringLiteral("StartDate"), e.schedule.StartDate},
        {QStringLiteral("StartTime"), e.schedule.StartTime},
        {QStringLiteral("Repeat"), QString::number(e.schedule.Repeat)},
        {QStringLiteral("SAccurancy"), QString::number(e.schedule.SAccurancy)},
        {QStringLiteral("Period"), e.schedule.Period},
        {QStringLiteral("RunOnStart"), QStringLiteral("0")},
        {QStringLiteral("RunOnEnd"), QStringLiteral("0")},
    };
    return values;
}

// One line of a DEST block: its key, the field it takes and what the field is called in a
// refusal. Passwords are never named with their value.
struct DestinationLine
{
    const char *key;
    int field;
    const char *what;
    bool secret = false;
};

const DestinationLine kFtpLines[] = {
    {"FTPHost", 0, "FTP host"},
    {"FTPPort", 1, "FTP port"},
    {"FTPUser", 2, "FTP user name"},
    // Already in the scrambled form the file keeps.
    {"FTPPass", 3, "FTP password", true},
    {"FTPFolder", 4, "FTP folder"},
    {"FTPPassive", 5, "passive flag"},
};
const DestinationLine kEmailLines[] = {
    {"EmailID", 0, "e-mail address"},
    {"Subject", 1, "mail subject"},
    {"Body", 2, "mail body"},
};
const DestinationLine kLanLines[] = {
    {"LocalFolder", 0, "folder"},
};

template <std::size_t N>
QList<DestinationLine> linesOf(const DestinationLine (&table)[N])
{
    return QList<DestinationLine>(std::begin(table), std::end(table));
}

QList<DestinationLine> destinationLineTable(const DestinationItem &item)
{
    switch (destinationType(item.kind)) {
    case 1:
        return linesOf(kLanLines);
    case 2:
        return linesOf(kFtpLines);
    case 3:
        return linesOf(kEmailLines);
    default:
        return {};
    }
}

QString passiveText(const QString &field)
{
    if (field == QLatin1String("0")) {
        return QStringLiteral("False");
    }
    if (field == QLatin1String("1")) {
        return QStringLiteral("True");
    }
    return field;
}

QStringList destinationLines(const DestinationItem &item)
{
    const int type = destinationType(item.kind);
    if (type == 0) {
        return {};
    }
    QStringList lines{QStringLiteral("Type=") + QString::number(type)};
    for (const DestinationLine &line : destinationLineTable(item)) {
        const QString value = line.field == 5 && type == 2 ? passiveText(item.field(5)) : item.field(line.field);
        lines << QLatin1String(line.key) + QLatin1Char('=') + value;
    }
    return lines;
}

const QString kUnstorable = QStringLiteral("may not contain a line break or a section tag such as \"<FILES>\"");

// Why the edits cannot be written, or "" when every value fits the set file.
QString unstorableValue(const QList<Value> &values, const SetEdits &edits)
{
    for (const Value &v : values) {
        if (!storable(v.value)) {
            const bool secret = v.key == QLatin1String("BFPassword");
            return QStringLiteral("The value of %1 %2").arg(v.key, kUnstorable)
                   + (secret ? QStringLiteral(".") : QStringLiteral(": ") + v.value);
        }
    }
    for (const modGeneral::ChosenPath &file : edits.files) {
        if (!storable(file.Text)) {
            return QStringLiteral("A backup file's path %1: ").arg(kUnstorable) + file.Text;
        }
    }
    for (int i = 0; i < edits.destinations.size(); ++i) {
        const DestinationItem &item = edits.destinations.at(i);
        for (const DestinationLine &line : destinationLineTable(item)) {
            const QString value = item.field(line.field);
            if (!storable(value)) {
                return QStringLiteral("The %1 of destination %2 (%3) %4")
                           .arg(QLatin1String(line.what), QString::number(i + 1), item.details, kUnstorable)
                       + (line.secret ? QStringLiteral(".") : QStringLiteral(": ") + value);
            }
        }
    }
    for (const QString &version : edits.versions) {
        if (!storable(version)) {
            return QStringLiteral("A stored version line %1: ").arg(kUnstorable) + version;
        }
    }
    return QString();
}

// The first section of the text that opens and is not closed before the next section opens or
// the text ends, as "<NAME>"; "" when every section is whole. Such a text cannot be edited in
// place: where the section ends is anybody's guess.
QString unclosedSection(const QStringList &lines)
{
    QString open;
    for (const QString &line : lines) {
        const QRegularExpressionMatch tag = kSectionLine.match(line.trimmed());
        if (!tag.hasMatch()) {
            continue;
        }
        const bool closing = !tag.captured(1).isEmpty();
        const QString name = tag.captured(2);
        if (!closing) {
            if (!open.isEmpty()) {
                return QLatin1Char('<') + open + QLatin1Char('>');
            }
            open = name;
        } else if (name == open) {
            open.clear();
        }
    }
    return open.isEmpty() ? QString() : QLatin1Char('<') + open + QLatin1Char('>');
}

// The stored line of each path: the first line that carries a date and size wins, so a path
// stored twice is still written once with one date and size.
QHash<QString, QString> storedLineByPath(const QStringList &storedFiles)
{
    QHash<QString, QString> lines;
    for (const QString &line : storedFiles) {
        if (line.isEmpty()) {
            continue;
        }
        const QString path = line.section(QLatin1Char('\t'), 0, 0);
        auto found = lines.find(path);
        if (found == lines.end()) {
            lines.insert(path, line);
        } else if (!found->contains(QLatin1Char('\t'))) {
            *found = line;
        }
    }
    return lines;
}

int trailingLineBreaks(const QString &text)
{
    int breaks = 0;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (text.at(i) == QLatin1Char('\n')) {
            ++breaks;
        } else if (text.at(i) != QLatin1Char('\r')) {
            break;
        }
    }
    return breaks;
}

} // namespace

core::Result<QString> Apply(const QString &setText, const SetEdits &edits)
{
    using R = core::Result<QString>;
    if (edits.destinations.size() > core::kMaxDestinations) {
        return R::failure(QStringLiteral("A backup set can hold at most %1 destinations.").arg(core::kMaxDestinations));
    }
    const QList<Value> values = singleValues(edits);
    if (const QString why = unstorableValue(values, edits); !why.isEmpty()) {
        return R::failure(why);
    }

    QStringList lines = setText.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    if (const QString section = unclosedSection(lines); !section.isEmpty()) {
        return R::failure(QStringLiteral("The set file's section %1 is not closed before the next section or the "
                                         "file's end, so its properties cannot be saved without losing part of "
                                         "it. Please repair the set file.")
                              .arg(section));
    }

    // Keep every line outside the rebuilt sections, replacing the first line of each key.
    QStringList kept;
    QSet<QString> replaced;
    QString skipping;
    for (const QString &line : std::as_const(lines)) {
        if (!skipping.isEmpty()) {
            if (line.trimmed() == skipping) {
                skipping.clear();
            }
            continue;
        }
        const QRegularExpressionMatch rebuilt = kRebuiltSection.match(line.trimmed());
        if (rebuilt.hasMatch()) {
            skipping = QStringLiteral("</") + rebuilt.captured(1) + QLatin1Char('>');
            // The empty line that parted it from the section before goes with it.
            if (!kept.isEmpty() && kept.constLast().isEmpty()) {
                kept.removeLast();
            }
            continue;
        }
        QString out = line;
        for (const Value &v : values) {
            if (!replaced.contains(v.key) && line.startsWith(v.key + QLatin1Char('='))) {
                out = v.key + QLatin1Char('=') + v.value;
                replaced.insert(v.key);
                break;
            }
        }
        kept << out;
    }
    while (!kept.isEmpty() && kept.constLast().isEmpty()) {
        kept.removeLast();
    }

    const QHash<QString, QString> stored = storedLineByPath(edits.storedFiles);
    QString text = kept.join(kCrLf) + kCrLf + kCrLf + QStringLiteral("<FILES>") + kCrLf;
    for (const modGeneral::ChosenPath &file : edits.files) {
        if (file.Checked) {
            text += stored.value(file.Text, file.Text) + kCrLf;
        }
    }
    text += QStringLiteral("</FILES>") + kCrLf + kCrLf + QStringLiteral("<VERSIONS>") + kCrLf;
    for (const QString &version : edits.versions) {
        if (!version.isEmpty()) {
            text += version + kCrLf;
        }
    }
    text += QStringLiteral("</VERSIONS>") + kCrLf;
    for (int i = 0; i < edits.destinations.size(); ++i) {
        const QString n = QString::number(i + 1);
        text += kCrLf + QStringLiteral("<DEST") + n + QLatin1Char('>') + kCrLf;
        for (const QString &line : destinationLines(edits.destinations.at(i))) {
            text += line + kCrLf;
        }
        text += QStringLiteral("</DEST") + n + QLatin1Char('>') + kCrLf;
    }
    // Empty lines at the end stay: the set-file writer ends a new set with one.
    for (int extra = trailingLineBreaks(setText) - 1; extra > 0; --extra) {
        text += kCrLf;
    }
    return text;
}

} // namespace editor
