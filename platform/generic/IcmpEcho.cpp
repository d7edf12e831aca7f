#include "platform/IcmpEcho.h"

namespace platform
{

// No unprivileged echo is written for this system yet: no echo can be sent.
struct IcmpEcho::Impl
{
    IcmpEchoReply reply;
};

IcmpEcho::IcmpEcho()
    : m_impl(std::make_unique<Impl>())
{}

IcmpEcho::~IcmpEcho() = default;

bool IcmpEcho::send(const QString &, int)
{
    return false;
}

const IcmpEchoReply &IcmpEcho::reply() const
{
    return m_impl->reply;
}

} // namespace platform
