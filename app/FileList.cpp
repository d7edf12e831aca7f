#include "app/FileList.h"

#include <QFile>
#include <QFileInfo>

#include "core/FileWrite.h"
#include "core/SetStore.h"
#include "core/modGeneral.h"

namespace app
{
namespace
{

const QString kCrLf = QStringLiteral("\r\n");
inline constexpr char kCacheExtension[] = ".sfl";
inline constexpr char kEmptyFields[] = "|||||";
constexpr int kCacheFields = 6;
constexpr char16_t kNoBreakSpace = 0x00A0;

bool holdsBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.size() == bytes.size() && file.readAll() == bytes;
}

} // namespace

FileListRow MakeFileListRow(QString &strFile, bool fromFile)
{
    const qsizetype tab = strFile.indexOf(QLatin1Char('\t'));
    if (tab >= 0) {
        strFile.truncate(tab);
    }

    FileListRow row;
    row.iconKey = strFile;
    const QFileInfo info(strFile);
    if (!strFile.isEmpty() && info.exists()) {
        row.icon = RowIcon::Desktop;
        row.folder = info.isDir();
    } else if (!strFile.contains(QLatin1Char('.'))) {
        row.icon = RowIcon::Folder;
    } else {
        row.icon = RowIcon::Unknown;
    }

    if (!fromFile) {
        if (row.folder) {
            strFile.prepend(QLatin1Char(' '));
        }
        strFile.prepend(QChar(kNoBreakSpace));
    }
    row.text = strFile;
    return row;
}

QString FileListCachePath(const QString &setName)
{
    if (!modGeneral::IsValidSetName(setName)) {
        return QString();
    }
    return modGeneral::DataFolder() + QLatin1Char('/') + setName + QLatin1String(kCacheExtension);
}

QByteArray FileListCacheBytes(const QStringList &rowTexts)
{
    QString text;
    for (const QString &row : rowTexts) {
        text += row + QLatin1String(kEmptyFields) + kCrLf;
    }
    text += kCrLf;
    return text.toUtf8();
}

core::Status SaveFileListCache(const QString &setName, const QStringList &rowTexts)
{
    const QString path = FileListCachePath(setName);
    if (path.isEmpty()) {
        return core::Status::failure(QStringLiteral("Not a valid set name: \"%1\"").arg(setName));
    }
    const QByteArray bytes = FileListCacheBytes(rowTexts);
    // Every load of a set writes its cache, a scheduled run's among them, and a replaced file is
    // synced to the disk first: on a busy disk that alone held a run's start back by a fifth of a
    // second. A set's rows seldom change, so a cache that holds them already is left as it is.
    if (holdsBytes(path, bytes)) {
        return {};
    }
    // It names the set's files, as the set file does.
    core::OwnerOnlySave file(path);
    const core::Status written = file.write(bytes);
    return written ? file.commit() : written;
}

QStringList ReadFileListCache(const QString &setName)
{
    QStringList paths;
    QFile file(FileListCachePath(setName));
    if (!file.open(QIODevice::ReadOnly)) {
        return paths;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(kCrLf);
    for (const QString &line : lines) {
        if (line.isEmpty() || line == QLatin1String(" ") || !line.contains(QLatin1Char('|'))) {
            continue;
        }
        const QStringList fields = line.split(QLatin1Char('|'));
        if (fields.size() < kCacheFields) {
            continue;
        }
        paths.append(fields.first() + QLatin1Char('\t'));
    }
    return paths;
}

} // namespace app
