#pragma once

// The operating system's own implementations of the platform concerns. Each OS folder
// (linux/, windows/) defines these; CMake builds exactly one of them.

namespace platform
{

class Autostart;
class SettingsLocation;

namespace native
{

Autostart &autostart();
SettingsLocation &settingsLocation();

} // namespace native
} // namespace platform
