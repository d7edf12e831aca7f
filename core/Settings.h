#pragma once

#include <QString>

namespace core
{

/// The program's settings by name: each key with its store and its default, over the two stores
/// of SettingsStore.h (application name: the product name; section "Settings").
///
/// Values stay texts; switches are "0" and "1" and are compared exactly. The two scrambled
/// passwords go through the password scrambler here, so callers only ever see typed passwords.
class Settings final
{
public:
    enum class Key
    {
        // Machine-wide store.
        chkLog,
        chkLog2,
        chkMin,
        chkSplash,
        chkRunAtStart, ///< kept under the application name product name & "-1"
        chkAlwaysExit,
        chkNoShow,
        chkAuth,
        chkSSL,
        txtServer,
        txtPort,
        txtUsername,
        txtPassword2, ///< scrambled
        txtEmailTo,
        txtEmailFrom,
        txtFTPHost,
        txtFTPUsername,
        txtFTPPassword, ///< scrambled; in the per-user store (see below)
        txtFTPPort,
        txtFTPFolder,
        txtFTPPassive,
        txtLanFolder,
        /// Host (and optional ":port") of the translation-file download. No real server is built
        /// in: the default is a reserved example name until an administrator sets one.
        TranslationHost,
        // Per-user store (and txtFTPPassword, the default FTP password: a secret is kept only
        // where its user alone can read it).
        showHelp,
        Language,
        BackupSetColumn, ///< followed by the column number; see backupSetColumn()
        Encoding,
        IgnorePermissionDeniedError,
    };

    enum class Store
    {
        MachineWide,
        PerUser,
    };

    /// The key's name in the store, e.g. "chkSplash".
    static QString name(Key key);
    static Store store(Key key);
    /// The application name the key is kept under.
    static QString applicationName(Key key);
    static QString defaultValue(Key key);

    /// The stored text, or the key's default. A machine-wide store that cannot be read gives the
    /// default, sets *ok to false and leaves the error in modErrHandler::Err() for the caller.
    static QString get(Key key, bool *ok = nullptr);
    /// The same with the caller's own default (some windows show a placeholder instead).
    static QString get(Key key, const QString &fallback, bool *ok = nullptr);
    static void set(Key key, const QString &value);

    /// "BackupSetColumn" followed by the column number (1-based), default "2500".
    static QString backupSetColumn(int column);
    /// The width stored for the column, "" when none is stored.
    static QString storedBackupSetColumn(int column);
    static void setBackupSetColumn(int column, const QString &width);
};

} // namespace core
