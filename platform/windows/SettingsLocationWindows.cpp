#include <QSettings>

#include "platform/Native.h"
#include "platform/SettingsLocation.h"

namespace platform
{
namespace
{

// The registry's own hives; their access rights decide whether a write succeeds.
class WindowsSettingsLocation final : public SettingsLocation
{
public:
    std::unique_ptr<QSettings> open(SettingsHive hive, bool /*forWriting*/) override
    {
        return std::make_unique<QSettings>(hive == SettingsHive::LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                                                              : QStringLiteral("HKEY_CURRENT_USER"),
                                           QSettings::NativeFormat);
    }
};

} // namespace

SettingsLocation &native::settingsLocation()
{
    static WindowsSettingsLocation location;
    return location;
}

} // namespace platform
