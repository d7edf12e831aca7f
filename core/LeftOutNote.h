#pragma once

#include <QString>
#include <QStringList>

/// What a run could not read and left out, as the set file keeps it for the set list: the count
/// and the first few entries ("path (reason)"), in the STATS value "LeftOut". The whole list is in
/// status.log; the set list's status tool tip shows this note whatever the logging switch says.
namespace core::leftout
{

/// The STATS key; a set whose last run left nothing out has none, or an empty one.
inline constexpr char kKey[] = "LeftOut";
/// Entries named in the set file; the others are counted.
inline constexpr int kNamedInSet = 10;

/// The entries ("path (reason)") in the order every list of them shows: sorted by path, letter
/// case folded first and exact case breaking ties, whatever order the folders gave them in.
QStringList sorted(QStringList entries);

/// The stored value: the count, then up to kNamedInSet entries, joined by "|", each escaped so a
/// name with a line break or "|" keeps its line. "" when count is 0.
QString storedValue(int count, const QStringList &entries);

/// The note a user reads: "N entries could not be read and were left out:" and one entry a line,
/// then how many more status.log names. named caps the entries listed. "" when count is 0.
QString note(int count, const QStringList &entries, int named);

/// The note of a stored value, "" for an empty or unreadable one.
QString noteOfStoredValue(const QString &value);

} // namespace core::leftout
