#include "platform/IcmpEcho.h"

namespace platform
{

// No unprivileged echo is written for this system yet: every echo counts as unanswered.
IcmpEchoReply icmpEcho(const QString &, int, int)
{
    return {};
}

} // namespace platform
