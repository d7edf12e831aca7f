#pragma once

#include <QChar>
#include <QDir>

namespace platform
{

/// The separator the program uses when it cuts or joins local paths. The stored set files keep
/// whatever the user's platform wrote; helpers that split paths use this one character.
inline QChar pathSeparator()
{
    return QDir::separator();
}

/// How the file system compares file names: exact case on Linux, so "a.txt" and "A.txt" are two
/// files; without regard to case on Windows. Look-ups of file identity follow this.
inline Qt::CaseSensitivity fileNameCase()
{
#ifdef Q_OS_WIN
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
