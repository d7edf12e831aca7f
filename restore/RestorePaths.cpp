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
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) {
            rest.prepend(existing);
            existing.clear();
            break;
        }
        rest.prepend(existing.mid(slash + 1));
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
    if (!outer.endsWith(QLatin1Char('/'))) {
        outer += QLatin1Char('/');
    }
    return inner.startsWith(outer);
}

EntryPaths entryPaths(const QString &entry, const QString &newRoot)
{
    EntryPaths paths;
    const QString relative = relativePart(entry);
    if (relative.isEmpty()) {
        paths.refusal = kDotParts;
        return paths;
    }
    QString target;
    if (newRoot.isEmpty()) {
        const QString full = QDir::fromNativeSeparators(entry);
        if (QDir::isRelativePath(full)) {
            paths.refusal = kNotFull;
            return paths;
        }
        target = QDir::cleanPath(full);
    } else {
        const QString root = QDir::cleanPath(QDir::fromNativeSeparators(newRoot));
        target = root.endsWith(QLatin1Char('/')) ? root + relative : QString(root + QLatin1Char('/') + relative);
        if (!liesWithin(target, root)) {
            paths.refusal = kLeavesRoot;
            return paths;
        }
    }
    if (liesWithin(target, modGeneral::TmpFolder())) {
        paths.refusal = kInWorkFolder;
        return paths;
    }
    paths.relative = relative;
    paths.target = QDir::toNativeSeparators(target);
    return paths;
}

} // namespace restore
