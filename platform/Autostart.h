#pragma once

#include <QString>

namespace platform
{

/// The desktop's list of programs started at log-on, for the current user or for all users.
///
/// On Linux each entry is a "<name>.desktop" file in an XDG autostart folder; on Windows it is a
/// value of a Run key. An entry is identified by its name alone: adding a name that exists
/// replaces its program.
class Autostart
{
public:
    enum class Scope
    {
        CurrentUser,
        AllUsers,
    };

    virtual ~Autostart() = default;

    /// Registers the program file under the name, shown to the user as `label` where the desktop
    /// shows a name of its own (a Run value shows its name). False when the name is refused (it
    /// would leave the autostart folder) or the entry cannot be written.
    virtual bool add(Scope scope, const QString &name, const QString &program, const QString &label) = 0;
    /// Removes the entry of that name. Removing an entry that does not exist succeeds.
    virtual bool remove(Scope scope, const QString &name) = 0;
};

/// The autostart the program uses; the platform's own unless a test installed a fake.
Autostart &autostart();
/// Replaces the autostart (tests only). Passing nullptr restores the platform's own. The caller
/// keeps ownership.
void setAutostartForTesting(Autostart *fake);

} // namespace platform
