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

QStringList destinationLines(const DestinationItem &item)
{
    const QStringList f = splitTag(item.tag);
    switch (destinationType(item.kind)) {
    case 1:
        return {QStringLiteral("Type=1"), QStringLiteral("LocalFolder=") + item.tag};
    case 2: {
        QString passive = tagField(f, 5);
        if (passive == QLatin1String("0")) {
            passive = QStringLiteral("False");
        } else if (passive == QLatin1String("1")) {
            passive = QStringLiteral("True");
        }
        return {QStringLiteral("Type=2"),
                QStringLiteral("FTPHost=") + tagField(f, 0),
                QStringLiteral("FTPPort=") + tagField(f, 1),
                QStringLiteral("FTPUser=") + tagField(f, 2),
                // Already in the scrambled form the file keeps.
                QStringLiteral("FTPPass=") + tagField(f, 3),
                QStringLiteral("FTPFolder=") + tagField(f, 4),
                QStringLiteral("FTPPassive=") + passive};
    }
    case 3:
        return {QStringLiteral("Type=3"),
                QStringLiteral("EmailID=") + tagField(f, 0),
                QStringLiteral("Subject=") + tagField(f, 1),
                QStringLiteral("Body=") + tagField(f, 2)};
    default:
        return {};
    }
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
    QStringList written;
    for (const Value &v : values) {
        written << v.value;
    }
    for (const modGeneral::ChosenPath &file : edits.files) {
        written << file.Text;
    }
    for (const DestinationItem &item : edits.destinations) {
        written << item.kind << item.tag;
    }
    written += edits.versions;
    for (const QString &value : std::as_const(written)) {
        if (!storable(value)) {
            return R::failure(
                QStringLiteral("A value may not contain a line break or a section tag such as \"<FILES>\": ") + value);
        }
    }

    // Keep every line outside the rebuilt sections, replacing the first line of each key.
    QStringList lines = setText.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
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
