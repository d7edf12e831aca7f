#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "core/modGeneral.h"

namespace
{

/// A one-answer HTTP server on 127.0.0.1: each connection gets `reply` and is then closed, unless
/// `stall` is set, in which case it never answers.
class TinyHttpServer : public QTcpServer
{
public:
    QByteArray reply;
    bool stall = false;
    QByteArray lastRequest;

    TinyHttpServer()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    lastRequest += socket->readAll();
                    if (!lastRequest.contains("\r\n\r\n") || stall) {
                        return;
                    }
                    socket->write(reply);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/Localization.txt").arg(serverPort());
    }
};

QByteArray ok(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

class TestUrlText : public QObject
{
    Q_OBJECT

private slots:
    void bodies_data();
    void bodies();
    void failures_data();
    void failures();
    void unreachableHostGivesEmptyText();
    void stalledServerTimesOut();
};

void TestUrlText::bodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("short") << QByteArray("<TRANSLATION_ITEMS>");
    QTest::newRow("exactly 256 bytes") << QByteArray(256, 'x');
    QTest::newRow("utf-8") << QString::fromUtf8("Übersetzung ✓").toUtf8();
    QTest::newRow("large") << QByteArray(300000, 'y');
}

void TestUrlText::bodies()
{
    QFETCH(QByteArray, body);
    TinyHttpServer server;
    server.reply = ok(body);
    QCOMPARE(modGeneral::GetUrlText(server.url()), QString::fromUtf8(body));
    QVERIFY(server.lastRequest.contains("User-Agent: Mozilla"));
}

void TestUrlText::failures_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("not found page") << QByteArray(
        "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
    QTest::newRow("server error") << QByteArray("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    QTest::newRow("broken off") << QByteArray(
        "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nonly part of it");
    QTest::newRow("above the size cap") << ok(QByteArray(2048, 'z'));
    QTest::newRow("empty body") << ok(QByteArray());
}

void TestUrlText::failures()
{
    QFETCH(QByteArray, reply);
    TinyHttpServer server;
    server.reply = reply;
    modGeneral::UrlTextOptions options;
    options.maxBytes = 1024;
    QCOMPARE(modGeneral::GetUrlText(server.url(), options), QString());
}

void TestUrlText::unreachableHostGivesEmptyText()
{
    quint16 port = 0;
    {
        TinyHttpServer closed;
        port = closed.serverPort();
    }
    QCOMPARE(modGeneral::GetUrlText(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), QString());
    QCOMPARE(modGeneral::GetUrlText(QStringLiteral("not a url")), QString());
    QCOMPARE(modGeneral::GetUrlText(QStringLiteral("file:///etc/passwd")), QString());
}

void TestUrlText::stalledServerTimesOut()
{
    TinyHttpServer server;
    server.stall = true;
    modGeneral::UrlTextOptions options;
    options.timeoutMs = 300;
    QCOMPARE(modGeneral::GetUrlText(server.url(), options), QString());
}

QTEST_GUILESS_MAIN(TestUrlText)
#include "tst_urltext.moc"
