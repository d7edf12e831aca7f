/*
 * Writes text so that it stays on one line and in one "|"-separated field, reads it back, and
 * resolves the lines of list files with the same escapes. Escaping and unescaping are exact
 * opposites, which holds because the escape character is itself doubled. In a list, folderOf()
 * gives the folder that later lines need, and the caller keeps it and passes it to resolve(), as
 * nothing is remembered here.
 */
#include "core/LineSafeText.h"

#include <algorithm>

namespace core
{
namespace
{

constexpr char16_t kEscape = kLineEscape.unicode();
// "|" has the code 0x7C and is written as 0xE000 followed by 0xE17C. Stored files hold these
// values, so changing either constant makes older escaped text unreadable.
constexpr char16_t kEscapedBase = 0xE100; // + the escaped character's code

bool breaksLine(char16_t c)
{
    return c == u'|' || c == u'\r' || c == u'\n' || c == 0;
}

} // namespace

bool needsEscape(QStringView text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar ch) {
        return ch.unicode() == kEscape || breaksLine(ch.unicode());
    });
}

QString escapeLineBreakers(const QString &text)
{
    // Nearly every path has nothing to escape: it is kept as it is, without a copy.
    if (!needsEscape(text)) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // Doubling keeps a name that already holds 0xE000 and 0xE17C from being read back as "|":
        // it is stored as 0xE000, 0xE000, 0xE17C, and the first two are undone together.
        if (c == kEscape) {
            out += QChar(kEscape);
            out += QChar(kEscape);
        } else if (breaksLine(c)) {
            out += QChar(kEscape);
            out += QChar(static_cast<char16_t>(kEscapedBase + c));
        } else {
            out += ch;
        }
    }
    return out;
}

QString unescapeLineBreakers(const QString &text)
{
    if (!text.contains(QChar(kEscape))) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == kEscape && i + 1 < text.size()) {
            const char16_t next = text.at(i + 1).unicode();
            if (next == kEscape) {
                out += QChar(kEscape);
                ++i;
                continue;
            }
            // Only codes that escapeLineBreakers can have written are undone. An escape character
            // at the very end, or before anything else, is kept as it stands.
            if (next >= kEscapedBase && breaksLine(static_cast<char16_t>(next - kEscapedBase))) {
                out += QChar(static_cast<char16_t>(next - kEscapedBase));
                ++i;
                continue;
            }
        }
        out += QChar(c);
    }
    return out;
}

namespace listline
{

bool isFolderLine(const QString &line)
{
    return line.startsWith(QLatin1String(kFolderKey), Qt::CaseInsensitive);
}

// Cuts off the key's length without looking at it, so the line must have passed isFolderLine().
QString folderOf(const QString &line)
{
    return unescapeLineBreakers(line.mid(QLatin1String(kFolderKey).size()));
}

QString resolve(const QString &line, const QString &folder)
{
    // A line without the mark is handled here because the text can then be returned shared; the
    // overload for views has to make a text of its own.
    if (!line.startsWith(QLatin1String(kFolderMark), Qt::CaseInsensitive)) {
        return unescapeLineBreakers(line);
    }
    // One text for the whole path, the rest taken as it stands where nothing is escaped in it.
    return resolve(QStringView(line), folder);
}

QString resolve(QStringView line, const QString &folder)
{
    if (!line.startsWith(QLatin1String(kFolderMark), Qt::CaseInsensitive)) {
        return unescapeLineBreakers(line.toString());
    }
    const QStringView rest = line.mid(QLatin1String(kFolderMark).size());
    if (!rest.contains(QChar(kEscape))) {
        // Nothing is put between the two, so the folder must bring its own separator: "/home/" and
        // "[DIR]a.txt" give "/home/a.txt".
        return folder + rest;
    }
    // Only the rest is unescaped. The folder comes from folderOf() with its escapes already
    // undone, and a second pass could change a name that really holds the escape character.
    return folder + unescapeLineBreakers(rest.toString());
}

} // namespace listline

} // namespace core
