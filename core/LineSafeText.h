#pragma once

#include <QString>

namespace core
{

/// The character that begins an escape of escapeLineBreakers; text without it has nothing to undo.
inline constexpr QChar kLineEscape(0xE000);

/// Keeps a value on one line of a set file and inside one "|"-separated field.
///
/// CR, LF, NUL and "|" are written as a private-use escape character followed by a second
/// private-use character that carries the original code; the escape character itself is doubled.
/// Text without those characters (every plain value) is stored unchanged, so files written
/// before the escape existed read back as they were.
QString escapeLineBreakers(const QString &text);
/// Whether escapeLineBreakers changes the text (it holds CR, LF, NUL, "|" or the escape character).
bool needsEscape(QStringView text);
/// Undoes escapeLineBreakers. Text that was never escaped comes back unchanged.
QString unescapeLineBreakers(const QString &text);

/// The lines of the run's list files (".lst", ".inc"): "DIR=" and a folder at the start of a line
/// names the folder of the lines after it; a leading "[DIR]" stands for that folder; any other line
/// is a full path. Paths are stored escaped (escapeLineBreakers). Every reader of list lines (the
/// run, the include list) follows these.
namespace listline
{
inline constexpr char kFolderKey[] = "DIR=";
inline constexpr char kFolderMark[] = "[DIR]";

/// It begins with "DIR=" (any letter case). A file whose path merely contains "dir=" is a file.
bool isFolderLine(const QString &line);
/// The folder of a folder line, escapes undone.
QString folderOf(const QString &line);
/// The full path of a file line under the current folder: only a leading "[DIR]" (any letter
/// case) is replaced by the folder. Escapes undone.
QString resolve(const QString &line, const QString &folder);
/// The same for a line looked at in place (a view into a whole list's text).
QString resolve(QStringView line, const QString &folder);
} // namespace listline

} // namespace core
