#include "ftp/ListedNames.h"

namespace ftp
{

ListedName classifyListedName(const QString &name)
{
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        return ListedName::SelfOrParent;
    }
    if (name.isEmpty()) {
        return ListedName::Unusable;
    }
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u'\r' || c == u'\n' || c == QChar(u'\0')) {
            return ListedName::Unusable;
        }
    }
    return ListedName::Usable;
}

QString printableListedName(const QString &name)
{
    QString text;
    text.reserve(name.size() + 2);
    text += QLatin1Char('"');
    for (const QChar c : name) {
        // The status log drops lines holding "a:", so ":" is escaped as well: a name must not be
        // able to hide the line that reports it.
        if (c.unicode() < 0x20 || c == u'\\' || c == u':' || c == u'"' || c.unicode() == 0x7f) {
            text += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            text += c;
        }
    }
    text += QLatin1Char('"');
    return text;
}

} // namespace ftp
