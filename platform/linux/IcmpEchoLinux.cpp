/*
 * Sends one ICMP echo request over IPv4 and records the first echo reply without blocking. send()
 * opens the socket, starts the clock before the packet leaves, then sets up a notifier that calls
 * read() when the socket turns readable. read() fills the result that reply() returns, so an
 * answer shows only once the Qt event loop has run.
 */
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include "platform/IcmpEcho.h"

namespace platform
{

struct IcmpEcho::Impl
{
    int fd = -1;
    QByteArray payload;
    QElapsedTimer elapsed;
    std::unique_ptr<QSocketNotifier> notifier;
    IcmpEchoReply reply;

    ~Impl()
    {
        // The notifier watches the descriptor, so it has to go before the descriptor is closed.
        notifier.reset();
        if (fd >= 0) {
            ::close(fd);
        }
    }

    void read()
    {
        char buffer[1500];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        // This kind of socket delivers no IP header, so the ICMP header starts at offset 0. A
        // failed receive gives -1, which the signed comparison rejects as too short.
        if (reply.answered || got < ssize_t(sizeof(icmphdr))
            || reinterpret_cast<const icmphdr *>(buffer)->type != ICMP_ECHOREPLY) {
            return;
        }
        reply.answered = true;
        reply.from = QHostAddress(ntohl(from.sin_addr.s_addr)).toString();
        reply.roundTripMs = int(elapsed.elapsed());
        const QByteArray data(buffer + sizeof(icmphdr), int(got - ssize_t(sizeof(icmphdr))));
        reply.dataSize = int(data.size());
        reply.dataMatches = data == payload;
        notifier->setEnabled(false);
    }
};

IcmpEcho::IcmpEcho()
    : m_impl(std::make_unique<Impl>())
{}

IcmpEcho::~IcmpEcho() = default;

bool IcmpEcho::send(const QString &address, int payloadSize)
{
    Impl &d = *m_impl;
    QHostAddress target;
    // An open descriptor refuses a second call, so one object sends at most one request.
    if (d.fd >= 0 || !target.setAddress(address) || target.protocol() != QAbstractSocket::IPv4Protocol
        || payloadSize < 0) {
        return false;
    }
    // A datagram ICMP socket needs no privilege where net.ipv4.ping_group_range admits the user.
    d.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (d.fd < 0) {
        return false;
    }
    d.payload = QByteArray(payloadSize, '\0');
    for (char &c : d.payload) {
        // The upper bound is exclusive: bytes run from 1 to 255.
        c = char(QRandomGenerator::global()->bounded(1, 256));
    }
    icmphdr header{};
    header.type = ICMP_ECHO;
    // Identifier and checksum stay zero here because the kernel fills them in for a datagram ICMP
    // socket.
    header.un.echo.sequence = htons(1);
    QByteArray packet(reinterpret_cast<const char *>(&header), sizeof header);
    packet += d.payload;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(target.toIPv4Address());
    d.elapsed.start();
    if (::sendto(d.fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to)
        != packet.size()) {
        return false;
    }
    d.notifier = std::make_unique<QSocketNotifier>(qintptr(d.fd), QSocketNotifier::Read);
    QObject::connect(d.notifier.get(), &QSocketNotifier::activated, d.notifier.get(), [&d] {
        d.read();
    });
    return true;
}

const IcmpEchoReply &IcmpEcho::reply() const
{
    return m_impl->reply;
}

} // namespace platform
