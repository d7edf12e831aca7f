/*
 * Looks the location up on each call, so a fake installed or cleared takes effect at the next
 * settingsLocation().
 */
#include "platform/SettingsLocation.h"

#include "platform/Native.h"

namespace platform
{
namespace
{

SettingsLocation *g_fake = nullptr;

} // namespace

SettingsLocation &settingsLocation()
{
    return g_fake != nullptr ? *g_fake : native::settingsLocation();
}

void setSettingsLocationForTesting(SettingsLocation *fake)
{
    g_fake = fake;
}

} // namespace platform
