/*
 * Decides where each entry of a choice list is restored, or why it is refused. relativePart strips
 * an entry to what lies below its drive or root. TargetRules::paths puts that under the new root,
 * or keeps the full path for the previous location, then compares the target, with links followed,
 * against the root and the working folder. The resolved form serves these checks only; the caller
 * gets the target as written.
 */
#include "restore/RestorePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "core/modGeneral.h"

namespace restore
{
namespace
{

const QString kDotParts = QStringLiteral("it holds a \".\" or \"..\" part");
const QString kNotFull = QStringLiteral("it is not a full path");
const QString kLeavesRoot = QStringLiteral("it would leave the chosen folder");
const QString kInWorkFolder = QStringLiteral("it lies in the program's working folder");

// The path with links of its longest existing beginning followed; the rest kept as written.
QString resolvedPath(const QString &path)
{
    QString existing = QDir::cleanPath(QDir::fromNativeSeparators(path));
    QStringList rest;
    // Moves missing parts from the end into rest until something exists. With only "/data"
    // existing and linked to "/mnt/d", "/data/new/a.txt" leaves "new" and "a.txt" in rest and
    // yields "/mnt/d/new/a.txt".
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) {
            rest.prepend(existing);
            existing.clear();
            break;
        }
        rest.prepend(existing.mid(slash + 1));
        // A slash at position 0 means the parent is the root itself, which left(0) would lose.
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    QString result = existing.isEmpty() ? QString() : QFileInfo(existing).canonicalFilePath();
    for (const QString &part : std::as_const(rest)) {
        if (!result.endsWith(QLatin1Char('/'))) {
            result += QLatin1Char('/');
        }
        result += part;
    }
    return result;
}

} // namespace

QString relativePart(const QString &entry)
{
    QString text = QDir::fromNativeSeparators(entry);
    // Only a letter and a colon at the very start count as a drive: "C:\a\b.txt" becomes
    // "a/b.txt".
    if (text.size() >= 2 && text.at(1) == QLatin1Char(':') && text.at(0).isLetter()) {
        text.remove(0, 2);
    }
    const QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String("..")) {
            return QString();
        }
    }
    return parts.join(QLatin1Char('/'));
}

bool liesWithin(const QString &path, const QString &folder)
{
    const QString inner = resolvedPath(path);
    QString outer = resolvedPath(folder);
    if (inner.isEmpty() || outer.isEmpty()) {
        return false;
    }
    if (inner == outer) {
        return true;
    }
    // The separator stops a sibling with the same beginning from matching: "/data/new2/x" does not
    // lie within "/data/new/".
    if (!outer.endsWith(QLatin1Char('/'))) {
        outer += QLatin1Char('/');
    }
    return inner.startsWith(outer);
}

namespace
{

QString withSlash(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace

TargetRules::TargetRules(const QString &newRoot)
    : m_newRoot(newRoot.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(newRoot)))
{
    if (!m_newRoot.isEmpty()) {
        m_root = withSlash(resolvedPath(m_newRoot));
    }
    m_workDir = withSlash(resolvedPath(modGeneral::TmpFolder()));
}

QString TargetRules::resolved(const QString &path)
{
    // Files of one folder share the folder's resolution.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A name without a folder, or directly under "/", has no folder text to look up and is
    // resolved whole.
    if (slash <= 0) {
        return resolvedPath(path);
    }
    const QString folder = path.left(slash);
    auto found = m_folders.constFind(folder);
    if (found == m_folders.constEnd()) {
        found = m_folders.insert(folder, withSlash(resolvedPath(folder)));
    }
    return *found + path.mid(slash + 1);
}

EntryPaths TargetRules::paths(const QString &entry)
{
    EntryPaths paths;
    // Worked out for the previous location too, because the caller also needs the relative part to
    // find the file in the backup.
    const QString relative = relativePart(entry);
    if (relative.isEmpty()) {
        paths.refusal = kDotParts;
        return paths;
    }
    QString target;
    if (m_newRoot.isEmpty()) {
        const QString full = QDir::fromNativeSeparators(entry);
        if (QDir::isRelativePath(full)) {
            paths.refusal = kNotFull;
            return paths;
        }
        target = QDir::cleanPath(full);
    } else {
        target = withSlash(m_newRoot) + relative;
    }
    const QString real = resolved(target);
    if (!m_newRoot.isEmpty() && (m_root.isEmpty() || !real.startsWith(m_root))) {
        paths.refusal = kLeavesRoot;
        return paths;
    }
    // The added "/" makes the working folder itself count as inside: "/app/tmp" becomes
    // "/app/tmp/" and matches.
    if (withSlash(real).startsWith(m_workDir)) {
        paths.refusal = kInWorkFolder;
        return paths;
    }
    paths.relative = relative;
    paths.target = QDir::toNativeSeparators(target);
    return paths;
}

EntryPaths entryPaths(const QString &entry, const QString &newRoot)
{
    return TargetRules(newRoot).paths(entry);
}

} // namespace restore
