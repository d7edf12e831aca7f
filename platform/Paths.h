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

/// The folder the operating system offers for temporary files (with no trailing separator).
/// Working files below it always get unique names (QTemporaryFile / QTemporaryDir).
inline QString tempFolder()
{
    return QDir::tempPath();
}

} // namespace platform
