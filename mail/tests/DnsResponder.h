#pragma once

#include <functional>

#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

/// A scripted name server for the MX look-up tests: it listens on 127.0.0.1 and answers each
/// query datagram through a script, with helpers that build the reply bytes.
namespace dnstest
{

inline QByteArray u16(quint16 v)
{
    QByteArray b;
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
    return b;
}

inline QByteArray labels(const QByteArray &dotted)
{
    QByteArray out;
    for (const QByteArray &l : dotted.split('.')) {
        out.append(char(l.size()));
        out.append(l);
    }
    return out;
}

inline QByteArray pointer(int offset)
{
    return u16(quint16(0xC000 | offset));
}

/// One MX answer record whose owner is a pointer to the question name and whose exchange is
/// given as raw name bytes.
inline QByteArray mxRecord(quint16 preference, const QByteArray &exchangeName, quint16 type = 15)
{
    const QByteArray data = u16(preference) + exchangeName;
    return pointer(12) + u16(type) + u16(1) + QByteArray("\0\0\x0e\x10", 4) + u16(quint16(data.size())) + data;
}

/// The reply to a query: the query's header and question echoed, the response bit set, then the
/// given answers.
inline QByteArray replyTo(const QByteArray &query, int answerCount, const QByteArray &answers)
{
    QByteArray reply = query;
    reply[2] = char(0x81);
    reply[3] = char(0x80);
    reply.replace(6, 2, u16(quint16(answerCount)));
    return reply + answers;
}

/// A UDP name server on 127.0.0.1 that answers each query through a script.
class DnsResponder final : public QObject
{
public:
    std::function<QByteArray(const QByteArray &)> script;
    QList<QByteArray> queries;

    DnsResponder()
    {
        QVERIFY(m_socket.bind(QHostAddress::LocalHost, 0));
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_socket.receiveDatagram();
                queries << d.data();
                const QByteArray answer = script ? script(d.data()) : QByteArray();
                if (!answer.isEmpty()) {
                    m_socket.writeDatagram(answer, d.senderAddress(), quint16(d.senderPort()));
                }
            }
        });
    }
    quint16 port() const { return m_socket.localPort(); }

private:
    QUdpSocket m_socket;
};

} // namespace dnstest
