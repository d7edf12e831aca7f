/*
 * Recognises a hidden start and decides what closing the main window does, leaving the caller to
 * act on it.
 */
#include "app/Lifecycle.h"

namespace app::lifecycle
{

bool IsSilentStart(const QStringList &arguments)
{
    return arguments.join(QLatin1Char(' ')) == QLatin1String(kSilentSwitch);
}

CloseDecision DecideClose(bool forceExit, UnloadMode mode, const QString &chkAlwaysExit, const QString &chkNoShow)
{
    CloseDecision decision;
    decision.forceExit = forceExit || mode == UnloadMode::SessionEnds || mode == UnloadMode::TaskManager;
    if (decision.forceExit) {
        decision.close = true;
        return decision;
    }
    // Set before the always-exit test, so that close reports both hide and close.
    decision.hide = true;
    if (chkAlwaysExit != QLatin1String("0")) {
        decision.close = true;
        return decision;
    }
    decision.showNotice = chkNoShow == QLatin1String("0");
    return decision;
}

} // namespace app::lifecycle
