#include "platform/Permissions.h"

#include <utility>

namespace platform
{
namespace
{

// Qt's flags are no shifted copy of the POSIX bits (the owner's sit at 0x7000, beside the current
// user's at 0x700), so each bit is mapped by name.
constexpr std::pair<unsigned, QFileDevice::Permission> kBits[] = {
    {0400U, QFileDevice::ReadOwner},
    {0200U, QFileDevice::WriteOwner},
    {0100U, QFileDevice::ExeOwner},
    {040U, QFileDevice::ReadGroup},
    {020U, QFileDevice::WriteGroup},
    {010U, QFileDevice::ExeGroup},
    {04U, QFileDevice::ReadOther},
    {02U, QFileDevice::WriteOther},
    {01U, QFileDevice::ExeOther},
};

} // namespace

QFileDevice::Permissions permissionsFromMode(unsigned mode)
{
    QFileDevice::Permissions permissions;
    for (const auto &[bit, permission] : kBits) {
        if ((mode & bit) != 0) {
            permissions |= permission;
        }
    }
    return permissions;
}

unsigned modeFromPermissions(QFileDevice::Permissions permissions)
{
    unsigned mode = 0;
    for (const auto &[bit, permission] : kBits) {
        if (permissions.testFlag(permission)) {
            mode |= bit;
        }
    }
    return mode;
}

} // namespace platform
