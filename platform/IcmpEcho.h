#pragma once

#include <memory>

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

/// One ICMP echo in flight. It never waits: its reply is read as the event loop hands it over,
/// and the caller waits for it through core::waitUntil like for anything else, so the event loop
/// is let through in one known place. Uses an unprivileged ICMP datagram socket; where the system
/// allows none, the echo cannot be sent.
class IcmpEcho final
{
public:
    IcmpEcho();
    ~IcmpEcho();
    IcmpEcho(const IcmpEcho &) = delete;
    IcmpEcho &operator=(const IcmpEcho &) = delete;

    /// Sends one echo with a random payload of the given size to a dotted IPv4 address; false when
    /// it could not be sent (it then stays unanswered). Once per object.
    bool send(const QString &address, int payloadSize);
    /// The reply so far: answered once an echo reply has come back.
    const IcmpEchoReply &reply() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
