#pragma once

#include <functional>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace testsupport
{

/// A scripted HTTP server on 127.0.0.1 (port chosen free): every request gets `reply` and the
/// connection is closed. For what a real server won't do: answers written in small pieces, a
/// server that never answers, a hook that runs while the client is waiting.
class HttpResponder final : public QTcpServer
{
public:
    QByteArray reply;
    /// Above 0: the reply is written in pieces of this many bytes, each flushed on its own.
    int pieceSize = 0;
    /// Never answer.
    bool stall = false;
    /// Runs when a whole request has arrived, before the reply is written.
    std::function<void()> onRequest;

    int requests = 0;
    QByteArray lastRequest;

    HttpResponder()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    lastRequest += socket->readAll();
                    if (!lastRequest.contains("\r\n\r\n") || stall) {
                        return;
                    }
                    ++requests;
                    if (onRequest) {
                        onRequest();
                    }
                    answer(socket);
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    /// "http://127.0.0.1:<port>" followed by the path.
    QString url(const QString &path = QStringLiteral("/Localization.txt")) const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()) + path;
    }
    /// "127.0.0.1:<port>", as a host setting holds it.
    QString hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(serverPort()); }

    /// A whole answer with that status and body.
    static QByteArray answerWith(int status, const QByteArray &reason, const QByteArray &body)
    {
        return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
               + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
               + "\r\nConnection: close\r\n\r\n" + body;
    }
    static QByteArray ok(const QByteArray &body) { return answerWith(200, "OK", body); }

private:
    void answer(QTcpSocket *socket)
    {
        const int step = pieceSize > 0 ? pieceSize : int(reply.size());
        for (qsizetype at = 0; at < reply.size(); at += step) {
            socket->write(reply.mid(at, step));
            socket->flush();
        }
        socket->disconnectFromHost();
    }
};

} // namespace testsupport
