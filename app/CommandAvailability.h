#pragma once

namespace app
{

/// Which set commands the main window offers. The four flags are the enabled states of the hidden
/// toolbar's buttons "go", "restore", "delete" and "settings"; the command buttons and the File
/// menu's Settings item follow some events only.
namespace availability
{

struct Flags
{
    bool go = false;
    bool restore = false;
    bool remove = false; ///< the "delete" button
    bool settings = false;

    bool operator==(const Flags &) const = default;
};

struct State
{
    Flags toolbar; ///< the availability flags
    Flags buttons; ///< cmdBackup, cmdRestore, cmdDelete, cmdSettings
    bool mnuFileSettings = false;

    bool operator==(const State &) const = default;
};

enum class Event
{
    ProgramStart,
    SetLoaded,            ///< a set was loaded
    EmptySetLoaded,       ///< the selected set's file was empty
    ReleasedOnRow,        ///< mouse released over a set row while the loaded set is whole (Loading 0)
    ReleasedOnRowLoading, ///< the same while the last load met an empty file (Loading not 0)
    ReleasedBesideRows,
    SetDeleted,
};

/// The state after the event. ran is whether the loaded set has run (its Ran is not 0).
State apply(const State &current, Event event, bool ran);

/// The menu items that SyncButtons copies from the flags.
struct MenuStates
{
    bool mnuFileExecute = false;
    bool mnuBackupAll = false; ///< always as mnuFileExecute: Back up all is offered exactly when Backup is
    bool mnuFileRestore = false;
    bool mnuFileDelete = false;
    bool mnuProjectSettings = false;

    bool operator==(const MenuStates &) const = default;
};

MenuStates SyncButtons(const Flags &toolbar);

} // namespace availability
} // namespace app
