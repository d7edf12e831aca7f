#pragma once

#include <QString>

namespace core
{

/// Keeps a value on one line of a set file and inside one "|"-separated field.
///
/// CR, LF, NUL and "|" are written as a private-use escape character followed by a second
/// private-use character that carries the original code; the escape character itself is doubled.
/// Text without those characters (every plain value) is stored unchanged, so files written
/// before the escape existed read back as they were.
QString escapeLineBreakers(const QString &text);
/// Undoes escapeLineBreakers. Text that was never escaped comes back unchanged.
QString unescapeLineBreakers(const QString &text);

} // namespace core
