#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/Result.h"

namespace app
{

/// The picture a row of the file list shows.
enum class RowIcon
{
    Desktop, ///< the desktop's icon for the existing file or folder
    Folder,  ///< the generic folder picture
    Unknown, ///< the generic file picture
};

/// One row of the main window's file list.
struct FileListRow
{
    QString text;
    QString iconKey; ///< the bare path: rows of one path share one icon
    RowIcon icon = RowIcon::Unknown;
    bool folder = false;
};

/// The row for a FILES line or a cached row. strFile keeps only the text before its first tab (a
/// FILES line may carry a date and a size after the path); rows from the set (fromFile false) are
/// shown as a no-break space, a blank for a folder, and the path, so existing folders sort before
/// files. strFile receives the shown text, as callers that go on with it expect.
FileListRow MakeFileListRow(QString &strFile, bool fromFile);

/// The file-list cache of the named set: "<name>.sfl" in the data folder; "" for a name that cannot
/// name a set.
QString FileListCachePath(const QString &setName);

/// The cache's bytes for the rows' texts: each text followed by "|||||" and CR LF, then one CR LF.
QByteArray FileListCacheBytes(const QStringList &rowTexts);

/// Replaces the cache of the named set with the rows' texts. The file is replaced whole or left as
/// it was; a cache that holds these rows already is not written again.
core::Status SaveFileListCache(const QString &setName, const QStringList &rowTexts);

/// The paths that the cache of the named set holds, each followed by a tab, in the form
/// MakeFileListRow takes: lines that are empty, a single blank or without six "|" fields are
/// skipped. Nothing when the cache is missing or unreadable.
QStringList ReadFileListCache(const QString &setName);

} // namespace app
