#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QVariant>

#include "platform/SettingsLocation.h"

/// Registry-style access to the settings hives, shared by the settings stores and the Run-key
/// helper class.
///
/// Key and value names are matched without regard to letter case, as the Windows registry does,
/// on every platform: callers rely on it (one window writes "txtport", another reads "txtPort").
/// A write to a name that exists in another spelling goes to the existing spelling.
namespace core::registry
{

/// Root keys as 32-bit handles.
constexpr quint32 kHkeyCurrentUser = 0x80000001u;
constexpr quint32 kHkeyLocalMachine = 0x80000002u;

/// The hive of a root key; none for roots the program does not keep.
std::optional<platform::SettingsHive> hiveOf(quint32 rootKey);

/// A key path ("SOFTWARE\Company\Product") as its parts; both slashes separate, empty parts drop.
QStringList splitPath(const QString &path);

struct ReadResult
{
    enum class Status
    {
        Found,
        NoKey,
        NoValue,
        OpenFailed,
    };
    Status status = Status::NoKey;
    QVariant value;        ///< when found
    qint32 systemCode = 0; ///< when the store could not be opened: 5 access denied, 13 unreadable data
};

ReadResult read(platform::SettingsHive hive, const QStringList &keyPath, const QString &valueName);
/// Creates the key path where missing and sets the value. False when the store refused the write.
bool write(platform::SettingsHive hive, const QStringList &keyPath, const QString &valueName, const QVariant &value);
/// Deletes one value; a missing key or value changes nothing.
bool removeValue(platform::SettingsHive hive, const QStringList &keyPath, const QString &valueName);
/// Deletes a key with its values. A key that still has subkeys stays (false).
bool removeKey(platform::SettingsHive hive, const QStringList &keyPath);

/// The registry type number that a stored value of this kind would carry (1 text, 3 binary,
/// 4 32-bit number, 7 text list, 11 64-bit number, 0 anything else).
qint32 registryType(const QVariant &value);

} // namespace core::registry
