#include "editor/SetApply.h"

#include <optional>
#include <utility>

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
const QRegularExpression kSectionLine(
    QStringLiteral("^<(/?)(STATS|GENERAL|TIMESTAMP|SCHEDULER|FILES|VERSIONS|DEST\\d+)>$"));

// A key and the section the loader reads it from; a key line in any other section is not it.
struct Value
{
    QString key;
    QString value;
    QString section;
};

const QString kGeneral = QStringLiteral("GENERAL");
const QString kTimeStamp = QStringLiteral("TIMESTAMP");
const QString kScheduler = QStringLiteral("SCHEDULER");

QString flag(bool on)
{
    return on ? QStringLiteral("-1") : QStringLiteral("0");
}

QString trueFalse(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

// A value the set file can carry: one line. A section's tag inside it is its text: readers take a
// tag only as a line of its own.
bool storable(const QString &value)
{
    return !value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n'));
}

QList<Value> singleValues(const SetEdits &e)
{
    QList<Value> values{
        {QStringLiteral("Exclude"), e.Exclude, kGeneral},
        {QStringLiteral("Include"), e.Include, kGeneral},
        {QStringLiteral("ExcludeFolders"), flag(e.ExcludeFolders), kGeneral},
        {QStringLiteral("DestCount"), QString::number(e.destinations.size()), kGeneral},
    };
    if (e.Compression) {
        values.append({QStringLiteral("Compression"), QString::number(*e.Compression), kGeneral});
    }
    if (e.RotationType) {
        values.append({QStringLiteral("RotationType"), QString::number(*e.RotationType), kGeneral});
    }
    const TimeStampSettings &t = e.timeStamps;
    values += QList<Value>{
        {QStringLiteral("UseTimeStamp"), flag(e.UseTimeStamp), kGeneral},
        {QStringLiteral("Accurancy"), QString::number(t.accuracy), kTimeStamp},
        {QStringLiteral("TimeStampFormat"), t.format, kTimeStamp},
        {QStringLiteral("FormatIndex"), QString::number(t.formatIndex), kTimeStamp},
        {QStringLiteral("DeleteBackups"), QString::number(t.deleteRule), kTimeStamp},
        {QStringLiteral("KeepVersions"), QString::number(t.keepVersions), kTimeStamp},
        {QStringLiteral("KeepQuantity"), QString::number(t.keepPeriod), kTimeStamp},
        {QStringLiteral("KeepPeriodAccurancy"), QString::number(t.periodUnit), kTimeStamp},
        {QStringLiteral("Incremental"), trueFalse(e.Incremental), kGeneral},
        {QStringLiteral("ProtectData"), QString::number(e.ProtectData), kGeneral},
        {QStringLiteral("BFPassword"), e.BFPassword, kGeneral},
        {QStringLiteral("ZIPName"), e.ZIPName, kGeneral},
        {QStringLiteral("Quality"), QStringLiteral("5"), kGeneral},
        {QStringLiteral("Scheduler"), QString::number(e.schedule.Scheduler), kGeneral},
        {QStringLiteral("StartDate"), e.schedule.StartDate, kScheduler},
        {QStringLiteral("StartTime"), e.schedule.StartTime, kScheduler},
        {QStringLiteral("Repeat"), QString::number(e.schedule.Repeat), kScheduler},
        {QStringLiteral("SAccurancy"), QString::number(e.schedule.SAccurancy), kScheduler},
        {QStringLiteral("Period"), e.schedule.Period, kScheduler},
        {QStringLiteral("RunOnStart"), QStringLiteral("0"), kScheduler},
        {QStringLiteral("RunOnEnd"), QStringLiteral("0"), kScheduler},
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

const QString kUnstorable = QStringLiteral("may not contain a line break");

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

// The keys the program reads from each keyed section; a DEST block takes "DEST".
QStringList keysOf(const QString &section)
{
    if (section == QLatin1String("STATS")) {
        return {QStringLiteral("Ran"), QStringLiteral("ArchiveCount"), QStringLiteral("CurrentDestination")};
    }
    if (section.startsWith(QLatin1String("DEST"))) {
        QStringList keys{QStringLiteral("Type")};
        for (const auto &table : {linesOf(kLanLines), linesOf(kFtpLines), linesOf(kEmailLines)}) {
            for (const DestinationLine &line : table) {
                keys << QLatin1String(line.key);
            }
        }
        return keys;
    }
    QStringList keys;
    if (section == kGeneral) {
        keys << QStringLiteral("ItemName") << QStringLiteral("ItemType") << QStringLiteral("Destination")
             << QStringLiteral("LastFolder") << QStringLiteral("BackupType");
    }
    const QList<Value> values = singleValues(SetEdits());
    for (const Value &v : values) {
        if (v.section == section) {
            keys << v.key;
        }
    }
    return keys;
}

bool secretKey(const QString &key)
{
    return key == QLatin1String("BFPassword") || key == QLatin1String("FTPPass");
}

// The first key line that runs into the next one ("StartTime=10:00:00XRepeat=-1": the line of a
// key the section lacks follows inside the value), described for the user; "" when there is none.
QString runTogetherLine(const QStringList &lines)
{
    QString section;
    QStringList sectionLines;
    for (const QString &line : lines) {
        const QRegularExpressionMatch tag = kSectionLine.match(line.trimmed());
        if (!tag.hasMatch()) {
            if (!section.isEmpty()) {
                sectionLines << line;
            }
            continue;
        }
        if (tag.captured(1).isEmpty()) {
            section = tag.captured(2);
            sectionLines.clear();
            continue;
        }
        if (tag.captured(2) != section) {
            continue;
        }
        const QStringList keys = keysOf(section);
        QSet<QString> present;
        for (const QString &held : std::as_const(sectionLines)) {
            present.insert(held.section(QLatin1Char('='), 0, 0));
        }
        for (const QString &held : std::as_const(sectionLines)) {
            const QString key = held.section(QLatin1Char('='), 0, 0);
            if (!held.contains(QLatin1Char('=')) || !keys.contains(key)) {
                continue;
            }
            const QString value = held.mid(key.size() + 1);
            for (const QString &missing : keys) {
                const qsizetype at = value.indexOf(missing + QLatin1Char('='));
                if (present.contains(missing) || at < 0) {
                    continue;
                }
                // A password is never shown: the value is given only up to where it would start.
                const QString shown = secretKey(key)       ? QStringLiteral("...")
                                      : secretKey(missing) ? value.left(at + missing.size() + 1) + QStringLiteral("...")
                                                           : value;
                return QStringLiteral("the line of %1 in the section <%2> runs into the line of %3 (%1=%4)")
                    .arg(key, section, missing, shown);
            }
        }
        section.clear();
        sectionLines.clear();
    }
    return QString();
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

// The keys the editor writes that the loader reads as numbers or Booleans: without its line, such
// a key makes the set unreadable.
const QSet<QString> kReadAsNumbers{
    QStringLiteral("Compression"),
    QStringLiteral("ProtectData"),
    QStringLiteral("Scheduler"),
    QStringLiteral("DestCount"),
    QStringLiteral("RotationType"),
    QStringLiteral("Accurancy"),
    QStringLiteral("FormatIndex"),
    QStringLiteral("DeleteBackups"),
    QStringLiteral("KeepVersions"),
    QStringLiteral("Repeat"),
    QStringLiteral("SAccurancy"),
    QStringLiteral("RunOnStart"),
    QStringLiteral("RunOnEnd"),
};

// Adds the line as the last one of the section's first block; a text without it stays as it is.
void addLastLine(QStringList &lines, const QString &section, const QString &line)
{
    const QString open = QLatin1Char('<') + section + QLatin1Char('>');
    const QString close = QStringLiteral("</") + section + QLatin1Char('>');
    qsizetype at = 0;
    while (at < lines.size() && lines.at(at).trimmed() != open) {
        ++at;
    }
    while (at < lines.size() && lines.at(at).trimmed() != close) {
        ++at;
    }
    if (at < lines.size()) {
        lines.insert(at, line);
    }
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
    QString inSection;
    for (const QString &line : std::as_const(lines)) {
        if (!skipping.isEmpty()) {
            if (line.trimmed() == skipping) {
                skipping.clear();
            }
            continue;
        }
        if (const QRegularExpressionMatch tag = kSectionLine.match(line.trimmed()); tag.hasMatch()) {
            inSection = tag.captured(1).isEmpty() ? tag.captured(2) : QString();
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
            if (v.section == inSection && !replaced.contains(v.key) && line.startsWith(v.key + QLatin1Char('='))) {
                out = v.key + QLatin1Char('=') + v.value;
                replaced.insert(v.key);
                break;
            }
        }
        kept << out;
    }
    // A value the loader cannot do without, whose line its section lacks (lost in a line run
    // together with it), gets a line of its own again: the set loads once saved.
    for (const Value &v : values) {
        if (!replaced.contains(v.key) && kReadAsNumbers.contains(v.key)) {
            addLastLine(kept, v.section, v.key + QLatin1Char('=') + v.value);
        }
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

namespace
{

const QString kFilesValue = QStringLiteral("the list of files");
const QString kDestinationsValue = QStringLiteral("the destinations");
const QString kFiles = QStringLiteral("FILES");

QStringList plainLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    return lines;
}

// The section a tag line opens ("" for a closing tag or a line that is no tag); nothing for a
// line that is no tag.
std::optional<QString> sectionOpenedBy(const QString &line)
{
    const QRegularExpressionMatch tag = kSectionLine.match(line.trimmed());
    if (!tag.hasMatch()) {
        return std::nullopt;
    }
    return tag.captured(1).isEmpty() ? tag.captured(2) : QString();
}

bool isKeySection(const QString &section)
{
    return section == kGeneral || section == kTimeStamp || section == kScheduler;
}

// The values of a set text that the editor writes: "SECTION/key" for a key as the loader reads it
// (the first line in its section), and the file paths and the destination blocks as one value each.
QHash<QString, QString> editableValues(const QStringList &lines)
{
    QHash<QString, QString> values;
    QStringList files;
    QStringList destinations;
    QString section;
    for (const QString &line : lines) {
        if (const std::optional<QString> opened = sectionOpenedBy(line)) {
            section = *opened;
            if (line.trimmed().contains(QLatin1String("DEST"))) {
                destinations << line.trimmed();
            }
            continue;
        }
        if (isKeySection(section)) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            const QString id = section + QLatin1Char('/') + line.left(equals);
            if (equals > 0 && !values.contains(id)) {
                values.insert(id, line.mid(equals + 1));
            }
        } else if (section == kFiles && !line.isEmpty()) {
            files << line.section(QLatin1Char('\t'), 0, 0);
        } else if (section.startsWith(QLatin1String("DEST")) && !line.isEmpty()) {
            destinations << line;
        }
    }
    values.insert(kFilesValue, files.join(QLatin1Char('\n')));
    values.insert(kDestinationsValue, destinations.join(QLatin1Char('\n')));
    return values;
}

QString displayName(const QString &id)
{
    return id.mid(id.indexOf(QLatin1Char('/')) + 1);
}

// Writes the key's line in its section: the loader's line when there is one, else a new last line
// of the section. A text without the section is left as it is.
void writeKey(QStringList &lines, const QString &id, const QString &value)
{
    const QString section = id.left(id.indexOf(QLatin1Char('/')));
    const QString key = displayName(id);
    QString in;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const std::optional<QString> opened = sectionOpenedBy(lines.at(i))) {
            if (in == section && opened->isEmpty()) {
                lines.insert(i, key + QLatin1Char('=') + value);
                return;
            }
            in = *opened;
            continue;
        }
        if (in == section && lines.at(i).startsWith(key + QLatin1Char('='))) {
            lines[i] = key + QLatin1Char('=') + value;
            return;
        }
    }
}

// The lines between a section's tag lines, tags excluded; nothing without the section.
std::optional<std::pair<qsizetype, qsizetype>> sectionBody(const QStringList &lines, const QString &section)
{
    const QString open = QLatin1Char('<') + section + QLatin1Char('>');
    const QString close = QStringLiteral("</") + section + QLatin1Char('>');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).trimmed() == open) {
            for (qsizetype j = i + 1; j < lines.size(); ++j) {
                if (lines.at(j).trimmed() == close) {
                    return std::make_pair(i + 1, j);
                }
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// An empty FILES section for a set that has none (one made by hand), where Apply writes it: before
// VERSIONS and the destinations, or after the last section; gives its body (no lines yet).
std::pair<qsizetype, qsizetype> addFilesSection(QStringList &lines)
{
    qsizetype at = lines.size();
    while (at > 0 && lines.at(at - 1).isEmpty()) {
        --at;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<QString> opened = sectionOpenedBy(lines.at(i));
        if (opened && (*opened == QLatin1String("VERSIONS") || opened->startsWith(QLatin1String("DEST")))) {
            at = i;
            break;
        }
    }
    const QStringList section{QStringLiteral("<FILES>"), QStringLiteral("</FILES>")};
    QStringList added = section;
    if (at < lines.size() && !lines.at(at).isEmpty()) {
        added << QString();
    }
    if (at > 0 && !lines.at(at - 1).isEmpty()) {
        added.prepend(QString());
    }
    for (qsizetype i = 0; i < added.size(); ++i) {
        lines.insert(at + i, added.at(i));
    }
    const qsizetype open = at + added.indexOf(section.first());
    return {open + 1, open + 1};
}

// The DEST blocks of the lines, each with the empty line before it, taken out of `lines`.
QStringList takeDestinationBlocks(QStringList &lines)
{
    QStringList blocks;
    QStringList kept;
    bool inBlock = false;
    for (const QString &line : std::as_const(lines)) {
        const std::optional<QString> opened = sectionOpenedBy(line);
        if (!inBlock && opened && opened->startsWith(QLatin1String("DEST"))) {
            inBlock = true;
            if (!kept.isEmpty() && kept.constLast().isEmpty()) {
                kept.removeLast();
            }
            blocks << QString();
        }
        if (inBlock) {
            blocks << line;
            inBlock = !(opened && opened->isEmpty());
        } else {
            kept << line;
        }
    }
    lines = kept;
    return blocks;
}

} // namespace

core::Result<MergedEdits> ApplyOnto(const QString &opened,
                                    const QString &current,
                                    const SetEdits &edits,
                                    const QStringList &overrule)
{
    using R = core::Result<MergedEdits>;
    const core::Result<QString> mine = Apply(opened, edits);
    if (!mine) {
        return R::failure(mine.error());
    }
    if (current == opened) {
        return MergedEdits{*mine, {}};
    }
    // Apply refuses what it cannot edit in place; the text as it is now must pass the same test.
    QStringList lines = plainLines(current);
    if (const QString section = unclosedSection(lines); !section.isEmpty()) {
        return R::failure(QStringLiteral("The set file's section %1 is not closed before the next section or the "
                                         "file's end, so its properties cannot be saved without losing part of "
                                         "it. Please repair the set file.")
                              .arg(section));
    }

    const QStringList mineLines = plainLines(*mine);
    const QHash<QString, QString> was = editableValues(plainLines(opened));
    const QHash<QString, QString> wanted = editableValues(mineLines);
    const QHash<QString, QString> now = editableValues(lines);

    QStringList changed;
    MergedEdits merged;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        const std::optional<QString> before =
            was.contains(it.key()) ? std::optional<QString>(was.value(it.key())) : std::nullopt;
        const std::optional<QString> there =
            now.contains(it.key()) ? std::optional<QString>(now.value(it.key())) : std::nullopt;
        if (before == it.value()) {
            continue;
        }
        changed << it.key();
        if (there != before && there != it.value() && !overrule.contains(displayName(it.key()))) {
            merged.conflicts << displayName(it.key());
        }
    }
    if (!merged.conflicts.isEmpty()) {
        merged.conflicts.sort();
        return merged;
    }

    for (const QString &id : std::as_const(changed)) {
        if (id == kFilesValue) {
            // Apply always writes the section.
            const auto from = sectionBody(mineLines, kFiles);
            const std::optional<std::pair<qsizetype, qsizetype>> held = sectionBody(lines, kFiles);
            const std::pair<qsizetype, qsizetype> to = held ? *held : addFilesSection(lines);
            // A file still chosen keeps the date and size the file holds now.
            QStringList storedNow;
            for (qsizetype i = to.first; i < to.second; ++i) {
                storedNow << lines.at(i);
            }
            const QHash<QString, QString> stored = storedLineByPath(storedNow);
            QStringList body;
            for (qsizetype i = from->first; i < from->second; ++i) {
                const QString &line = mineLines.at(i);
                body << stored.value(line.section(QLatin1Char('\t'), 0, 0), line);
            }
            lines.remove(to.first, to.second - to.first);
            for (qsizetype i = 0; i < body.size(); ++i) {
                lines.insert(to.first + i, body.at(i));
            }
        } else if (id == kDestinationsValue) {
            takeDestinationBlocks(lines);
            QStringList wantedLines = mineLines;
            const QStringList blocks = takeDestinationBlocks(wantedLines);
            qsizetype end = lines.size();
            while (end > 0 && lines.at(end - 1).isEmpty()) {
                --end;
            }
            for (qsizetype i = 0; i < blocks.size(); ++i) {
                lines.insert(end + i, blocks.at(i));
            }
        } else {
            writeKey(lines, id, wanted.value(id));
        }
    }
    merged.text = lines.join(kCrLf);
    return merged;
}

QString UnreadablePart(const QString &setText)
{
    const QStringList lines = plainLines(setText);
    if (const QString section = unclosedSection(lines); !section.isEmpty()) {
        return QStringLiteral("the section %1 is not closed before the next section or the file's end").arg(section);
    }
    return runTogetherLine(lines);
}

} // namespace editor
