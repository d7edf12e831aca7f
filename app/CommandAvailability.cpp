/*
 * Works out which commands are enabled as pure functions: apply turns the old state and an event
 * into a new state, and SyncButtons derives the menu items from its toolbar flags.
 */
#include "app/CommandAvailability.h"

namespace app::availability
{

State apply(const State &current, Event event, bool ran)
{
    State next = current;
    switch (event) {
    case Event::ProgramStart:
    case Event::ReleasedBesideRows:
        next = State{};
        break;
    case Event::SetLoaded:
        next.toolbar = Flags{true, ran, true, true};
        break;
    case Event::EmptySetLoaded:
        // The delete flag and the command buttons keep their former values.
        next.toolbar.go = false;
        next.toolbar.restore = false;
        next.toolbar.settings = false;
        break;
    case Event::ReleasedOnRow:
        // Restore depends on ran, as a set that has not run has nothing to restore.
        next.toolbar = Flags{true, ran, true, true};
        next.buttons = next.toolbar;
        next.mnuFileSettings = true;
        break;
    case Event::ReleasedOnRowLoading:
        // Leaves only delete enabled, the third flag.
        next.toolbar = Flags{false, false, true, false};
        next.buttons = next.toolbar;
        next.mnuFileSettings = false;
        break;
    case Event::SetDeleted:
        next.toolbar = Flags{};
        next.buttons = Flags{};
        break;
    }
    return next;
}

MenuStates SyncButtons(const Flags &toolbar)
{
    MenuStates menus;
    menus.mnuFileExecute = toolbar.go;
    menus.mnuBackupAll = menus.mnuFileExecute;
    menus.mnuFileRestore = toolbar.restore;
    menus.mnuFileDelete = toolbar.remove;
    menus.mnuProjectSettings = toolbar.settings;
    return menus;
}

} // namespace app::availability
