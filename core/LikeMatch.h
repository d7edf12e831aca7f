#pragma once

#include <QStringView>

namespace core
{

/// Matches the whole text against a wildcard pattern with letter case significant, the rules the
/// exclude masks of stored sets are written for: "*" any run of characters, "?" any one
/// character, "#" one digit 0-9, "[abc]" one character of the list (ranges such as "a-z" allowed,
/// a "-" first or last is itself), "[!abc]" one character not in the list. A pattern with an
/// unclosed "[" or a reversed range matches nothing.
bool likeMatch(QStringView text, QStringView pattern);

} // namespace core
