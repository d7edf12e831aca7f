/*
 * Makes programs start with Windows through values of the registry's Run key, in the user's hive
 * or the machine's. Each operation checks the name first, then opens the key afresh, so the one
 * shared object holds no state between calls. Writes are synced before their status is read, and a
 * failure comes back as a Refusal inside the Outcome.
 */
#include <QDir>
#include <QSettings>

#include "platform/Autostart.h"
#include "platform/Native.h"

namespace platform
{
namespace
{

QString runKey(Autostart::Scope scope)
{
    return (scope == Autostart::Scope::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER")
                                                   : QStringLiteral("HKEY_LOCAL_MACHINE"))
           + QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

// QSettings reads both slashes as key separators: such a name would land in another key.
bool acceptableName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QChar(0));
}

// Called once the status is known to be an error; the last field sets missing rights apart from
// other failures.
Autostart::Refusal refusal(Autostart::Scope scope, const QSettings &key)
{
    const bool denied = key.status() == QSettings::AccessError;
    return {runKey(scope),
            denied ? QStringLiteral("access denied") : QStringLiteral("the key could not be written"),
            denied};
}

class WindowsAutostart final : public Autostart
{
public:
    Outcome add(Scope scope, const QString &name, const QString &program, const QString & /*label*/) override
    {
        if (!acceptableName(name)) {
            return Outcome({Refusal{name, QStringLiteral("no value can have this name"), false}});
        }
        // A Run value is a command line: an unquoted path with blanks could start a different
        // program ("C:\Program.exe"), so the path is always quoted.
        QString command = QDir::toNativeSeparators(program);
        // A program that already starts with a quote is taken as it is. Otherwise C:/My
        // Tools/a.exe is stored as "C:\My Tools\a.exe", quotes included.
        if (!command.startsWith(QLatin1Char('"'))) {
            command = QLatin1Char('"') + command + QLatin1Char('"');
        }
        QSettings key(runKey(scope), QSettings::NativeFormat);
        key.setValue(name, command);
        // QSettings may delay a write; without the sync, the status below could still say NoError
        // for a write that fails later.
        key.sync();
        return key.status() == QSettings::NoError ? Outcome() : Outcome({refusal(scope, key)});
    }

    Outcome remove(Scope scope, const QString &name) override
    {
        // Needed before remove() above all: QSettings takes an empty name there as every entry of
        // the key.
        if (!acceptableName(name)) {
            return Outcome({Refusal{name, QStringLiteral("no value can have this name"), false}});
        }
        QSettings key(runKey(scope), QSettings::NativeFormat);
        key.remove(name);
        key.sync();
        return key.status() == QSettings::NoError ? Outcome() : Outcome({refusal(scope, key)});
    }

    // Windows starts the values of both keys.
    bool starts(Scope scope, const QString &name) const override
    {
        if (!acceptableName(name)) {
            return false;
        }
        // The machine's key counts for either scope, but the user's key only for CurrentUser: a
        // name found just in the user's key gives true for CurrentUser and false for AllUsers.
        if (QSettings(runKey(Scope::AllUsers), QSettings::NativeFormat).contains(name)) {
            return true;
        }
        return scope == Scope::CurrentUser && QSettings(runKey(scope), QSettings::NativeFormat).contains(name);
    }

    QString unstartable(const QString & /*program*/) const override { return QString(); }
};

} // namespace

Autostart &native::autostart()
{
    static WindowsAutostart instance;
    return instance;
}

} // namespace platform
