/*
 * Downloads from a responder on the local machine and checks what the callers get back. Each test
 * sets the raw reply, or a stall, before it asks for the address. GetUrlText turns every failure
 * tried here into empty text, while GetUrlBytes keeps the reason, which is why the wording is
 * tested through the latter.
 */
#include <memory>

#include <QTest>

#include "core/modGeneral.h"
#include "core/testsupport/HttpResponder.h"

namespace
{

QByteArray ok(const QByteArray &body)
{
    return testsupport::HttpResponder::ok(body);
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
    void failureReasonsInWords_data();
    void failureReasonsInWords();
    void unreachableHostGivesEmptyText();
    void stalledServerTimesOut();
};

void TestUrlText::bodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("short") << QByteArray("<TRANSLATION_ITEMS>");
    QTest::newRow("exactly 256 bytes") << QByteArray(256, 'x');
    QTest::newRow("utf-8") << QString::fromUtf8("Übersetzung ✓").toUtf8();
    // bodies() passes no options, so this row also shows that the default size limit lets 300000
    // bytes through.
    QTest::newRow("large") << QByteArray(300000, 'y');
}

void TestUrlText::bodies()
{
    QFETCH(QByteArray, body);
    testsupport::HttpResponder server;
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
    // The header promises 1000 bytes but only 15 arrive before the connection closes. The part
    // received must not be returned as if it were the whole text.
    QTest::newRow("broken off") << QByteArray(
        "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nonly part of it");
    QTest::newRow("above the size cap") << ok(QByteArray(2048, 'z'));
    // This reply is a success with nothing in it; a caller of GetUrlText cannot tell it from a
    // failure.
    QTest::newRow("empty body") << ok(QByteArray());
}

void TestUrlText::failures()
{
    QFETCH(QByteArray, reply);
    testsupport::HttpResponder server;
    server.reply = reply;
    modGeneral::UrlTextOptions options;
    // Only the 2048 byte row exceeds this limit. The broken-off reply announces 1000 bytes, below
    // 1024, so it fails for being incomplete and not for its size.
    options.maxBytes = 1024;
    QCOMPARE(modGeneral::GetUrlText(server.url(), options), QString());
}

void TestUrlText::failureReasonsInWords_data()
{
    QTest::addColumn<QByteArray>("reply"); // empty: nobody listens
    QTest::addColumn<QString>("reason");
    QTest::newRow("not found") << QByteArray(
        "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found")
                               << "the server answered \"404 Not Found\"";
    QTest::newRow("refused") << QByteArray() << "Connection refused";
}

void TestUrlText::failureReasonsInWords()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, reason);
    QString address;
    std::unique_ptr<testsupport::HttpResponder> server = std::make_unique<testsupport::HttpResponder>();
    server->reply = reply;
    // The address has to be taken while the responder exists. Destroying it afterwards frees the
    // port, so the same address then refuses the connection.
    address = server->url();
    if (reply.isEmpty()) {
        server.reset();
    }
    const core::Result<QByteArray> answer = modGeneral::GetUrlBytes(address);
    QVERIFY(!answer.ok());
    QCOMPARE(answer.error(), QStringLiteral("The download from 127.0.0.1 failed: ") + reason);
}

void TestUrlText::unreachableHostGivesEmptyText()
{
    quint16 port = 0;
    {
        // The responder lives only inside this block; it supplies a port number on which nobody
        // listens once the block ends.
        testsupport::HttpResponder closed;
        port = closed.serverPort();
    }
    QCOMPARE(modGeneral::GetUrlText(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), QString());
    QCOMPARE(modGeneral::GetUrlText(QStringLiteral("not a url")), QString());
    QCOMPARE(modGeneral::GetUrlText(QStringLiteral("file:///etc/passwd")), QString());
}

void TestUrlText::stalledServerTimesOut()
{
    testsupport::HttpResponder server;
    server.stall = true;
    modGeneral::UrlTextOptions options;
    // The server never completes its answer, so this limit ends the wait, and the timeout shows as
    // empty text like other failures.
    options.timeoutMs = 300;
    QCOMPARE(modGeneral::GetUrlText(server.url(), options), QString());
}

QTEST_GUILESS_MAIN(TestUrlText)
#include "tst_urltext.moc"
