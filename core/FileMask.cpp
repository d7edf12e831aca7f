/*
 * Sorts a mask into one of four kinds when it is built, so that matching many names against it
 * stays cheap. The constructor folds the mask's letter case once, and matches() then folds only
 * the name, one character at a time, without a copy. Masks that are "*" and plain text compare
 * just the end of the name; the rest go through wildMatch, if need be a second time with the
 * dotless form.
 */
#include "core/FileMask.h"

namespace core
{
namespace
{

bool hasWildcard(QStringView text)
{
    return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
}

} // namespace

FileMask::FileMask(const QString &mask)
{
    if (mask.isEmpty()) {
        return;
    }
    const QString folded = mask.toCaseFolded();
    if (folded == QLatin1String("*") || folded == QLatin1String("*.*")) {
        m_kind = Kind::Everything;
        return;
    }
    // "report.*" keeps "report" as its dotless form, and "*." keeps "*". The full mask stays in
    // use as well, for names that do have a dot.
    if (folded.endsWith(QLatin1String(".*"))) {
        m_dotlessPattern = folded.chopped(2);
    } else if (folded.endsWith(QLatin1Char('.'))) {
        m_dotlessPattern = folded.chopped(1);
    }
    // A mask with a dotless form must not become a Suffix, since that kind never tries the dotless
    // form: "*." would then miss "readme". "*.txt" is stored as ".txt".
    if (m_dotlessPattern.isEmpty() && folded.startsWith(QLatin1Char('*')) && !hasWildcard(QStringView(folded).mid(1))) {
        m_kind = Kind::Suffix;
        m_pattern = folded.mid(1);
        return;
    }
    m_kind = Kind::Pattern;
    m_pattern = folded;
}

bool FileMask::matches(QStringView name) const
{
    switch (m_kind) {
    case Kind::Nothing:
        return false;
    case Kind::Everything:
        return true;
    case Kind::Suffix: {
        if (name.size() < m_pattern.size()) {
            return false;
        }
        const QStringView tail = name.right(m_pattern.size());
        for (qsizetype i = 0; i < tail.size(); ++i) {
            if (tail[i].toCaseFolded() != m_pattern[i]) {
                return false;
            }
        }
        return true;
    }
    case Kind::Pattern:
        if (wildMatch(m_pattern, name)) {
            return true;
        }
        // The dotless form is only for names without a dot; otherwise "report.*" would be tried as
        // "report" on names the full mask has already turned down.
        return !m_dotlessPattern.isEmpty() && !name.contains(QLatin1Char('.')) && wildMatch(m_dotlessPattern, name);
    }
    return false;
}

bool FileMask::wildMatch(QStringView pattern, QStringView name)
{
    // Greedy matching that backs up to the last "*" on a mismatch: linear for the usual masks,
    // never exponential.
    qsizetype p = 0;
    qsizetype n = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (n < name.size()) {
        // The star is tested before the plain comparison, so a "*" in the name cannot use up the
        // pattern's star as an ordinary character.
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == QLatin1Char('?') || pattern[p] == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (star >= 0) {
            // The last star takes one more character and the rest of the pattern starts over. For
            // "a*b" on "axbyb" the first "b" fits, but "y" is left over, so the star grows until
            // the final "b" ends both.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
        ++p;
    }
    return p == pattern.size();
}

} // namespace core
