#pragma once

#include <utility>

#include <QList>
#include <QString>

namespace platform
{

/// The desktop's list of programs started at log-on, for the current user or for all users.
///
/// On Linux each entry is a "<name>.desktop" file in an XDG autostart folder; on Windows it is a
/// value of a Run key. An entry is identified by its name alone: adding a name that exists
/// replaces its program.
///
/// On Linux the all-users list is every folder of XDG_CONFIG_DIRS, and at log-on the first entry
/// of a name decides, the user's own folder before those: an entry with "Hidden=true" starts
/// nothing and hides the others. New all-users entries go to the first folder.
class Autostart
{
public:
    enum class Scope
    {
        CurrentUser,
        AllUsers,
    };

    /// A place that refused a change: an entry that could not be written or removed.
    struct Refusal
    {
        QString place;  ///< the folder of the entry (the Run key on Windows)
        QString reason; ///< the system's words
        /// Refused for want of rights: the same change with administrator rights may succeed.
        bool forbidden = false;
    };

    /// What a change did: true when done, else each place that refused it.
    class Outcome
    {
    public:
        Outcome() = default;
        explicit Outcome(QList<Refusal> refusals)
            : m_refusals(std::move(refusals))
        {}
        explicit operator bool() const { return m_refusals.isEmpty(); }
        const QList<Refusal> &refusals() const { return m_refusals; }

    private:
        QList<Refusal> m_refusals;
    };

    virtual ~Autostart() = default;

    /// Registers the program file under the name, shown to the user as `label` where the desktop
    /// shows a name of its own (a Run value shows its name). Refused when the name would leave the
    /// autostart folder or the entry cannot be written. For all users, entries of the name that
    /// the new one hides are removed where they can be.
    virtual Outcome add(Scope scope, const QString &name, const QString &program, const QString &label) = 0;
    /// Removes the entry of that name from every place of the scope. Removing an entry that does
    /// not exist succeeds.
    virtual Outcome remove(Scope scope, const QString &name) = 0;
    /// Whether an entry of the name starts a program at log-on: for the current user, at this
    /// user's; for all users, at the log-on of an account without an entry of its own.
    virtual bool starts(Scope scope, const QString &name) const = 0;
    /// Why an entry could be written for the program and still never start it; "" when nothing
    /// stands in the way.
    virtual QString unstartable(const QString &program) const = 0;
};

/// The autostart the program uses; the platform's own unless a test installed a fake.
Autostart &autostart();
/// Replaces the autostart (tests only). Passing nullptr restores the platform's own. The caller
/// keeps ownership.
void setAutostartForTesting(Autostart *fake);

} // namespace platform
