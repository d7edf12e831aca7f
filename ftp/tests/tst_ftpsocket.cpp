/*
 * Runs clsFtpSocket against a QTcpServer on the loopback address and checks its states, signals,
 * buffer reads, error numbers and log output. Both ends live in the test's own thread, so nothing
 * moves between them until the event loop runs; that is why the tests wait with QSignalSpy or the
 * QTRY macros after writing. Most connected tests start with connectPair(), which hands back the
 * server's end for the test to play the peer. The error object and the shared status text are
 * global state, which the tests reset before checking them.
 */
#include <memory>

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "FtpTestFixture.h"
#include "core/SharedState.h"
#include "core/modErrHandler.h"
#include "core/testsupport/TestHome.h"
#include "ftp/clsFtpSocket.h"
#include "ftp/modFtpSocketSupport.h"

class tst_FtpSocket : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and each row, so a test reads only what was logged
    // during its own run.
    void init();
    void errorTexts_data();
    void errorTexts();
    void refusedConnectionRaisesOneError();
    void dataThenPeerCloseDeliversBothInOrder();
    void getDataTakesPartsAndLeavesEmptyBufferAlone();
    void closeWhileConnectedReportsLater();
    void connectArgumentsAreChecked();
    void onlyTheControlSideLogsAndNeverThePassword();
    void destroyedDuringLookupDeliversNothing();

private:
    /// A connected pair: our socket and the server's end.
    void connectPair(clsFtpSocket &socket, QTcpServer &server, QPointer<QTcpSocket> &peer);

    // The logging test reads status.log through this.
    std::unique_ptr<testsupport::TestHome> m_home;
};

void tst_FtpSocket::init()
{
    freshFtpHome(m_home);
}

// Leaves the socket in sckConnected with its peer accepted. The server may be one that already
// listens, so two sockets can be connected to it in turn.
void tst_FtpSocket::connectPair(clsFtpSocket &socket, QTcpServer &server, QPointer<QTcpSocket> &peer)
{
    // Calling listen() on a listening server fails, hence the check first. Port 0 lets the system
    // choose a free port.
    QVERIFY(server.isListening() || server.listen(QHostAddress::LocalHost, 0));
    // Set up before Connect(), so that the signal cannot be missed.
    QSignalSpy connected(&socket, &clsFtpSocket::OnConnect);
    QVERIFY(socket.Connect(QStringLiteral("127.0.0.1"), server.serverPort()));
    // An address in digits needs no look-up and goes straight to sckConnecting; a host name goes
    // through sckResolvingHost first, as the last test shows.
    QCOMPARE(socket.State(), qint32(clsFtpSocket::sckConnecting));
    QVERIFY(connected.wait());
    QCOMPARE(socket.State(), qint32(clsFtpSocket::sckConnected));
    // Our side can report the connection before the server has taken notice of it, so the server's
    // end has to be waited for as well.
    QTRY_VERIFY(server.hasPendingConnections());
    // The server owns this socket and deletes it with itself; the QPointer then becomes null.
    peer = server.nextPendingConnection();
    QVERIFY(peer);
    QCOMPARE(socket.RemoteHostIP(), QStringLiteral("127.0.0.1"));
    QCOMPARE(socket.LocalIP(), QStringLiteral("127.0.0.1"));
}

void tst_FtpSocket::errorTexts_data()
{
    QTest::addColumn<qint32>("code");
    QTest::addColumn<QString>("text");
    struct Case
    {
        qint32 code;
        const char *text;
    };
    // The last two rows, 0 and 10000, have no text of their own and must get the general one.
    const Case cases[] = {
        {10004, "Interrupted function call."},
        {10048, "Address already in use."},
        {10049, "Cannot assign requested address."},
        {10054, "Connection reset by peer."},
        {10060, "Connection timed out."},
        {10061, "Connection refused."},
        {11001, "Host not found."},
        {11004, "Valid name, no data record of requested type."},
        {0, "Unknown error."},
        {10000, "Unknown error."},
    };
    for (const Case &c : cases) {
        QTest::addRow("%d", c.code) << c.code << QString::fromLatin1(c.text);
    }
}

void tst_FtpSocket::errorTexts()
{
    QFETCH(qint32, code);
    QFETCH(QString, text);
    QCOMPARE(modFtpSocketSupport::GetErrorDescription(code), text);
}

void tst_FtpSocket::refusedConnectionRaisesOneError()
{
    quint16 closedPort = 0;
    {
        // The system picks a free port, and leaving this scope closes the listener again. That
        // gives a port number on which a connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    clsFtpSocket socket;
    QSignalSpy errors(&socket, &clsFtpSocket::OnError);
    QSignalSpy connects(&socket, &clsFtpSocket::OnConnect);
    // True means only that the attempt has started; the refusal comes later through OnError.
    QVERIFY(socket.Connect(QStringLiteral("127.0.0.1"), closedPort));
    QVERIFY(errors.wait());
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), 10061);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("Connection refused."));
    QCOMPARE(connects.count(), 0);
    QCOMPARE(socket.State(), qint32(clsFtpSocket::sckError));
}

void tst_FtpSocket::dataThenPeerCloseDeliversBothInOrder()
{
    clsFtpSocket socket;
    QTcpServer server;
    QPointer<QTcpSocket> peer;
    connectPair(socket, server, peer);
    QStringList order;
    QByteArray received;
    // Reads inside the signal and appends, because the bytes may come in more than one piece.
    connect(&socket, &clsFtpSocket::OnDataArrival, this, [&] {
        order << QStringLiteral("data");
        QByteArray chunk;
        socket.GetData(chunk);
        received += chunk;
    });
    QSignalSpy closed(&socket, &clsFtpSocket::OnClose);
    peer->write("last words");
    // Qt sends what is still waiting to be written before it closes, so the data goes out ahead of
    // the close.
    peer->disconnectFromHost();
    QVERIFY(closed.wait());
    // Checked as soon as OnClose has come: the bytes must have been delivered by then.
    QCOMPARE(received, QByteArray("last words"));
    QVERIFY(!order.isEmpty());
    QCOMPARE(socket.State(), qint32(clsFtpSocket::sckClosed));
    QVERIFY(!socket.HasSocket());
}

void tst_FtpSocket::getDataTakesPartsAndLeavesEmptyBufferAlone()
{
    clsFtpSocket socket;
    QTcpServer server;
    QPointer<QTcpSocket> peer;
    connectPair(socket, server, peer);
    QSignalSpy arrived(&socket, &clsFtpSocket::OnDataArrival);
    peer->write("0123456789");
    QTRY_COMPARE(socket.BytesReceived(), qint64(10));

    QByteArray data;
    // Peeking leaves the bytes where they are: of ten waiting, the peek shows four, GetData takes
    // the same four, and the next call gets the remaining six.
    socket.PeekData(data, 4);
    QCOMPARE(data, QByteArray("0123"));
    socket.GetData(data, 4);
    QCOMPARE(data, QByteArray("0123"));
    socket.GetData(data, 100); // more than waiting: everything
    QCOMPARE(data, QByteArray("456789"));
    QCOMPARE(socket.BytesReceived(), qint64(0));

    // With nothing waiting, GetData must change neither the caller's buffer nor the status text,
    // so both are given values that would show it.
    core::shared().FtpStatusText = QStringLiteral("unrelated");
    data = "kept";
    socket.GetData(data);
    QCOMPARE(data, QByteArray("kept"));
    QCOMPARE(core::shared().FtpStatusText, QStringLiteral("unrelated"));

    // Each read moves the restore's ticker a dot on, and back to none after fourteen.
    QStringList ticker;
    // One byte is written, awaited and read per turn, so each turn is exactly one read. The 1st
    // shows one dot, the 14th fourteen and the 15th none.
    for (int i = 0; i < 15; ++i) {
        peer->write("x");
        QTRY_COMPARE(socket.BytesReceived(), qint64(1));
        socket.GetData(data);
        ticker << core::shared().FtpStatusText;
    }
    QCOMPARE(ticker.first(), QStringLiteral("FTP: Downloading ."));
    QCOMPARE(ticker.at(13), QStringLiteral("FTP: Downloading ") + QString(14, QLatin1Char('.')));
    QCOMPARE(ticker.last(), QStringLiteral("FTP: Downloading "));
}

void tst_FtpSocket::closeWhileConnectedReportsLater()
{
    clsFtpSocket socket;
    QTcpServer server;
    QPointer<QTcpSocket> peer;
    connectPair(socket, server, peer);
    QSignalSpy closed(&socket, &clsFtpSocket::OnClose);
    socket.CloseSocket();
    // OnClose must not be raised from within CloseSocket(); it comes from the event loop
    // afterwards.
    QCOMPARE(closed.count(), 0);
    QVERIFY(closed.wait());
    QCOMPARE(socket.State(), qint32(clsFtpSocket::sckClosed));

    // Listening or connecting: released at once, no signal.
    clsFtpSocket listener;
    QVERIFY(listener.Bind(0, QStringLiteral("127.0.0.1")));
    QVERIFY(listener.Listen());
    QCOMPARE(listener.State(), qint32(clsFtpSocket::sckListening));
    QSignalSpy listenerClosed(&listener, &clsFtpSocket::OnClose);
    listener.CloseSocket();
    QCOMPARE(listener.State(), qint32(clsFtpSocket::sckClosed));
    // Gives a signal that was queued by mistake the chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    QCOMPARE(listenerClosed.count(), 0);
}

void tst_FtpSocket::connectArgumentsAreChecked()
{
    clsFtpSocket socket;
    // The error object is shared and keeps its last content, so it is cleared before each call
    // whose error is checked.
    modErrHandler::Err().Clear();
    QVERIFY(!socket.Connect());
    QCOMPARE(modErrHandler::Err().Number, 10049);
    QCOMPARE(modErrHandler::Err().Source, QStringLiteral("clsFtpSocket.Connect"));

    modErrHandler::Err().Clear();
    // 70000 is beyond the largest port, 65535. The call fails at once and the state stays
    // sckClosed.
    QVERIFY(!socket.Connect(QStringLiteral("127.0.0.1"), 70000));
    QCOMPARE(modErrHandler::Err().Number, 6);
    QCOMPARE(socket.State(), qint32(clsFtpSocket::sckClosed));
    modErrHandler::Err().Clear();

    // The socket was never connected. Only the end of the text is compared, as other words come
    // before it.
    QVERIFY(!socket.SendData(QByteArray("x")));
    QVERIFY(core::shared().FailureReason.endsWith(
        QStringLiteral(" Wrong protocol or connection state for the requested transaction or request.")));
}

void tst_FtpSocket::onlyTheControlSideLogsAndNeverThePassword()
{
    clsFtpSocket control;
    // Traffic logging is switched on per socket; the data socket keeps its default.
    control.setLogTraffic(true);
    clsFtpSocket data;
    QTcpServer server;
    QPointer<QTcpSocket> controlPeer;
    QPointer<QTcpSocket> dataPeer;
    connectPair(control, server, controlPeer);
    connectPair(data, server, dataPeer);

    QVERIFY(control.SendData(QStringLiteral("PASS secret-Word\r\n")));
    QVERIFY(control.SendData(QStringLiteral("CWD backup\r\n")));
    QVERIFY(data.SendData(QByteArray("FILE CONTENTS 123")));
    QTRY_COMPARE(controlPeer->bytesAvailable() > 0 && dataPeer->bytesAvailable() > 0, true);
    dataPeer->write("DATA FROM SERVER");
    // "DATA FROM SERVER" is 16 bytes; waiting for all of them makes the one GetData() below read
    // the whole text.
    QTRY_COMPARE(data.BytesReceived(), qint64(16));
    QByteArray bytes;
    data.GetData(bytes);

    const QString log = QString::fromUtf8(m_home->read(QStringLiteral("status.log")));
    // The line end must follow PASS directly, so the command is logged with nothing after it.
    QVERIFY2(log.contains(QRegularExpression(QStringLiteral("FTP Send: PASS\r?\n"))), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("FTP Send: CWD backup")));
    QVERIFY(!log.contains(QStringLiteral("secret-Word")));
    QVERIFY(!log.contains(QStringLiteral("FILE CONTENTS")));
    QVERIFY(!log.contains(QStringLiteral("DATA FROM SERVER")));
}

void tst_FtpSocket::destroyedDuringLookupDeliversNothing()
{
    // Declared outside the inner scope because the handlers write to it by reference.
    int events = 0;
    {
        auto *socket = new clsFtpSocket;
        connect(socket, &clsFtpSocket::OnConnect, this, [&] {
            ++events;
        });
        connect(socket, &clsFtpSocket::OnError, this, [&] {
            ++events;
        });
        // A name and not an address, so that the socket is still waiting for the look-up when it
        // is deleted. No event loop may run between these lines, or the answer could come first.
        QVERIFY(socket->Connect(QStringLiteral("localhost"), 1));
        QCOMPARE(socket->State(), qint32(clsFtpSocket::sckResolvingHost));
        delete socket;
    }
    // Give a late look-up result every chance to arrive.
    QTest::qWait(0);
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    QCOMPARE(events, 0);
}

QTEST_GUILESS_MAIN(tst_FtpSocket)
#include "tst_ftpsocket.moc"
