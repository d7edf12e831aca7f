#pragma once

#include <QString>
#include <QStringView>

namespace core
{

/// One file mask of a backup set ("*.txt", "report??.doc", "*.*"), matched against a bare file
/// name the way stored sets' masks expect: "*" stands for any run of characters, "?"
/// for exactly one, and letter case never counts. Two old directory-lookup habits are kept
/// because stored sets rely on them: a mask ending in ".*" also takes names without any dot
/// ("*.*" takes every name), and a mask ending in "." takes names without a dot. An empty mask
/// takes nothing.
class FileMask
{
public:
    explicit FileMask(const QString &mask);

    bool matches(QStringView name) const;
    /// True for masks that take every name; callers may skip matching altogether.
    bool matchesEverything() const { return m_kind == Kind::Everything; }

private:
    enum class Kind
    {
        Nothing,
        Everything,
        Suffix, ///< "*" followed by plain text
        Pattern,
    };

    static bool wildMatch(QStringView pattern, QStringView name);

    Kind m_kind = Kind::Nothing;
    QString m_pattern; ///< case-folded; for Suffix the text after the "*"
    /// The mask without its final ".*" or "."; set when names without a dot match that way.
    QString m_dotlessPattern;
};

} // namespace core
