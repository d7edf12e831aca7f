#pragma once

#include <QString>

#include "core/Result.h"

/// The entries through which the system starts a program at log-on (for the current user and for
/// every user) and lists it for removal, with a few general helpers on the settings hives.
///
/// Log-on entries go through platform::Autostart (desktop autostart files on Linux, the Run keys
/// on Windows); everything else lives in the settings hives. As with the registry calls it
/// replaces, no method reports whether it worked: a refused write or delete passes silently.
/// Roots are core::registry::kHkeyCurrentUser and kHkeyLocalMachine.
class AddRemove final
{
public:
    /// Lists the program for removal ("DisplayName", "UninstallString").
    void AddToList(const QString &ProgramName, const QString &UninstallCommand);
    void RemoveFromList(const QString &ProgramName);
    /// Starts the program file at the current user's log-on.
    void AddToRun(const QString &ProgramName, const QString &FileToRun);
    void RemoveFromRun(const QString &ProgramName);
    /// Starts the program file at every user's log-on.
    void AddToRun2(const QString &ProgramName, const QString &FileToRun);
    void RemoveFromRun2(const QString &ProgramName);
    /// Creates a key. Stores that keep no empty keys (the settings files) keep nothing until a
    /// value is written below it.
    void SaveKey(quint32 hKey, const QString &strPath);
    /// "Software\<company>\<strProduct>\<strKey>", value strKeyValue, in the machine's hive.
    void doSaveSetCustom(const QString &strProduct,
                         const QString &strKey,
                         const QString &strKeyValue,
                         const QString &value);
    /// The custom setting; "" or a single blank gives the default.
    QString GetStringSettingCustom(const QString &strProduct,
                                   const QString &strKey,
                                   const QString &strKeyValue,
                                   const QString &strDefault);
    /// The text of a value up to its first NUL; "" when the key or value is missing or no text.
    QString GetString(quint32 hKey, const QString &strPath, const QString &strValue);
    void SaveString(quint32 hKey, const QString &strPath, const QString &strValue, const QString &strdata);
    void DeleteValue(quint32 hKey, const QString &strPath, const QString &strValue);
    /// Deletes a key with its values; a key that still has subkeys stays.
    void DeleteKey(quint32 hKey, const QString &strPath);
};

namespace modGeneral
{

/// Makes the current user's log-on entry of the program agree with the run-at-start switch:
/// present (named product name & "-1", starting this program file) when "chkRunAtStart" is "1",
/// absent otherwise. The user's own entry needs no administrator rights; the all-users entries
/// are Bootlatch's. Called after the preferences store the switch. Fails when the entry cannot be
/// written or removed, and when the switch cannot be read (the entry then stays as it is and the
/// error is left in modErrHandler::Err() for the caller).
core::Status SyncStartupEntry();

} // namespace modGeneral
