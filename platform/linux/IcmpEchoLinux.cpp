#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/IcmpEcho.h"

namespace platform
{

IcmpEchoReply icmpEcho(const QString &address, int payloadSize, int timeoutMs)
{
    IcmpEchoReply result;
    QHostAddress target;
    if (!target.setAddress(address) || target.protocol() != QAbstractSocket::IPv4Protocol || payloadSize < 0) {
        return result;
    }
    // A datagram ICMP socket needs no privilege where net.ipv4.ping_group_range admits the user.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        return result;
    }
    QByteArray payload(payloadSize, '\0');
    for (char &c : payload) {
        c = char(QRandomGenerator::global()->bounded(1, 256));
    }
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.sequence = htons(1);
    QByteArray packet(reinterpret_cast<const char *>(&header), sizeof header);
    packet += payload;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(target.toIPv4Address());
    QElapsedTimer elapsed;
    elapsed.start();
    if (::sendto(fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to)
        != packet.size()) {
        ::close(fd);
        return result;
    }
    QEventLoop loop;
    QSocketNotifier notifier(qintptr(fd), QSocketNotifier::Read);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        char buffer[1500];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (got < ssize_t(sizeof(icmphdr)) || reinterpret_cast<const icmphdr *>(buffer)->type != ICMP_ECHOREPLY) {
            return;
        }
        result.answered = true;
        result.from = QHostAddress(ntohl(from.sin_addr.s_addr)).toString();
        result.roundTripMs = int(elapsed.elapsed());
        const QByteArray data(buffer + sizeof(icmphdr), int(got - ssize_t(sizeof(icmphdr))));
        result.dataSize = int(data.size());
        result.dataMatches = data == payload;
        loop.quit();
    });
    timer.start(timeoutMs);
    loop.exec();
    ::close(fd);
    return result;
}

} // namespace platform
