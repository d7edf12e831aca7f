/*
 * Turns the entries a run left out into a single text field, and that field back into a note for
 * the user. The count travels separately from the entries, since only the first few are stored,
 * and note() works out from the two how many go unnamed. Entries are escaped before they are
 * joined and unescaped only after the split. The stored order is the order given, so sorted() has
 * to be applied beforehand where order matters.
 */
#include "core/LeftOutNote.h"

#include <algorithm>

#include "core/LineSafeText.h"
#include "core/modGeneral.h"

namespace core::leftout
{

QStringList sorted(QStringList entries)
{
    // A path's end, " (", sorts before every character a longer path of the same start goes on
    // with, so sorting whole entries sorts their paths.
    std::sort(entries.begin(), entries.end(), [](const QString &a, const QString &b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        // Entries that differ only in letter case would otherwise compare as equal, and std::sort
        // may leave equal entries in any order.
        return folded != 0 ? folded < 0 : a < b;
    });
    return entries;
}

QString storedValue(int count, const QStringList &entries)
{
    if (count <= 0) {
        return QString();
    }
    // The full count goes first, even when fewer entries follow: 12 entries are stored as "12" and
    // the first ten.
    QStringList fields{QString::number(count)};
    for (const QString &entry : entries.mid(0, kNamedInSet)) {
        fields << core::escapeLineBreakers(entry);
    }
    return fields.join(QLatin1Char('|'));
}

QString note(int count, const QStringList &entries, int named)
{
    if (count <= 0) {
        return QString();
    }
    const QStringList shown = entries.mid(0, named);
    QStringList lines{count == 1 ? QStringLiteral("1 entry could not be read and was left out:")
                                 : QStringLiteral("%1 entries could not be read and were left out:").arg(count)};
    lines << shown;
    // Measured against the count, not the list, so a stored "12" with ten entries still reports 2
    // more.
    const qsizetype more = count - shown.size();
    if (more > 0) {
        lines
            << QStringLiteral("... and %1 more, named in %2").arg(more).arg(QLatin1String(modGeneral::kStatusLogName));
    }
    return lines.join(QLatin1Char('\n'));
}

QString noteOfStoredValue(const QString &value)
{
    if (value.isEmpty()) {
        return QString();
    }
    QStringList fields = value.split(QLatin1Char('|'));
    bool ok = false;
    const int count = fields.takeFirst().toInt(&ok);
    if (!ok || count <= 0) {
        return QString();
    }
    // Unescaping comes after the split, as it can bring back a "|" that belongs to a name.
    for (QString &field : fields) {
        field = core::unescapeLineBreakers(field);
    }
    return note(count, fields, kNamedInSet);
}

} // namespace core::leftout
