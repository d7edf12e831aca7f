#include "platform/SystemVersion.h"

#include <QOperatingSystemVersion>

namespace platform
{
namespace
{

constexpr int kNtPlatform = 2;

std::optional<std::optional<WindowsVersion>> g_fake;

} // namespace

std::optional<WindowsVersion> windowsVersion()
{
    if (g_fake) {
        return *g_fake;
    }
    // Qt reads the real version, where the system's own query would report an older one to a
    // program that declares no newer Windows in its manifest.
    const QOperatingSystemVersion current = QOperatingSystemVersion::current();
    if (current.type() != QOperatingSystemVersion::Windows || current.majorVersion() < 0) {
        return std::nullopt;
    }
    return WindowsVersion{kNtPlatform, current.majorVersion(), current.minorVersion() < 0 ? 0 : current.minorVersion()};
}

void setWindowsVersionForTesting(std::optional<std::optional<WindowsVersion>> fake)
{
    g_fake = fake;
}

} // namespace platform
