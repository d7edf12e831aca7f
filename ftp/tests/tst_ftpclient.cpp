/*
 * Drives clsFtpClient through its public calls and signals, against a real FTP server for ordinary
 * work and a scripted one for replies, silences and hang-ups that have to come at an exact moment.
 * Property limits, reply texts and the reply parser are checked first, without a network. Most
 * network tests log in, swap the script's onCommand handler for the behaviour under test, start
 * one action and compare its outcome in several places: the returned status, LastFtpError, the
 * shared FailureReason and the idle state. Waits run a nested event loop in this one thread, so
 * server handlers and timers fire while a session call is still on the stack.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "FtpTestFixture.h"
#include "ScriptedFtpServer.h"
#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/modErrHandler.h"
#include "core/testsupport/FtpTestServer.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/TestHome.h"
#include "ftp/FtpReplyReader.h"
#include "ftp/FtpSession.h"
#include "ftp/clsFtpClient.h"

using testsupport::FtpTestServer;

// Qt Test calls the private slots in the order declared here, and a slot ending in _data fills the
// table for the slot of the same name without the suffix. A new test must be a private slot, or it
// is not run.
class tst_FtpClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newClientDefaults();
    void propertyRanges_data();
    void propertyRanges();
    void replyTexts_data();
    void replyTexts();
    void replyReading_data();
    void replyReading();

    void realServerLogInAndFolders();
    void realServerRefusals();
    void realServerAnonymous();

    void greetingInPieces_data();
    void greetingInPieces();
    void pwdRepliesToTheLogIn_data();
    void pwdRepliesToTheLogIn();
    void repliesToCwd_data();
    void repliesToCwd();
    void replyWhileIdle421ClosesTheConnection();
    void hangUpDuringAnActionFailsIt();
    void stallsEndWithATimeOut_data();
    void stallsEndWithATimeOut();
    void endlessRepliesEnd_data();
    void endlessRepliesEnd();
    void namesWithLineBreaksAreRefused_data();
    void namesWithLineBreaksAreRefused();
    void callsThatCannotStart_data();
    void callsThatCannotStart();
    void cancelLeavesTheClientIdle();
    void lateReplyToACancelledCommand_data();
    void lateReplyToACancelledCommand();
    void clientClosedDuringAWait();
    void commandWithoutConnectionFailsAtOnce();
    void quitEndsHoweverTheServerLeaves_data();
    void quitEndsHoweverTheServerLeaves();

private:
    /// A client logged in to the scripted server (user "u").
    void logIn(clsFtpClient &client, ScriptedFtpServer &server);

    // Replaced by init and dropped by cleanup, so a log read through it holds lines from the
    // current test run only. Tests may read files through it but must not keep the pointer.
    std::unique_ptr<testsupport::TestHome> m_home;
};

// Qt Test runs this before each test function and again before each data row, so rows of one table
// do not share a home.
void tst_FtpClient::init()
{
    freshFtpHome(m_home);
}

void tst_FtpClient::cleanup()
{
    m_home.reset();
}

// Takes the client through the whole log-in with a session that ends with this function; the
// client stays connected, and tests go on with it directly or through a session of their own. A
// failed check here returns only from this helper, not from the calling test.
void tst_FtpClient::logIn(clsFtpClient &client, ScriptedFtpServer &server)
{
    // This handler stays installed after the log-in. A test that wants other answers has to
    // replace onCommand after calling logIn, since setting it earlier would be overwritten here.
    server.onCommand = [&server](const QByteArray &line) {
        server.answerLogin(line);
    };
    client.setFtpServer(QStringLiteral("127.0.0.1"));
    QVERIFY(client.setRemotePort(server.port()));
    client.setUsername(QStringLiteral("u"));
    client.setPassword(QStringLiteral("p"));
    ftp::FtpSession session(client);
    const core::Status status = session.connectAndLogin();
    QVERIFY2(status.ok(), qPrintable(status.error()));
}

// ---- Properties and tables ----------------------------------------------------------------------

void tst_FtpClient::newClientDefaults()
{
    clsFtpClient client;
    QVERIFY(!client.Busy());
    QCOMPARE(client.FtpSessionState(), qint32(clsFtpClient::ftpClosed));
    QCOMPARE(client.RemotePort(), 21);
    QCOMPARE(client.TimeOut(), 60);
    // The new value is read back because the setter gives no result to check, unlike the
    // range-checked port and buffer setters.
    client.setTimeOut(5);
    QCOMPARE(client.TimeOut(), 5);
    QCOMPARE(client.SendBufferLenght(), qint16(1460));
    QCOMPARE(client.TransferMode(), 1);
    QVERIFY(!client.PassiveMode());
    QVERIFY(!client.CurrentDirectoryFiles());
    QCOMPARE(client.LastFtpError().Number, 0);

    // No server: Connect does nothing at all.
    QSignalSpy states(&client, &clsFtpClient::OnStateChange);
    // With no server name set, the call has to return without a state change and without leaving
    // an action pending, otherwise the client would count as busy with nothing that could finish
    // it.
    client.Connect();
    QCOMPARE(states.count(), 0);
    QCOMPARE(client.CurrentAction(), qint32(clsFtpClient::actNone));
}

// The rows sit on both sides of each limit: ports run from 1 to 65535 and the send buffer from 512
// to 8192, ends included. The bool picks the property, so one test body serves both.
void tst_FtpClient::propertyRanges_data()
{
    QTest::addColumn<bool>("port");
    QTest::addColumn<qint32>("value");
    QTest::addColumn<bool>("accepted");
    struct Case
    {
        bool port;
        qint32 value;
        bool accepted;
    };
    const Case cases[] = {
        {true, 0, false},
        {true, 1, true},
        {true, 65535, true},
        {true, 65536, false},
        {false, 511, false},
        {false, 512, true},
        {false, 8192, true},
        {false, 8193, false},
    };
    for (const Case &c : cases) {
        QTest::addRow("%s %d", c.port ? "RemotePort" : "SendBufferLenght", c.value) << c.port << c.value << c.accepted;
    }
}

void tst_FtpClient::propertyRanges()
{
    QFETCH(bool, port);
    QFETCH(qint32, value);
    QFETCH(bool, accepted);
    clsFtpClient client;
    // Err is shared by the whole process. It is cleared first so that a number left by earlier
    // code cannot pass for the result of this setter, and again at the end so that an expected 380
    // does not reach the next test.
    modErrHandler::Err().Clear();
    const qint32 before = port ? client.RemotePort() : client.SendBufferLenght();
    const bool ok = port ? client.setRemotePort(value) : client.setSendBufferLenght(value);
    const qint32 after = port ? client.RemotePort() : client.SendBufferLenght();
    QCOMPARE(ok, accepted);
    // A refused value must leave the property as it was. For port 65536 the setter returns false
    // and the port still reads 21; for 65535 it returns true and the port reads 65535.
    QCOMPARE(after, accepted ? value : before);
    QCOMPARE(modErrHandler::Err().Number, accepted ? 0 : 380);
    if (!accepted) {
        QCOMPARE(modErrHandler::Err().Description, QStringLiteral("Invalid property value."));
        QCOMPARE(modErrHandler::Err().Source,
                 port ? QStringLiteral("clsFtpClient.RemotePort") : QStringLiteral("clsFtpClient.SendBufferLenght"));
    }
    modErrHandler::Err().Clear();
}

void tst_FtpClient::replyTexts_data()
{
    QTest::addColumn<qint32>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("425") << 425 << QStringLiteral("Can 't open data connection.");
    QTest::newRow("426") << 426 << QStringLiteral("Connection closed; transfer aborted.");
    QTest::newRow("530") << 530 << QStringLiteral("Not logged in or bad login.");
    QTest::newRow("553") << 553 << QStringLiteral("Requested action not taken.");
    // A code with no text of its own gives an empty string, not a failure. The 599 row of
    // repliesToCwd relies on this: its failure reason is just "Error 599: " with nothing after it.
    QTest::newRow("599") << 599 << QString();
}

void tst_FtpClient::replyTexts()
{
    QFETCH(qint32, code);
    QFETCH(QString, text);
    QCOMPARE(clsFtpClient::ReplyText(code), text);
}

// Each row gives the bytes received, then what the reader must make of them: code, message, the
// bytes left for the next reply, and the refusal text. Code 0 with an empty refusal means that the
// reply is not complete yet.
void tst_FtpClient::replyReading_data()
{
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<qint32>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<QString>("refusal");
    // "220-" and 4092 characters make 4096 bytes before the line end, exactly the 4 KiB allowed.
    // The row one byte longer puts "220-x" in front of the same 4092 characters, which gives 4097
    // and a refusal.
    const QString longLine = QStringLiteral("220-") + QString(4092, QLatin1Char('x')) + QStringLiteral("\r\n");
    QString manyLines;
    // The padded number keeps the lines equally long: 12 characters and a two-byte line end. 65536
    // / 12 gives 5461 lines, or 65532 characters without line ends, and the closing "220 Ready"
    // adds 9 more. The reply therefore passes 64 KiB whether or not line ends are counted.
    for (int i = 0; i < 64 * 1024 / 12; ++i) {
        manyLines += QStringLiteral("220-line %1\r\n").arg(i % 1000, 3, 10, QLatin1Char('0'));
    }
    const QString lineRefused = QStringLiteral("The server sent a reply line longer than 4 KiB.");
    const QString replyRefused = QStringLiteral("The server sent a reply longer than 64 KiB.");
    struct Case
    {
        const char *tag;
        QString buffer;
        qint32 code;
        QString message;
        QString rest;
        QString refusal;
    };
    // Only a line with the opening code followed by a space ends a multi-line reply, so "530 is
    // our office number" and the indented " 220" stay part of the message. The message loses the
    // "220-" prefixes and leaves out the final line, which is why a one-line reply has an empty
    // message. Text ahead of the first reply is skipped.
    const Case cases[] = {
        {"one line", QStringLiteral("220 Ready\r\n"), 220, {}, {}, {}},
        {"multi-line",
         QStringLiteral("220-Welcome\r\n220-Second line\r\n220 Ready\r\n"),
         220,
         QStringLiteral("Welcome\r\nSecond line"),
         {},
         {}},
        {"multi-line not finished", QStringLiteral("220-Welcome\r\n220-Second line\r\n"), 0, {}, {}, {}},
        {"final line without its end", QStringLiteral("220 Rea"), 0, {}, {}, {}},
        {"other codes inside",
         QStringLiteral("220-Welcome\r\n530 is our office number\r\n 220 indented\r\n220 Ready\r\n"),
         220,
         QStringLiteral("Welcome\r\n530 is our office number\r\n 220 indented"),
         {},
         {}},
        {"two replies", QStringLiteral("150 Opening\r\n226 Done\r\n"), 150, {}, QStringLiteral("226 Done\r\n"), {}},
        {"bare LF", QStringLiteral("250 OK\n"), 250, {}, {}, {}},
        {"text before the reply", QStringLiteral("hello\r\n250 OK\r\n"), 250, {}, {}, {}},
        {"a line of 4 KiB", longLine + QStringLiteral("220 Ready\r\n"), 220, longLine.mid(4, 4092), {}, {}},
        {"a line one byte longer", QStringLiteral("220-x") + longLine.mid(4), 0, {}, {}, lineRefused},
        {"a line that never ends", QStringLiteral("220-") + QString(5000, QLatin1Char('x')), 0, {}, {}, lineRefused},
        {"a reply of more than 64 KiB", manyLines + QStringLiteral("220 Ready\r\n"), 0, {}, {}, replyRefused},
        {"an endless reply", manyLines + manyLines, 0, {}, {}, replyRefused},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.tag) << c.buffer << c.code << c.message << c.rest << c.refusal;
    }
}

void tst_FtpClient::replyReading()
{
    QFETCH(QString, buffer);
    QFETCH(qint32, code);
    QFETCH(QString, message);
    QFETCH(QString, rest);
    QFETCH(QString, refusal);
    const QByteArray bytes = buffer.toUtf8();
    // Whole, and a byte at a time as a dribbling server sends it: the same result.
    for (const qsizetype piece : {bytes.size(), qsizetype(1)}) {
        ftp::ReplyReader reader;
        ftp::FtpReply reply;
        ftp::ReplyReader::Next next = ftp::ReplyReader::Next::Incomplete;
        // The loop stops at the first complete or refused result. For "two replies" fed bytewise,
        // the reader therefore never receives the 226 line.
        for (qsizetype at = 0; at < bytes.size() && next == ftp::ReplyReader::Next::Incomplete; at += piece) {
            reader.append(bytes.mid(at, piece));
            next = reader.next(reply);
        }
        QCOMPARE(reader.refusal(), refusal);
        QCOMPARE(next == ftp::ReplyReader::Next::Refused, !refusal.isEmpty());
        QCOMPARE(reply.code, code);
        QCOMPARE(reply.message, message);
        if (piece == bytes.size()) {
            // Checked only when the buffer went in whole, as the bytewise pass stops before any
            // second reply. An incomplete reply has to stay pending in full, for example "220
            // Rea", ready for the bytes still to come. After a complete reply only what follows it
            // remains, and after a refusal nothing does.
            QCOMPARE(QString::fromUtf8(reader.pending()), code == 0 && refusal.isEmpty() ? buffer : rest);
        }
    }
}

// ---- A real server ------------------------------------------------------------------------------

void tst_FtpClient::realServerLogInAndFolders()
{
    FtpTestServer server(FtpTestServer::Anonymous::None);
    QVERIFY2(server.start(), qPrintable(server.error()));
    QVERIFY(QDir().mkpath(server.file(QStringLiteral("existing"))));
    QFile file(server.file(QStringLiteral("existing/old name.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("content");
    // Closed before the client starts, so that the content is written out and no open handle gets
    // in the way of the rename and the delete.
    file.close();

    clsFtpClient client;
    QStringList protocol;
    // Gathers the protocol messages from the first connect on, so that the password can be
    // searched for in everything reported during the session.
    connect(&client, &clsFtpClient::SessionProtocolMessage, this, [&](const QString &text, qint32) {
        protocol << text;
    });
    ftp::FtpSession ftp(client);
    core::Status s = ftp.connectAndLogin({server.host(), server.port(), server.user(), server.password()});
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QCOMPARE(client.CurrentDirectory(), QStringLiteral("/"));
    QVERIFY(!client.Busy());

    QVERIFY(ftp.mkdir(QStringLiteral("new folder")).ok());
    QVERIFY(QFileInfo(server.file(QStringLiteral("new folder"))).isDir());
    QVERIFY(ftp.cd(QStringLiteral("existing")).ok());
    QCOMPARE(ftp.pwd().value(), QStringLiteral("/existing"));
    QVERIFY(ftp.rename(QStringLiteral("old name.txt"), QStringLiteral("new name.txt")).ok());
    QVERIFY(QFile::exists(server.file(QStringLiteral("existing/new name.txt"))));
    QVERIFY(ftp.remove(QStringLiteral("new name.txt")).ok());
    QVERIFY(!QFile::exists(server.file(QStringLiteral("existing/new name.txt"))));
    QVERIFY(ftp.cd(QStringLiteral("/")).ok());
    QVERIFY(ftp.rmdir(QStringLiteral("new folder")).ok());
    QVERIFY(!QFileInfo::exists(server.file(QStringLiteral("new folder"))));
    QVERIFY(ftp.quit().ok());
    // The state is polled because closing the socket may need the event loop after quit has
    // returned.
    QTRY_COMPARE(client.FtpSessionState(), qint32(clsFtpClient::ftpClosed));

    // The command name is reported with nothing behind it where the password would stand. Both
    // outlets, the signal and status.log, are then searched for the password itself, since hiding
    // it in one would not hide it in the other.
    QVERIFY(protocol.contains(QStringLiteral("PASS ")));
    QVERIFY(protocol.contains(QStringLiteral("QUIT ")));
    const QString log = QString::fromUtf8(m_home->read(QStringLiteral("status.log")));
    QVERIFY(log.contains(QStringLiteral("FTP Send: PASS")));
    QVERIFY(log.contains(QStringLiteral("FTP Send: RNTO new name.txt")));
    QVERIFY(!log.contains(server.password()));
    QVERIFY(!protocol.join(QLatin1Char('|')).contains(server.password()));
}

// Follows one refused log-in and one refused command on the same client. A refusal must leave the
// client idle and fit for another connectAndLogin, without a new object.
void tst_FtpClient::realServerRefusals()
{
    FtpTestServer server(FtpTestServer::Anonymous::None);
    QVERIFY2(server.start(), qPrintable(server.error()));
    clsFtpClient client;
    ftp::FtpSession ftp(client);

    QSignalSpy connects(&client, &clsFtpClient::OnConnect);
    core::Status s = ftp.connectAndLogin({server.host(), server.port(), server.user(), QStringLiteral("wrong")});
    QVERIFY(!s.ok());
    // The status carries the client's own text for the code and then the server's words.
    // FailureReason, compared below, holds only the first half.
    QVERIFY2(s.error().startsWith(QStringLiteral("Error 530: Not logged in or bad login. The server replied: 530 ")),
             qPrintable(s.error()));
    QCOMPARE(ftp.lastStatus(), qint32(clsFtpClient::ftpError));
    // Reply codes are stored with 16000 added, so 530 becomes 16530 and 550 becomes 16550. This
    // keeps them apart from plain error numbers such as 5 or 10060.
    QCOMPARE(client.LastFtpError().Number, 16530);
    QCOMPARE(client.LastFtpError().Source, QStringLiteral("clsFtpClient"));
    QCOMPARE(core::shared().FailureReason, QStringLiteral("Error 530: Not logged in or bad login."));
    // OnConnect reports a failed log-in as well as a good one, and does so once. Its first
    // argument is the status, non-zero here.
    QCOMPARE(connects.count(), 1);
    QCOMPARE(connects.at(0).at(0).toInt(), 1);
    QVERIFY(!client.Busy());

    s = ftp.connectAndLogin({server.host(), server.port(), server.user(), server.password()});
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QCOMPARE(client.LastFtpError().Number, 0); // cleared by the new action
    s = ftp.cd(QStringLiteral("no such folder"));
    QVERIFY2(s.error().startsWith(QStringLiteral("Error 550: Requested action not taken. The server replied: 550 ")),
             qPrintable(s.error()));
    QCOMPARE(client.LastFtpError().Number, 16550);
    QVERIFY(!client.Busy());
}

void tst_FtpClient::realServerAnonymous()
{
    FtpTestServer server(FtpTestServer::Anonymous::Read);
    QVERIFY2(server.start(), qPrintable(server.error()));
    clsFtpClient client;
    ftp::FtpSession ftp(client);
    // An empty user name selects the anonymous log-in. The client then shows the name and password
    // it really used, so the properties no longer hold the empty strings passed in.
    const core::Status s = ftp.connectAndLogin({server.host(), server.port(), QString(), QString()});
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QCOMPARE(client.Username(), QStringLiteral("anonymous"));
    QCOMPARE(client.Password(), client.AnonymousPassword());
    QCOMPARE(client.CurrentDirectory(), QStringLiteral("/"));

    // Connecting again on an open connection starts a new session.
    const core::Status again = ftp.connectAndLogin();
    QVERIFY2(again.ok(), qPrintable(again.error()));
    QVERIFY(ftp.pwd().ok());
}

// ---- A scripted server --------------------------------------------------------------------------

void tst_FtpClient::greetingInPieces_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::newRow("one piece") << QByteArray("220-Welcome\r\n220-Second line\r\n220 Ready\r\n") << QByteArray();
    QTest::newRow("split after the second line")
        << QByteArray("220-Welcome\r\n220-Second line\r\n") << QByteArray("220 Ready\r\n");
    QTest::newRow("split inside a line") << QByteArray("220-Welcome\r\n220-Sec")
                                         << QByteArray("ond line\r\n220 Ready\r\n");
}

void tst_FtpClient::greetingInPieces()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    ScriptedFtpServer server(first);
    server.onCommand = [&server](const QByteArray &line) {
        server.answerLogin(line);
    };
    clsFtpClient client;
    client.setFtpServer(QStringLiteral("127.0.0.1"));
    QVERIFY(client.setRemotePort(server.port()));
    client.setUsername(QStringLiteral("u"));
    QSignalSpy connects(&client, &clsFtpClient::OnConnect);
    client.Connect();
    if (!second.isEmpty()) {
        // Waiting until the client has read the first piece keeps the two apart; sent back to
        // back, they could arrive in one read and the split would go untested.
        QTRY_COMPARE(client.LastServerResponse().toUtf8(), first);
        QVERIFY(server.commands.isEmpty()); // nothing sent on half a reply
        server.send(second);
    }
    QVERIFY(connects.wait());
    QCOMPARE(connects.at(0).at(0).toInt(), 0);
    // One USER command shows that the three greeting lines counted as one reply. Had each line
    // been taken for a greeting, the log-in would have started more than once.
    QCOMPARE(server.commands.count("USER u"), qsizetype(1));
    QCOMPARE(client.FtpServerMessage(), QStringLiteral("Welcome\r\nSecond line"));
    QCOMPARE(client.FtpServerMessage(), QString()); // reading empties it
}

// The log-in asks for the current folder with PWD, and its path is taken from between the quotes.
// An empty folder in a row stands for a log-in that has to fail.
void tst_FtpClient::pwdRepliesToTheLogIn_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("folder");
    QTest::newRow("backslashes") << QByteArray("257 \"\\data\\backup\" is current\r\n") << "/data/backup";
    // The digits 530 inside the path must not be taken for the "not logged in" code; only the code
    // at the start of the reply counts.
    QTest::newRow("a name with 530") << QByteArray("257 \"/530\" is current\r\n") << "/530";
    QTest::newRow("no quotes") << QByteArray("257 / is the current folder\r\n") << "";
}

void tst_FtpClient::pwdRepliesToTheLogIn()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, folder);
    ScriptedFtpServer server;
    server.onCommand = [&](const QByteArray &line) {
        line.startsWith("PWD") ? server.send(reply) : server.answerLogin(line);
    };
    clsFtpClient client;
    ftp::FtpSession ftp(client);
    const core::Status s =
        ftp.connectAndLogin({QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("u"), QString()});
    QCOMPARE(s.ok(), !folder.isEmpty());
    QCOMPARE(client.CurrentDirectory(), folder);
    // Without a quoted path the log-in is given up although the server accepted the user: error
    // 16001 is set and the connection is closed, so no session goes on with an unknown folder.
    if (folder.isEmpty()) {
        QCOMPARE(client.LastFtpError().Number, 16001);
        QCOMPARE(client.LastFtpError().Description,
                 QStringLiteral("Cannot retrieve the current directory path. Unexpected server response."));
        QTRY_COMPARE(client.FtpSessionState(), qint32(clsFtpClient::ftpClosed));
    } else {
        QVERIFY(core::shared().FailureReason.isEmpty());
    }
}

// The columns after the reply are the status passed to the signal, the error number and the
// failure reason. Two accepted rows carry 530 in their text, once within a folder name and once at
// the start of an inner line, and both must still count as 250.
void tst_FtpClient::repliesToCwd_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<qint32>("status");
    QTest::addColumn<qint32>("number");
    QTest::addColumn<QString>("reason");
    QTest::newRow("accepted") << QByteArray("250 OK\r\n") << 0 << 0 << "";
    QTest::newRow("530 in a folder name") << QByteArray("250 \"/backup 530\" is now current\r\n") << 0 << 0 << "";
    QTest::newRow("530 inside a multi-line reply")
        << QByteArray("250-Folder notes:\r\n530 files waiting\r\n250 OK\r\n") << 0 << 0 << "";
    QTest::newRow("odd code") << QByteArray("599 Whatever\r\n") << 1 << 16599 << "Error 599: ";
    QTest::newRow("refused") << QByteArray("550 No such folder\r\n") << 1 << 16550
                             << "Error 550: Requested action not taken.";
}

void tst_FtpClient::repliesToCwd()
{
    QFETCH(QByteArray, reply);
    QFETCH(qint32, status);
    QFETCH(qint32, number);
    QFETCH(QString, reason);
    ScriptedFtpServer server;
    clsFtpClient client;
    logIn(client, server);
    // Set after logIn, which installs its own handler. From here only CWD gets an answer.
    server.onCommand = [&](const QByteArray &line) {
        if (line.startsWith("CWD")) {
            server.send(reply);
        }
    };
    // FailureReason is shared state, so it is emptied to make the final comparison speak for this
    // command alone.
    core::shared().FailureReason.clear();
    QSignalSpy done(&client, &clsFtpClient::OnSetCurrentDirectory);
    client.SetCurrentDirectory(QStringLiteral("backup 530"));
    QVERIFY(done.wait());
    QCOMPARE(done.at(0).at(0).toInt(), status);
    QCOMPARE(client.LastFtpError().Number, number);
    QCOMPARE(core::shared().FailureReason, reason);
    // Takes the reply code back out of the error number: 16550 - 16000 is 550, "Requested action
    // not taken.", while 599 gives the empty text. Zero means no error and so no description.
    QCOMPARE(client.LastFtpError().Description, number ? clsFtpClient::ReplyText(number - 16000) : QString());
    QVERIFY(!client.Busy());
}

// The 421 arrives with no command waiting for it, and the script does not hang up after sending
// it. The client has to read replies while idle and close its own end.
void tst_FtpClient::replyWhileIdle421ClosesTheConnection()
{
    ScriptedFtpServer server;
    clsFtpClient client;
    logIn(client, server);
    QSignalSpy states(&client, &clsFtpClient::OnStateChange);
    server.send("421 Service not available, closing control connection.\r\n");
    QTRY_COMPARE(client.FtpSessionState(), qint32(clsFtpClient::ftpClosed));
    QVERIFY(!client.Busy());
}

// The server drops the connection instead of answering CWD. The pending action must end through
// its usual signal with an error, exactly once, and must not wait for the time-out.
void tst_FtpClient::hangUpDuringAnActionFailsIt()
{
    ScriptedFtpServer server;
    clsFtpClient client;
    logIn(client, server);
    server.onCommand = [&server](const QByteArray &) {
        server.connection()->disconnectFromHost();
    };
    QSignalSpy done(&client, &clsFtpClient::OnSetCurrentDirectory);
    ftp::FtpSession ftp(client);
    const core::Status s = ftp.cd(QStringLiteral("backup"));
    QCOMPARE(s.error(), QStringLiteral("The server closed the control connection."));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), qint32(clsFtpClient::ftpError));
    QCOMPARE(client.FtpSessionState(), qint32(clsFtpClient::ftpClosed));
}

// The last column names what the client was waiting for. It goes into the expected message and
// also tells the test which step should fail: rows that mention CWD must log in first, the others
// must fail while connecting.
void tst_FtpClient::stallsEndWithATimeOut_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("cwdReply");
    QTest::addColumn<QString>("awaited");
    QTest::newRow("no greeting") << QByteArray() << QByteArray() << "the server's greeting";
    QTest::newRow("greeting cut short") << QByteArray("220-Welcome\r\n") << QByteArray() << "the server's greeting";
    QTest::newRow("reply cut short") << QByteArray("220 Ready\r\n") << QByteArray("250-Changing\r\n")
                                     << "the reply to CWD";
    QTest::newRow("no reply") << QByteArray("220 Ready\r\n") << QByteArray("") << "the reply to CWD";
}

// The server goes silent, either before a reply or in the middle of one. A partial reply must not
// count as an answer: "250-Changing" alone leaves CWD waiting until the limit.
void tst_FtpClient::stallsEndWithATimeOut()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, cwdReply);
    QFETCH(QString, awaited);
    ScriptedFtpServer server(greeting);
    server.onCommand = [&](const QByteArray &line) {
        line.startsWith("CWD") ? server.send(cwdReply) : server.answerLogin(line);
    };
    ClockPump pump;
    clsFtpClient client;
    ftp::FtpSession ftp(client);
    core::Status s = ftp.connectAndLogin({QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("u"), QString()});
    if (awaited.contains(QLatin1String("CWD"))) {
        QVERIFY2(s.ok(), qPrintable(s.error()));
        s = ftp.cd(QStringLiteral("backup"));
    }
    QVERIFY(!s.ok());
    QCOMPARE(ftp.lastStatus(), qint32(clsFtpClient::ftpTimeOut));
    QCOMPARE(client.LastFtpError().Number, 10060);
    // The 60 is the default TimeOut, which this test leaves unchanged.
    QCOMPARE(s.error(), QStringLiteral("Connection timed out after 60 seconds waiting for %1.").arg(awaited));
    QCOMPARE(core::shared().FailureReason, s.error());
    QVERIFY(!client.Busy());
    QCOMPARE(client.CurrentAction(), qint32(clsFtpClient::actNone));
}

// These peers keep talking, so no wait is ever silent for 60 seconds and a different limit has to
// end it. Flooded rows run into a size limit, slow rows into the limit for the whole log-in or the
// whole reply.
void tst_FtpClient::endlessRepliesEnd_data()
{
    QTest::addColumn<QString>("phase");    // "greeting" or "cwd"
    QTest::addColumn<QByteArray>("piece"); // sent at every step, endlessly
    QTest::addColumn<int>("stepMs");       // program time per step; 0: at full speed
    QTest::addColumn<QString>("error");
    QTest::addColumn<qint32>("status");
    struct Case
    {
        const char *tag;
        const char *phase;
        QByteArray piece;
        int stepMs;
        const char *error;
        qint32 status;
    };
    const QByteArray line("220-Welcome, and welcome again\r\n");
    const char *tooLong = "The server sent a reply longer than 64 KiB.";
    const Case cases[] = {
        {"greeting flooded", "greeting", line.repeated(500), 0, tooLong, clsFtpClient::ftpError},
        {"greeting line by line, twice a second",
         "greeting",
         line,
         500,
         "Connection timed out: the log-in did not complete within 60 seconds (waiting for the server's greeting).",
         clsFtpClient::ftpTimeOut},
        {"greeting a byte every 10 seconds",
         "greeting",
         "2",
         10000,
         "Connection timed out: the log-in did not complete within 60 seconds (waiting for the server's greeting).",
         clsFtpClient::ftpTimeOut},
        {"greeting line without end",
         "greeting",
         QByteArray(1000, 'x'),
         0,
         "The server sent a reply line longer than 4 KiB.",
         clsFtpClient::ftpError},
        {"reply flooded", "cwd", QByteArray("250-Changing\r\n").repeated(500), 0, tooLong, clsFtpClient::ftpError},
        {"reply line by line, twice a second",
         "cwd",
         "250-Changing\r\n",
         500,
         "Connection timed out: the reply to CWD did not complete within 60 seconds.",
         clsFtpClient::ftpTimeOut},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.tag) << QString::fromLatin1(c.phase) << c.piece << c.stepMs << QString::fromLatin1(c.error)
                             << c.status;
    }
}

void tst_FtpClient::endlessRepliesEnd()
{
    QFETCH(QString, phase);
    QFETCH(QByteArray, piece);
    QFETCH(int, stepMs);
    QFETCH(QString, error);
    QFETCH(qint32, status);
    testsupport::MockClock clock;
    // In the greeting phase the server itself sends nothing on connection; the talk timer supplies
    // the greeting piece by piece.
    ScriptedFtpServer server(phase == QLatin1String("greeting") ? QByteArray() : QByteArray("220 Ready\r\n"));
    // The peer goes on as long as the connection lasts: each step sends its piece and moves the
    // program's clock on by the step, so a silence limit alone never ends it.
    QTimer talk;
    // An interval of 0 fires whenever the event loop is free. Stepped rows tick every 20 ms of
    // real time, so 120 steps of half a second pass in about 2.4 seconds.
    talk.setInterval(stepMs == 0 ? 0 : 20);
    connect(&talk, &QTimer::timeout, &talk, [&] {
        if (server.connection() && server.connection()->state() == QAbstractSocket::ConnectedState) {
            // Holds the flood back while a mebibyte is still unsent, so a client that has stopped
            // reading cannot make the queue grow without end.
            if (server.connection()->bytesToWrite() < 1024 * 1024) {
                server.send(piece);
            }
            clock.advanceMs(stepMs);
        }
    });
    server.onCommand = [&](const QByteArray &line) {
        line.startsWith("CWD") ? talk.start() : server.answerLogin(line);
    };
    if (phase == QLatin1String("greeting")) {
        // Starting at the accept puts the first piece after the connection exists; in the other
        // phase the timer starts only when CWD arrives, so the log-in runs undisturbed.
        server.onAccept = [&] {
            talk.start();
        };
    }
    // Only for a client that never gives up: the peer stops after a while, so the test fails
    // instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, &guard, [&] {
        talk.stop();
        if (server.connection()) {
            server.connection()->abort();
        }
    });
    // Real milliseconds, as QTimer does not follow the mock clock.
    guard.start(30000);

    clsFtpClient client;
    ftp::FtpSession ftp(client);
    const qint64 start = clock.monotonicMs();
    core::Status s = ftp.connectAndLogin({QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("u"), QString()});
    if (phase == QLatin1String("cwd")) {
        QVERIFY2(s.ok(), qPrintable(s.error()));
        s = ftp.cd(QStringLiteral("backup"));
    }
    QCOMPARE(s.error(), error);
    QCOMPARE(ftp.lastStatus(), status);
    QCOMPARE(client.LastFtpError().Number, status == clsFtpClient::ftpTimeOut ? 10060 : clsFtpClient::kTooLongError);
    // A time-out comes at the limit (the waits look at the clock ten times a second, while the
    // peer here moves it on faster than real time).
    const qint64 elapsed = clock.monotonicMs() - start;
    // The upper bound leaves room for the coarsest row: up to 100 ms between two looks at the
    // clock is five ticks of 20 ms, and at 10 seconds each the clock may read 50 seconds past the
    // limit, about 110 in all. Size refusals have no time to check.
    QVERIFY2(status == clsFtpClient::ftpError || (elapsed >= 60000 && elapsed < 120000),
             qPrintable(QString::number(elapsed)));
    QVERIFY(!client.Busy());
    // Giving up closes the connection too. The peer is still in the middle of its reply, and on an
    // open connection the remaining bytes would be read as the answer to the next command.
    QCOMPARE(client.FtpSessionState(), qint32(clsFtpClient::ftpClosed));
}

// A line end inside a name would finish the command early, and the server would read "DELE victim"
// as a command of its own. CR alone, LF alone and NUL are covered as well as the pair.
void tst_FtpClient::namesWithLineBreaksAreRefused_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    const QString injected = QStringLiteral("x\r\nDELE victim");
    QTest::newRow("cd CR LF") << "cd" << injected;
    QTest::newRow("mkdir LF") << "mkdir" << QStringLiteral("x\nDELE victim");
    QTest::newRow("remove CR") << "remove" << QStringLiteral("x\rDELE victim");
    QTest::newRow("rename NUL") << "rename" << (QStringLiteral("x") + QChar(0) + QStringLiteral("DELE victim"));
}

void tst_FtpClient::namesWithLineBreaksAreRefused()
{
    QFETCH(QString, operation);
    QFETCH(QString, name);
    ScriptedFtpServer server;
    clsFtpClient client;
    logIn(client, server);
    // Marks where the log-in's commands end, so that the later comparison sees only what was sent
    // after it.
    const qsizetype sent = server.commands.size();
    ftp::FtpSession ftp(client);
    core::Status s;
    if (operation == QLatin1String("cd")) {
        s = ftp.cd(name);
    } else if (operation == QLatin1String("mkdir")) {
        s = ftp.mkdir(name);
    } else if (operation == QLatin1String("remove")) {
        s = ftp.remove(name);
    } else {
        // The first name is acceptable and only the second is not. Both have to be checked before
        // anything goes out, otherwise the server would be left with the first half of a rename.
        s = ftp.rename(QStringLiteral("a"), name);
    }
    QVERIFY(!s.ok());
    QCOMPARE(client.LastFtpError().Number, 5);
    QVERIFY(!client.Busy());
    // Anything on its way would have arrived with a reply to a harmless command.
    server.onCommand = [&server](const QByteArray &line) {
        server.answerLogin(line);
    };
    QVERIFY(ftp.pwd().ok());
    // Commands arrive in the order they were sent, so once PWD has been answered, anything sent
    // before it would stand in this list ahead of it.
    QCOMPARE(server.commands.mid(sent), QList<QByteArray>{"PWD"});
}

// A call that cannot start is reported in one of two ways: most rows expect a message box, while
// mkdir and download expect only a FailureReason. Error 16007 stands for a client still busy and 5
// for a missing name. The rename texts differ by cause, "Rename File" when busy and "RenameFile"
// without a name.
void tst_FtpClient::callsThatCannotStart_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("whileBusy");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("reason");
    const QString noReason;
    const QString noBox;
    QTest::newRow("pwd while busy") << "pwd" << true
                                    << "Error 16007: Cannot get current directory.  Waiting for server response on "
                                       "previous command.\n\n"
                                    << noReason;
    QTest::newRow("rmdir while busy") << "rmdir" << true << "Error 16007: Remove Directory Failed" << noReason;
    QTest::newRow("rmdir without a name") << "rmdir" << false << "Error 5: Remove Directory Failed" << noReason;
    QTest::newRow("rename while busy") << "rename" << true << "Error 16007: FTP Rename File failed" << noReason;
    QTest::newRow("rename without a name") << "rename" << false << "Error 5: FTP RenameFile failed" << noReason;
    QTest::newRow("list while busy") << "list" << true << "Error 16007: FTP Enumerate File failed" << noReason;
    QTest::newRow("mkdir while busy") << "mkdir" << true << noBox
                                      << "Could not write to FTP.  Check username and password.";
    QTest::newRow("download without a path")
        << "download" << false << noBox << "Download Failed: Invalid Procedure Call or Argument";
}

void tst_FtpClient::callsThatCannotStart()
{
    QFETCH(QString, call);
    QFETCH(bool, whileBusy);
    QFETCH(QString, shown);
    QFETCH(QString, reason);
    ScriptedFtpServer server;
    clsFtpClient client;
    logIn(client, server);
    server.onCommand = {}; // CWD stays unanswered
    if (whileBusy) {
        // Leaves a CWD pending for the rest of the test, since the emptied handler never answers
        // it.
        client.SetCurrentDirectory(QStringLiteral("slow"));
        QVERIFY(client.Busy());
    }
    core::shared().FailureReason.clear();
    // The record of shown boxes outlives a single test, so it is emptied together with
    // FailureReason before the call.
    core::MessageBox::clearShown();
    if (call == QLatin1String("pwd")) {
        client.GetCurrentDirectory();
    } else if (call == QLatin1String("rmdir")) {
        // The busy rows pass a usable name, which leaves the pending command as the only ground
        // for refusal; the idle rows leave the name out instead.
        client.RemoveDirectory(whileBusy ? QStringLiteral("x") : QString());
    } else if (call == QLatin1String("rename")) {
        client.RenameFile(QStringLiteral("a"), whileBusy ? QStringLiteral("b") : QString());
    } else if (call == QLatin1String("list")) {
        client.EnumFiles();
    } else if (call == QLatin1String("mkdir")) {
        client.CreateDirectory(QStringLiteral("x"));
    } else {
        client.DownloadFile(QString(), QStringLiteral("local"), true);
    }
    const QList<core::MessageBox::Shown> boxes = core::MessageBox::shown();
    QCOMPARE(boxes.isEmpty() ? QString() : boxes.first().text, shown);
    QCOMPARE(core::shared().FailureReason, reason);
    // The refused call must not take the place of the running one: the CWD is still the current
    // action, and an idle client stays at no action.
    QCOMPARE(client.CurrentAction(), whileBusy ? qint32(clsFtpClient::actSetCurrentDirectory) : qint32(0));
}

void tst_FtpClient::cancelLeavesTheClientIdle()
{
    ScriptedFtpServer server{QByteArray()}; // never greets
    clsFtpClient client;
    client.setFtpServer(QStringLiteral("127.0.0.1"));
    QVERIFY(client.setRemotePort(server.port()));
    QSignalSpy connects(&client, &clsFtpClient::OnConnect);
    client.Connect();
    // Cancelling only after the connection is up places it in the wait for the greeting, not in
    // the attempt to connect.
    QTRY_COMPARE(client.FtpSessionState(), qint32(clsFtpClient::ftpConnected));
    QVERIFY(client.Busy());
    client.CancelAsyncMethod();
    // Counted without running the event loop in between, so the signal has to be emitted from
    // within CancelAsyncMethod.
    QCOMPARE(connects.count(), 1);
    QCOMPARE(connects.at(0).at(0).toInt(), qint32(clsFtpClient::ftpCancelled));
    QVERIFY(!client.Busy());

    // The waiting session's cancel check does the same.
    ftp::FtpSession ftp(client);
    bool cancel = false;
    server.onAccept = [&] {
        cancel = true;
    };
    // The session asks this check while it waits. It turns true once the server has accepted a
    // connection, so the cancel falls into a wait already under way.
    ftp.setCancelCheck([&] {
        return cancel;
    });
    const core::Status s = ftp.connectAndLogin();
    QCOMPARE(s.error(), QStringLiteral("Cancelled."));
    QCOMPARE(ftp.lastStatus(), qint32(clsFtpClient::ftpCancelled));
    QVERIFY(!client.Busy());
}

void tst_FtpClient::lateReplyToACancelledCommand_data()
{
    QTest::addColumn<QByteArray>("late");
    QTest::addColumn<QString>("failure"); // of the next command; "" for none
    QTest::newRow("a refusal") << QByteArray("550 No such folder\r\n") << QString();
    // Two replies belong to the cancelled command here, so dropping just one would leave the 226
    // to be taken for the answer to the next command.
    QTest::newRow("a preliminary and a final reply") << QByteArray("150 Opening\r\n226 Done\r\n") << QString();
    QTest::newRow("none at all") << QByteArray() << QString();
    // The server closing is no late answer: it ends what comes next.
    QTest::newRow("421") << QByteArray("421 Closing\r\n") << QStringLiteral("421");
}

void tst_FtpClient::lateReplyToACancelledCommand()
{
    // A CWD is cancelled before its answer; the answer comes (if at all) right before the answer
    // to what the client sends next.
    QFETCH(QByteArray, late);
    QFETCH(QString, failure);
    ScriptedFtpServer server;
    clsFtpClient client;
    logIn(client, server);
    server.onCommand = [&](const QByteArray &line) {
        // The client is expected to send NOOP after a cancel, before the next real command. What
        // arrives ahead of the 200 belongs to the cancelled CWD and has to be dropped; the 200
        // shows that the two sides are in step again. With no late answer, the 200 simply comes
        // alone.
        if (line == "NOOP") {
            server.send(late + "200 NOOP ok\r\n");
        } else if (line == "CWD next") {
            server.send("250 Folder changed\r\n");
        }
    };
    client.SetCurrentDirectory(QStringLiteral("first"));
    // Makes sure that the command has reached the server before the cancel, so that an answer to
    // it can really be outstanding.
    QTRY_VERIFY(server.commands.contains("CWD first"));
    client.CancelAsyncMethod();
    ftp::FtpSession ftp(client);
    const core::Status next = ftp.cd(QStringLiteral("next"));
    if (!failure.isEmpty()) {
        QVERIFY2(next.error().contains(failure), qPrintable(next.error()));
        // After a 421 there is no session left on which the follow-up command could be tried.
        return;
    }
    QVERIFY2(next.ok(), qPrintable(next.error()));
    // Nothing of the late answer is left over for the command after.
    server.onCommand = [&](const QByteArray &line) {
        if (line == "PWD") {
            server.send("257 \"/next\" is the current directory\r\n");
        }
    };
    // If one reply had been left over, PWD would be paired with it and would not yield the path,
    // so the exact folder proves that commands and answers still match.
    const auto folder = ftp.pwd();
    QVERIFY2(folder.ok(), qPrintable(folder.error()));
    QCOMPARE(*folder, QStringLiteral("/next"));
}

// The client is deleted from a server handler that runs inside the session's own wait. When
// control returns, connectAndLogin must notice that the client is gone and fail without touching
// it, and so must later calls on the same session.
void tst_FtpClient::clientClosedDuringAWait()
{
    ScriptedFtpServer server{QByteArray()};
    auto *client = new clsFtpClient;
    server.onAccept = [&] {
        delete client;
    };
    ftp::FtpSession ftp(*client);
    const core::Status s =
        ftp.connectAndLogin({QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("u"), QString()});
    QVERIFY(!s.ok());
    QVERIFY(!ftp.cd(QStringLiteral("x")).ok()); // nothing left to drive
}

void tst_FtpClient::commandWithoutConnectionFailsAtOnce()
{
    ScriptedFtpServer server;
    clsFtpClient client;
    logIn(client, server);
    server.connection()->disconnectFromHost();
    // The client has to learn of the hang-up first; otherwise the CWD would be sent on a
    // connection it still takes for open, which is the case hangUpDuringAnActionFailsIt covers.
    QTRY_COMPARE(client.FtpSessionState(), qint32(clsFtpClient::ftpClosed));
    ftp::FtpSession ftp(client);
    const core::Status s = ftp.cd(QStringLiteral("backup"));
    QCOMPARE(s.error(), QStringLiteral("The connection is not established.  Socket State: 0"));
    QVERIFY(!client.Busy());
    QCOMPARE(client.CurrentAction(), qint32(clsFtpClient::actNone));
}

// The first column is a keyword that the test body matches, not data for the wire. An empty error
// means that only the status is compared and the wording is left open. No row lets the server
// answer QUIT properly, so each one has to fail, with the status saying how.
void tst_FtpClient::quitEndsHoweverTheServerLeaves_data()
{
    QTest::addColumn<QByteArray>("leave");
    QTest::addColumn<qint32>("status");
    QTest::addColumn<QString>("error");
    const QString closed = QStringLiteral("The server closed the control connection.");
    QTest::newRow("hangs up on QUIT") << QByteArray("close") << qint32(clsFtpClient::ftpError) << closed;
    QTest::newRow("resets on QUIT") << QByteArray("abort") << qint32(clsFtpClient::ftpError) << QString();
    QTest::newRow("421 and hang-up before QUIT arrives")
        << QByteArray("421 first") << qint32(clsFtpClient::ftpError) << QString();
    QTest::newRow("cancelled while QUIT waits")
        << QByteArray("cancel") << qint32(clsFtpClient::ftpCancelled) << QStringLiteral("Cancelled.");
    QTest::newRow("never answers QUIT") << QByteArray() << qint32(clsFtpClient::ftpTimeOut)
                                        << QStringLiteral("Connection timed out after 60 seconds waiting for "
                                                          "the reply to QUIT.");
}

void tst_FtpClient::quitEndsHoweverTheServerLeaves()
{
    QFETCH(QByteArray, leave);
    QFETCH(qint32, status);
    QFETCH(QString, error);
    ScriptedFtpServer server;
    // A QPointer turns null when the watchdog deletes the client, which lets the test tell a quit
    // that ended from one that had to be broken off.
    QPointer<clsFtpClient> client = new clsFtpClient;
    logIn(*client, server);
    server.onCommand = [&](const QByteArray &line) {
        if (line == "QUIT" && leave == "close") {
            server.connection()->disconnectFromHost();
        } else if (line == "QUIT" && leave == "abort") {
            server.connection()->abort();
        }
    };
    if (leave == "421 first") {
        // The client has not read this yet when it sends QUIT.
        server.send("421 Timeout.\r\n");
        server.connection()->disconnectFromHost();
    }
    ClockPump pump;
    // A quit that never ends would hold the test for ever: take the client away long after
    // every limit has passed, which fails the comparisons below instead.
    const qint64 giveUpMs = core::Clock::instance().monotonicMs() + 600 * 1000;
    QTimer watchdog;
    connect(&watchdog, &QTimer::timeout, &watchdog, [&] {
        if (core::Clock::instance().monotonicMs() > giveUpMs) {
            delete client;
        }
    });
    watchdog.start(20);
    ftp::FtpSession ftp(*client);
    ftp.setCancelCheck([&] {
        // Holds back until QUIT is the last command received, so that the cancel hits the wait for
        // its reply. The list is tested for being empty first because last() needs an element.
        return leave == "cancel" && !server.commands.isEmpty() && server.commands.last() == "QUIT";
    });
    const core::Status s = ftp.quit();
    // Has to come before the other checks: they use the client, which no longer exists if the
    // watchdog stepped in.
    QVERIFY2(client, "QUIT never ended");
    QVERIFY(!s.ok());
    QCOMPARE(ftp.lastStatus(), status);
    if (!error.isEmpty()) {
        QCOMPARE(s.error(), error);
    }
    QVERIFY(!client->Busy());
    QCOMPARE(client->CurrentAction(), qint32(clsFtpClient::actNone));
    delete client;
}

// Runs the tests on a QCoreApplication, which gives sockets and timers their event loop without
// needing a display. The moc file is included after it because the Q_OBJECT class is declared in
// this source file and not in a header.
QTEST_GUILESS_MAIN(tst_FtpClient)
#include "tst_ftpclient.moc"
