#pragma once

class QObject;

namespace core
{

/// The restore windows that exist, for the parts above restore/ that must not start work under a
/// restore. A restore window notes itself when it is created and counts until it is destroyed,
/// which is after its restore has returned (a closed window lives on while a restore is still in
/// it). The run queue starts no backup while one exists, so a scheduled run never falls into a
/// restore that waits for the user.
void noteRestoreWindow(QObject *window);
/// Whether a window noted with noteRestoreWindow() still exists.
bool isRestoreWindowOpen();

} // namespace core
