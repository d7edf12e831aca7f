/*
 * Reads and writes the program's settings through one constant table that ties each key to its
 * stored name, store, default and scrambling. A get or set finds the key's row with entry() and
 * hands it to read() or write(), which choose between the machine-wide and per-user functions of
 * modGeneral by the row's store. Passwords are scrambled just before they are stored and
 * unscrambled just after they are read. Nothing is cached here, so a get goes back to the store
 * each time.
 */
#include "core/Settings.h"

#include "core/SettingsStore.h"
#include "core/modGeneral.h"
#include "core/modTrevisol.h"

namespace core
{
namespace
{

// One row of the settings table: where a key is kept, under which name, and how its text is
// treated on the way in and out.
struct Entry
{
    Settings::Key key;
    const char *name;
    Settings::Store store;
    const char *applicationSuffix; // appended to the product name
    const char *defaultValue;
    // When true, the text passes through the password scrambler both ways, and read() treats an
    // empty stored text as missing.
    bool scrambled;
    /// Stores on users' machines may still hold it machine-wide: a value found there and not here
    /// is moved here once.
    bool movedFromMachineWide = false;
};

constexpr Settings::Store A = Settings::Store::MachineWide;
constexpr Settings::Store U = Settings::Store::PerUser;

// The one table of keys, stores and defaults. Where a window shows a placeholder instead of the
// default, it passes its own through Settings::get(key, fallback).
constexpr Entry kEntries[] = {
    {Settings::Key::chkLog, "chkLog", A, "", "0", false},
    {Settings::Key::chkLog2, "chkLog2", A, "", "0", false},
    {Settings::Key::chkMin, "chkMin", A, "", "0", false},
    {Settings::Key::chkSplash, "chkSplash", A, "", "0", false},
    {Settings::Key::chkRunAtStart, "chkRunAtStart", A, "-1", "0", false},
    {Settings::Key::chkAlwaysExit, "chkAlwaysExit", A, "", "0", false},
    {Settings::Key::chkNoShow, "chkNoShow", A, "", "0", false},
    {Settings::Key::chkAuth, "chkAuth", A, "", "0", false},
    {Settings::Key::chkSSL, "chkSSL", A, "", "0", false},
    {Settings::Key::txtServer, "txtServer", A, "", "", false},
    {Settings::Key::txtPort, "txtPort", A, "", "25", false},
    {Settings::Key::txtUsername, "txtUsername", A, "", "", false},
    {Settings::Key::txtPassword2, "txtPassword2", A, "", "", true},
    {Settings::Key::txtEmailTo, "txtEmailTo", A, "", "", false},
    {Settings::Key::txtEmailFrom, "txtEmailFrom", A, "", "", false},
    {Settings::Key::txtFTPHost, "txtFTPHost", A, "", "", false},
    {Settings::Key::txtFTPUsername, "txtFTPUsername", A, "", "", false},
    // A secret: kept where only its user can read it, for the FTP dialog and the preferences alike.
    {Settings::Key::txtFTPPassword, "txtFTPPassword", U, "", "", true, true},
    {Settings::Key::txtFTPPort, "txtFTPPort", A, "", "21", false},
    {Settings::Key::txtFTPFolder, "txtFTPFolder", A, "", "/", false},
    {Settings::Key::txtFTPPassive, "txtFTPPassive", A, "", "", false},
    {Settings::Key::txtLanFolder, "txtLanFolder", A, "", "", false},
    {Settings::Key::TranslationHost, "TranslationHost", A, "", "translations.korvane.example", false},
    {Settings::Key::showHelp, "showHelp", U, "", "1", false},
    {Settings::Key::Language, "Language", U, "", "English", false},
    {Settings::Key::BackupSetColumn, "BackupSetColumn", U, "", "2500", false},
    {Settings::Key::Encoding, "Encoding", U, "", "MIME", false},
    {Settings::Key::IgnorePermissionDeniedError, "IgnorePermissionDeniedError", U, "", "0", false},
};

// Linear search in which the first matching row wins. A key without a row would reach
// Q_UNREACHABLE, which is undefined behaviour and not an error return, so the enum and the table
// must grow together.
const Entry &entry(Settings::Key key)
{
    for (const Entry &e : kEntries) {
        if (e.key == key) {
            return e;
        }
    }
    Q_UNREACHABLE();
}

const QString kSection = QLatin1String(modGeneral::kSettingsSection);

// valueName comes separately from the row because column widths are stored under the row's name
// plus a number.
QString read(const Entry &e, const QString &valueName, const QString &fallback, bool *ok)
{
    // Set up front because the per-user calls have no ok parameter; only GetRegSetting can turn it
    // to false afterwards.
    if (ok != nullptr) {
        *ok = true;
    }
    const QString application = Settings::applicationName(e.key);
    if (!e.scrambled) {
        return e.store == U ? modGeneral::GetSetting(application, kSection, valueName, fallback)
                            : modGeneral::GetRegSetting(application, kSection, valueName, fallback, ok);
    }
    // A stored password is unscrambled; the fallback is already a typed text. An empty stored
    // password and a missing one both give the fallback.
    QString stored = e.store == U ? modGeneral::GetSetting(application, kSection, valueName, QString())
                                  : modGeneral::GetRegSetting(application, kSection, valueName, QString(), ok);
    // The per-user value comes first; the machine-wide one is consulted only when that is empty.
    // This is the one case where reading a per-user key can report a machine-wide failure through
    // ok.
    if (stored.isEmpty() && e.movedFromMachineWide) {
        stored = modGeneral::GetRegSetting(application, kSection, valueName, QString(), ok);
        // The text moves in its scrambled form. The machine-wide copy is emptied only after the
        // per-user save succeeded; if that save fails, the old copy stays, is still returned
        // below, and the next read tries the move again.
        if (!stored.isEmpty() && modGeneral::SaveSetting(application, kSection, valueName, stored)) {
            modGeneral::SaveRegSetting(application, kSection, valueName, QString());
        }
    }
    return stored.isEmpty() ? fallback : modGeneral::UntoggleCharHighBit(stored);
}

void write(const Entry &e, const QString &valueName, const QString &value)
{
    const QString application = Settings::applicationName(e.key);
    // A copy, because ToggleCharHighBit changes its argument in place and the caller's text must
    // stay as typed.
    QString stored = value;
    if (e.scrambled) {
        modGeneral::ToggleCharHighBit(stored);
    }
    if (e.store == U) {
        modGeneral::SaveSetting(application, kSection, valueName, stored);
        return;
    }
    modGeneral::SaveRegSetting(application, kSection, valueName, stored);
}

} // namespace

QString Settings::name(Key key)
{
    return QLatin1String(entry(key).name);
}

Settings::Store Settings::store(Key key)
{
    return entry(key).store;
}

QString Settings::applicationName(Key key)
{
    // For chkRunAtStart the suffix gives the product name followed by "-1"; the other rows have an
    // empty suffix and share the plain product name.
    return modTrevisol::branding().ProductNameText + QLatin1String(entry(key).applicationSuffix);
}

QString Settings::defaultValue(Key key)
{
    return QLatin1String(entry(key).defaultValue);
}

QString Settings::get(Key key, bool *ok)
{
    return get(key, defaultValue(key), ok);
}

QString Settings::get(Key key, const QString &fallback, bool *ok)
{
    return read(entry(key), name(key), fallback, ok);
}

void Settings::set(Key key, const QString &value)
{
    write(entry(key), name(key), value);
}

QString Settings::backupSetColumn(int column)
{
    const Entry &e = entry(Key::BackupSetColumn);
    // Column 3 is read as "BackupSetColumn3". The three column functions must build this name
    // alike, or a stored width would not be found again.
    return read(e, name(Key::BackupSetColumn) + QString::number(column), defaultValue(Key::BackupSetColumn), nullptr);
}

QString Settings::storedBackupSetColumn(int column)
{
    const Entry &e = entry(Key::BackupSetColumn);
    // The empty fallback lets the caller tell a column that has no stored width from one stored as
    // "2500".
    return read(e, name(Key::BackupSetColumn) + QString::number(column), QString(), nullptr);
}

void Settings::setBackupSetColumn(int column, const QString &width)
{
    write(entry(Key::BackupSetColumn), name(Key::BackupSetColumn) + QString::number(column), width);
}

} // namespace core
