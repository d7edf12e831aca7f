#pragma once

#include <QString>

namespace platform
{

/// The program folder: the home of "data", "tmp", "status.log" and the translation file.
///
/// KORVANE_HOME wins when set (tests always point it at a fresh temporary folder); otherwise the
/// executable's folder when the user can write there (a portable install); otherwise the per-user
/// application data folder. The result carries no trailing separator.
QString programFolder();

} // namespace platform
