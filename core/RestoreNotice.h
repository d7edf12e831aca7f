#pragma once

class QObject;

namespace core
{

/// The restores that go on, for the parts above restore/ that must not start work under one. A
/// restore window notes its restore as begun when it arms its start and as returned when the
/// restore has come back (or the window closed before it began); a window destroyed meanwhile
/// drops out by itself. The run queue starts no backup while a restore goes on, so a scheduled
/// run never falls into a restore that waits for the user; a window left open after its restore
/// has returned (a list of files not restored) holds nothing back.
void noteRestoreBegun(QObject *window);
/// The window's restore has returned, or will not begin.
void noteRestoreReturned(QObject *window);
/// Whether a restore noted as begun has not returned yet.
bool isRestoreGoingOn();

} // namespace core
