#pragma once

#include <QString>
#include <QStringList>

namespace app::lifecycle
{

/// The command line that starts the program hidden in the tray.
inline constexpr char kSilentSwitch[] = "/silent";
/// Whether the arguments after the program name, joined by blanks, are exactly "/silent".
bool IsSilentStart(const QStringList &arguments);

/// The file in the program folder that a running instance holds locked.
inline constexpr char kInstanceLockName[] = "korvane.lock";

/// Window state values kept in MainWindowState.
inline constexpr qint32 kStateNormal = 0;
inline constexpr qint32 kStateMaximized = 2;

/// Why the main window is being closed.
enum class UnloadMode
{
    CloseBox = 0,    ///< the close box or the system menu
    FromCode = 1,    ///< an unload by the program
    SessionEnds = 2, ///< the desktop session ends (shutdown, log-off)
    TaskManager = 3, ///< the system asks the program to end
};

struct CloseDecision
{
    bool forceExit = false;  ///< the new ForceExit
    bool close = false;      ///< the window closes and the program ends
    bool hide = false;       ///< the window goes to the tray (and mnuTrayHide is disabled)
    bool showNotice = false; ///< the still-running notice is shown

    bool operator==(const CloseDecision &) const = default;
};

/// What a close does. chkAlwaysExit counts as on for anything but "0"; the notice is left out for
/// a chkNoShow of anything but "0".
CloseDecision DecideClose(bool forceExit, UnloadMode mode, const QString &chkAlwaysExit, const QString &chkNoShow);

} // namespace app::lifecycle
