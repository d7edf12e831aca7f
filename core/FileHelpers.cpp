/*
 * Takes path texts apart, reads dates and sizes from the disk, makes chains of folders and removes
 * folder trees. The functions that split a path work on its text alone, so the path need not
 * exist. A failure comes back in the result, as an empty text, false, -1 or a fixed old date, and
 * some functions also report it through an ok pointer that may be null. No state is kept between
 * calls, but GetFolderSize and GetFolderDate change the path text they are given.
 */
#include "core/modGeneral.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "core/DateText.h"
#include "platform/Paths.h"

namespace modGeneral
{
namespace
{

void setOk(bool *ok, bool value)
{
    if (ok != nullptr) {
        *ok = value;
    }
}

// "/" is tried only when the platform's separator does not occur in the name at all; -1 means
// neither was found.
qsizetype lastSeparator(const QString &name)
{
    qsizetype index = name.lastIndexOf(platform::pathSeparator());
    if (index < 0) {
        index = name.lastIndexOf(QLatin1Char('/'));
    }
    return index;
}

// Owner write and search rights on every folder below (links are not followed), so that
// read-only entries can be removed like any other.
void makeTreeRemovable(const QString &root)
{
    // The iterator yields only what lies below root, so root gets its rights here first; without
    // them it could not be listed. The new rights are added to those already set.
    QFile::setPermissions(root, QFile::permissions(root) | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOwner);
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString dir = it.next();
        QFile::setPermissions(dir, QFile::permissions(dir) | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOwner);
    }
}

} // namespace

QString GetFileModifiedDate(const QString &path, bool *ok)
{
    const QFileInfo info(path);
    setOk(ok, info.exists());
    return info.exists() ? core::datetext::defaultDateTime(info.lastModified()) : QString();
}

QString GetFileCreatedDate(const QString &path, bool *ok)
{
    const QFileInfo info(path);
    setOk(ok, info.exists());
    if (!info.exists()) {
        return QString();
    }
    // Not every file system records a birth time; the last change of the file is the closest.
    const QDateTime born = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
    return core::datetext::defaultDateTime(born);
}

// Makes one level only, and drops the result: a folder that is already there counts as a failure
// to mkdir, and MakeFolderTree runs over such folders all the time.
void MakeDirQuiet(const QString &path)
{
    QDir().mkdir(path);
}

// The part after the last separator is taken for a file name and gets no folder. With "/" as
// separator, "/a/b/c.txt" splits into "", "a", "b", "c.txt" and makes "/a/" and then "/a/b/"; to
// have the last folder made too, the path must end in a separator.
void MakeFolderTree(const QString &path)
{
    const QChar sep = platform::pathSeparator();
    const QStringList parts = path.split(sep);
    if (parts.size() < 2) {
        return;
    }
    QString accumulated = parts.first() + sep;
    for (qsizetype i = 1; i < parts.size() - 1; ++i) {
        accumulated += parts.at(i) + sep;
        MakeDirQuiet(accumulated);
    }
}

// An empty result has two meanings that ok tells apart: with "/" as separator, "/a" gives "" and
// true, while "a" gives "" and false.
QString ParentFolder(const QString &path, bool *ok)
{
    const qsizetype index = path.lastIndexOf(platform::pathSeparator());
    setOk(ok, index >= 0);
    return index >= 0 ? path.left(index) : QString();
}

// Only an empty path sets ok to false. A path ending in a separator gives an empty part with ok
// true, and one without a separator comes back whole.
QString LastPathPart(const QString &path, bool *ok)
{
    setOk(ok, !path.isEmpty());
    const qsizetype index = path.lastIndexOf(platform::pathSeparator());
    return index >= 0 ? path.mid(index + 1) : path;
}

QString Basedir(const QString &FullName)
{
    const qsizetype index = lastSeparator(FullName);
    return index >= 0 ? FullName.left(index) : QString();
}

QString Basename(const QString &FullName)
{
    const qsizetype index = lastSeparator(FullName);
    return index >= 0 ? FullName.mid(index + 1) : FullName;
}

bool DeleteFolderTree(const QString &path)
{
    QString folder = path;
    // The size check keeps a path that is just the separator from becoming empty. Without its
    // trailing separator a link is looked at itself rather than the folder it leads to, which the
    // isSymLink test below relies on.
    if (folder.size() > 1 && folder.endsWith(platform::pathSeparator())) {
        folder.chop(1);
    }
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.exists() || !info.isDir() || info.isSymLink()) {
        return false;
    }
    makeTreeRemovable(folder);
    const bool removed = QDir(folder).removeRecursively();
    return removed && !QFileInfo::exists(folder);
}

QString FtpParentFolder(const QString &path)
{
    if (!path.contains(QLatin1Char('/'))) {
        return QStringLiteral("/");
    }
    QStringList pieces = path.split(QLatin1Char('/'));
    pieces.removeLast();
    QString result;
    for (const QString &piece : std::as_const(pieces)) {
        result += QLatin1Char('/') + piece;
    }
    return result.isEmpty() ? QStringLiteral("/") : result;
}

double GetFolderSize(QString &path)
{
    if (!path.endsWith(platform::pathSeparator())) {
        path += platform::pathSeparator();
    }
    const QFileInfo info(path);
    if (!info.isDir()) {
        // An empty folder adds up to 0, so -1 is left to mean "not a folder".
        return -1;
    }
    double total = 0;
    // Hidden and system files count; links are left out, so a linked file's size is not added.
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += static_cast<double>(it.fileInfo().size());
    }
    return total;
}

// The date is that of the folder's own entry, which files changed deeper in the tree do not move.
// A path that is not a folder gives the start of 1901, a valid date, so callers must compare with
// it rather than test isValid().
QDateTime GetFolderDate(QString &path)
{
    if (!path.endsWith(platform::pathSeparator())) {
        path += platform::pathSeparator();
    }
    const QFileInfo info(path);
    if (!info.isDir()) {
        return QDateTime(QDate(1901, 1, 1), QTime(0, 0));
    }
    return info.lastModified();
}

} // namespace modGeneral
