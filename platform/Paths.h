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

/// The folder the operating system offers for temporary files (with no trailing separator).
/// Working files below it always get unique names (QTemporaryFile / QTemporaryDir).
inline QString tempFolder()
{
    return QDir::tempPath();
}

/// How the file system compares file names: exact case on Linux, so "a.txt" and "A.txt" are two
/// files; without regard to case on Windows and macOS.
inline Qt::CaseSensitivity fileNameCaseSensitivity()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

} // namespace platform
