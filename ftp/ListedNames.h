#pragma once

#include <QString>

namespace ftp
{

/// What a name taken from a server's listing may be used for. The server chooses these names, so
/// a name that climbs ("..", "../../etc/passwd"), points into another folder ("a/b", "a\b"), is
/// empty, or carries a line break or NUL that would end a command early is never put into a
/// command nor shown as an entry. The version pruning and the remote-folder browser both go by
/// this one rule.
enum class ListedName
{
    Usable,
    /// "." or "..": the folder itself and its parent, which some servers list in every folder.
    /// Never an entry of the folder, so passing over them hides nothing.
    SelfOrParent,
    /// Empty, or holds "/", "\", CR, LF or NUL: it cannot name an entry of this folder. Passed
    /// over and reported, since whatever the server holds under it stays untouched.
    Unusable,
};

ListedName classifyListedName(const QString &name);

/// The name as one line of text for a log line or a message: control characters, "\" and ":" are
/// written as "\xNN" escapes, so a name can neither break the line nor hide it.
QString printableListedName(const QString &name);

} // namespace ftp
