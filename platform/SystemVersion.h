#pragma once

#include <optional>

namespace platform
{

/// The Windows version the program runs on, as the system's version query reports it.
struct WindowsVersion
{
    int platformId = 0; ///< 2 for the NT family
    int major = 0;
    int minor = 0;
};

/// The Windows version, or nothing when the program does not run on Windows or the query fails.
std::optional<WindowsVersion> windowsVersion();
/// Replaces the answer of windowsVersion() (tests only): the outer value set fakes that answer
/// (an empty inner value is a failed query); std::nullopt puts the system's answer back.
void setWindowsVersionForTesting(std::optional<std::optional<WindowsVersion>> fake);

} // namespace platform
