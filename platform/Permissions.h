#pragma once

#include <QFileDevice>

namespace platform
{

/// Qt's permission flags for POSIX permission bits (rwx of owner, group and others, as 0644 numbers
/// them; other bits are not read). The current user's flags (ReadUser, ...) are left out: Qt sets a
/// file's bits from the owner's flags.
QFileDevice::Permissions permissionsFromMode(unsigned mode);
/// The POSIX permission bits for Qt's flags of owner, group and others (the current user's are not
/// read).
unsigned modeFromPermissions(QFileDevice::Permissions permissions);

} // namespace platform
