#pragma once

// A hand-driven FTP peer for what a real server will not do: replies split or malformed, stalls,
// bogus PASV addresses, data connections from elsewhere. Each command line the client sends is
// recorded and handed to the test's handler, which answers with send().
#include <functional>

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

/// Data connection end of a scripted server in passive mode: listens on 127.0.0.1 and records who
/// connected.
class ScriptedDataPort
{
public:
    ScriptedDataPort()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            connection = m_server.nextPendingConnection();
            peer = connection->peerAddress();
            if (onAccept) {
                onAccept(connection);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    /// "p1,p2" of the port for a 227 reply.
    QByteArray portFields() const { return QByteArray::number(port() / 256) + ',' + QByteArray::number(port() % 256); }

    QPointer<QTcpSocket> connection;
    QHostAddress peer;
    std::function<void(QTcpSocket *)> onAccept;

private:
    QTcpServer m_server;
};

class ScriptedFtpServer
{
public:
    explicit ScriptedFtpServer(QByteArray greeting = "220 Scripted server ready\r\n",
                               const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
        : m_greeting(std::move(greeting))
    {
        m_server.listen(address, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            m_connection = m_server.nextPendingConnection();
            QObject::connect(m_connection, &QTcpSocket::readyRead, m_connection, [this] {
                readLines();
            });
            if (!m_greeting.isEmpty()) {
                send(m_greeting);
            }
            if (onAccept) {
                onAccept();
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    bool isListening() const { return m_server.isListening(); }
    void send(const QByteArray &bytes)
    {
        if (m_connection) {
            m_connection->write(bytes);
            m_connection->flush();
        }
    }
    QTcpSocket *connection() const { return m_connection; }
    /// Command lines received, without their CR LF.
    QList<QByteArray> commands;
    /// Answers one command line.
    std::function<void(const QByteArray &line)> onCommand;
    std::function<void()> onAccept;

    /// Answers the usual log-in, PWD and TYPE (user "u", any password, folder "/"), SIZE with
    /// "not implemented", and PASV with the data port when one is given.
    void answerLogin(const QByteArray &line, const ScriptedDataPort *data = nullptr)
    {
        if (data && line.startsWith("PASV")) {
            send("227 Entering Passive Mode (127,0,0,1," + data->portFields() + ")\r\n");
        } else if (line.startsWith("USER")) {
            send("331 Password please\r\n");
        } else if (line.startsWith("PASS")) {
            send("230 Logged in\r\n");
        } else if (line.startsWith("PWD")) {
            send("257 \"/\" is the current directory\r\n");
        } else if (line.startsWith("TYPE")) {
            send("200 Type set\r\n");
        } else if (line.startsWith("NOOP")) {
            send("200 NOOP ok\r\n");
        } else if (line.startsWith("SIZE")) {
            send("502 Command not implemented.\r\n"); // as many small servers say
        }
    }

private:
    void readLines()
    {
        m_pending += m_connection->readAll();
        qsizetype end;
        while ((end = m_pending.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 2);
            commands << line;
            if (onCommand) {
                onCommand(line);
            }
        }
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_connection;
    QByteArray m_greeting;
    QByteArray m_pending;
};
