#pragma once

#include <memory>

#include <QString>

class QSettings;

namespace platform
{

/// The two halves of the settings stores: what belongs to the current user and what belongs to
/// the whole machine. Below either one, settings are addressed by a path of groups and a value
/// name, the way the Windows registry addresses them.
enum class SettingsHive
{
    CurrentUser,
    LocalMachine,
};

/// Where the settings stores live.
///
/// On Windows the hives are the registry's own. Elsewhere each hive is one settings file in the
/// user's configuration folder, created readable by its owner only because it holds the mail and
/// FTP passwords.
class SettingsLocation
{
public:
    virtual ~SettingsLocation() = default;

    /// Opens the root of a hive. For writing, a missing store is created first (owner-only);
    /// for reading nothing is created. The caller checks QSettings::status() after its work.
    virtual std::unique_ptr<QSettings> open(SettingsHive hive, bool forWriting) = 0;
};

/// The settings location the program uses; the platform's own unless a test installed another.
SettingsLocation &settingsLocation();
/// Replaces the settings location (tests only). Passing nullptr restores the platform's own. The
/// caller keeps ownership.
void setSettingsLocationForTesting(SettingsLocation *fake);

} // namespace platform
