#pragma once

#include <QChar>
#include <QDir>
#include <Qt>

namespace platform
{

/// The separator the program uses when it cuts or joins local paths. The stored set files keep
/// whatever the user's platform wrote; helpers that split paths use this one character.
inline QChar pathSeparator()
{
    return QDir::separator();
}

/// Whether the file system tells file names apart by letter case. Lists keyed by file name
/// (indexes, directory lists) compare their keys this way, so "a.txt" and "A.txt" are two files
/// where the file system says so.
inline Qt::CaseSensitivity fileNameCaseSensitivity()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

/// The folder the operating system offers for temporary files (with no trailing separator).
/// Working files below it always get unique names (QTemporaryFile / QTemporaryDir).
inline QString tempFolder()
{
    return QDir::tempPath();
}

} // namespace platform
