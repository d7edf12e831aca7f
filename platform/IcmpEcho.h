#pragma once

#include <QString>

namespace platform
{

/// The answer to one ICMP echo.
struct IcmpEchoReply
{
    bool answered = false; ///< an echo reply came back within the time-out
    QString from;          ///< dotted address the reply came from
    int roundTripMs = 0;
    int dataSize = 0; ///< payload bytes in the reply
    bool dataMatches = false;
};

/// Sends one ICMP echo with a random payload of the given size to a dotted IPv4 address and
/// waits up to timeoutMs for the reply, running the event loop meanwhile. Uses an unprivileged
/// ICMP datagram socket; where the system allows none, the echo counts as unanswered.
IcmpEchoReply icmpEcho(const QString &address, int payloadSize, int timeoutMs);

} // namespace platform
