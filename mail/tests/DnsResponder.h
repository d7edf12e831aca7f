#pragma once

#include <functional>

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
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

/// A name server on 127.0.0.1 that answers each query through a script: datagrams on a UDP
/// port, and connections on the TCP port of the same number.
class DnsResponder final : public QObject
{
public:
    std::function<QByteArray(const QByteArray &)> script;
    QList<QByteArray> queries;
    /// What a TCP connection is sent for a query that came with its length: the bytes exactly as
    /// they go out (a length first, unless the script means to break it); empty sends nothing.
    std::function<QByteArray(const QByteArray &)> streamScript;
    QList<QByteArray> streamQueries;
    bool dribble = false;          ///< the answer goes out a byte at a time
    bool closeAfterAnswer = false; ///< the connection is closed once the answer has gone out

    DnsResponder()
    {
        // The TCP port must have the UDP port's number; another program may hold it.
        for (int attempt = 0; attempt < 20 && !m_tcp.isListening(); ++attempt) {
            m_socket.close();
            QVERIFY(m_socket.bind(QHostAddress::LocalHost, 0));
            m_tcp.listen(QHostAddress::LocalHost, m_socket.localPort());
        }
        QVERIFY(m_tcp.isListening());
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
        connect(&m_tcp, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = m_tcp.nextPendingConnection();
            auto *in = new QByteArray;
            connect(s, &QObject::destroyed, this, [in] {
                delete in;
            });
            connect(s, &QTcpSocket::readyRead, this, [this, s, in] {
                *in += s->readAll();
                if (in->size() < 2 || in->size() < 2 + ((quint8(in->at(0)) << 8) | quint8(in->at(1)))) {
                    return;
                }
                const QByteArray query = in->mid(2);
                streamQueries << query;
                const QByteArray answer = streamScript ? streamScript(query) : QByteArray();
                for (int i = 0; dribble && i < answer.size(); ++i) {
                    QTimer::singleShot(i, s, [s, byte = answer.mid(i, 1)] {
                        s->write(byte);
                    });
                }
                if (!dribble) {
                    s->write(answer);
                }
                if (closeAfterAnswer) {
                    QTimer::singleShot(answer.size() + 10, s, [s] {
                        s->disconnectFromHost();
                    });
                }
            });
        });
    }
    quint16 port() const { return m_socket.localPort(); }
    /// Stops taking TCP connections.
    void closeStream() { m_tcp.close(); }

private:
    QUdpSocket m_socket;
    QTcpServer m_tcp;
};

/// A message as it goes over TCP: its length, then the message.
inline QByteArray framed(const QByteArray &message)
{
    return u16(quint16(message.size())) + message;
}

} // namespace dnstest
