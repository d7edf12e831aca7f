#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

/// A mail server that says only what its script says, for what a real server will not do: refuse
/// the greeting, split a reply into pieces, stay silent, or close in the middle of the dialogue.
///
/// The script holds one reply per line received, the greeting first. A reply is a list of pieces
/// written one after the other with a short pause, so they reach the client in separate reads; an
/// empty reply is silence; the piece "CLOSE" closes the connection. After a 354 the server takes
/// the message up to its "." line as one line (or, with answerMessageAfter(), its first bytes).
/// Beyond the script, a test can write to the client at any moment (endless replies) and let the
/// server take the client's bytes at a pace of its own (a slow reader).
class ScriptedSmtpServer final : public QObject
{
    Q_OBJECT

signals:
    /// A read of the client's bytes; total counts them all.
    void bytesArrived(qint64 total);

public:
    using Reply = QList<QByteArray>;

    explicit ScriptedSmtpServer(QList<Reply> script)
        : m_script(std::move(script))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        m_port = m_server.serverPort();
        connect(&m_server, &QTcpServer::newConnection, this, &ScriptedSmtpServer::accept);
    }

    quint16 port() const { return m_port; }
    /// Stops listening; the port then refuses connections.
    void close() { m_server.close(); }
    /// Takes at most this many bytes per read, so a large message arrives in many reads.
    void setReadChunk(qint64 bytes) { m_readChunk = bytes; }
    /// Answers the message once this many of its bytes arrived, as if it had ended there, and
    /// reads nothing after it.
    void answerMessageAfter(qint64 bytes) { m_answerAfter = bytes; }
    /// Reads only when readSome() says so, at most that many bytes each time, with a small receive
    /// buffer of the system (a slow reader's does not grow): a server that takes the message slowly.
    void setPaced(qint64 bytesPerRead)
    {
        m_paced = bytesPerRead;
        m_readChunk = bytesPerRead;
    }
    /// One paced read; the number of bytes taken.
    qint64 readSome()
    {
        if (!m_socket || m_stopped) {
            return 0;
        }
        const qint64 before = m_received.size();
        take(m_socket->read(m_paced));
        return m_received.size() - before;
    }
    /// Writes to the client now, outside the script; false once the client has gone.
    bool send(const QByteArray &bytes)
    {
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
            return false;
        }
        m_socket->write(bytes);
        return true;
    }
    /// Whether the client's connection has ended (or never came).
    bool clientGone() const { return !m_socket || m_socket->state() != QAbstractSocket::ConnectedState; }
    /// Every byte the client sent.
    QByteArray received() const { return m_received; }
    int connections() const { return m_connections; }
    /// Whether a line arrived while a reply was still being written (the client did not wait for
    /// the whole reply).
    bool spokeTooEarly() const { return m_spokeTooEarly; }

private:
    void accept()
    {
        m_socket = m_server.nextPendingConnection();
        ++m_connections;
        if (m_readChunk > 0) {
            m_socket->setReadBufferSize(m_readChunk);
        }
        if (m_paced > 0) {
            m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
        } else {
            connect(m_socket, &QTcpSocket::readyRead, this, &ScriptedSmtpServer::read);
        }
        answer();
    }

    void read()
    {
        if (!m_stopped) {
            take(m_socket->readAll());
        }
    }

    void take(const QByteArray &bytes)
    {
        m_received += bytes;
        emit bytesArrived(m_received.size());
        m_pending += bytes;
        if (m_inData && m_answerAfter > 0 && m_pending.size() >= m_answerAfter) {
            m_stopped = true;
            m_inData = false;
            answer();
            return;
        }
        for (;;) {
            const QByteArray end = m_inData ? QByteArray("\r\n.\r\n") : QByteArray("\r\n");
            const qsizetype at = m_pending.indexOf(end, std::max<qsizetype>(0, m_scanned - end.size()));
            if (at < 0) {
                m_scanned = m_pending.size();
                return;
            }
            m_scanned = 0;
            const QByteArray line = m_pending.left(at);
            m_pending.remove(0, at + end.size());
            if (!m_queue.isEmpty()) {
                m_spokeTooEarly = true;
            }
            m_inData = false;
            m_lastLine = line;
            answer();
        }
    }

    void answer()
    {
        if (m_next >= m_script.size()) {
            return;
        }
        const Reply reply = m_script.at(m_next++);
        if (m_lastLine == "DATA" && !reply.isEmpty() && reply.first().startsWith("354")) {
            m_inData = true;
        }
        m_queue += reply;
        writeNext();
    }

    void writeNext()
    {
        if (m_queue.isEmpty() || !m_socket) {
            return;
        }
        const QByteArray piece = m_queue.takeFirst();
        if (piece == "CLOSE") {
            m_queue.clear();
            m_socket->disconnectFromHost();
            return;
        }
        m_socket->write(piece);
        m_socket->flush();
        if (!m_queue.isEmpty()) {
            QTimer::singleShot(30, this, &ScriptedSmtpServer::writeNext);
        }
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QList<Reply> m_script;
    qsizetype m_next = 0;
    QList<QByteArray> m_queue;
    QByteArray m_received;
    QByteArray m_pending;
    QByteArray m_lastLine;
    bool m_inData = false;
    bool m_spokeTooEarly = false;
    int m_connections = 0;
    quint16 m_port = 0;
    qint64 m_readChunk = 0;
    qint64 m_answerAfter = 0;
    qint64 m_paced = 0;
    bool m_stopped = false;
    qsizetype m_scanned = 0; ///< bytes of m_pending known to hold no line end
};
