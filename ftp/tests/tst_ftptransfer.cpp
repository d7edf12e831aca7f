/*
 * Runs whole uploads, downloads and listings through ftp::FtpSession and clsFtpClient. The first
 * part uses FtpTestServer with real files on disk; the second uses ScriptedFtpServer, whose
 * onCommand handler decides the reply to each command, with ScriptedDataPort as the server's end
 * of the data connection. The session's calls return only when the transfer has ended, and the
 * handlers run while they wait, so a handler has to be in place before the call. A test then
 * compares the returned status, the client's signals and the bytes that arrived. The home is new
 * for each row, but m_local is shared by all tests, so files in it stay until they are
 * overwritten.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "FtpTestFixture.h"
#include "ScriptedFtpServer.h"
#include "core/SharedState.h"
#include "core/testsupport/FtpTestServer.h"
#include "core/testsupport/TestHome.h"
#include "core/testsupport/Umask.h"
#include "ftp/FtpSession.h"
#include "ftp/clsFtpClient.h"

using testsupport::FtpTestServer;

namespace
{

// A fixed seed gives the same bytes in each run, so a failure can be repeated. The values cover 0
// to 255, line ends included, which would show a transfer that treats the data as text.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes) {
        c = static_cast<char>(rng.bounded(256));
    }
    return bytes;
}

// Replaces a file that is already there. A short write counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives a marker and not empty bytes, or a missing file would pass
// for the empty one in the row of size 0.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

/// A sparse file of `size` bytes whose last bytes are `tail`.
bool writeSparse(const QString &path, qint64 size, const QByteArray &tail)
{
    // resize() makes the length without writing the bytes, so a file of 2 GiB takes little time
    // and, where the file system keeps holes, little space. An empty tail gives a file of zeros
    // alone.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size - tail.size()) && file.seek(size - tail.size())
           && file.write(tail) == tail.size();
}

// Reads just the end, so the big files are never loaded whole. It gives empty bytes on failure,
// which no expected tail equals.
QByteArray tailOf(const QString &path, qint64 count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(file.size() - count)) {
        return {};
    }
    return file.read(count);
}

} // namespace

class tst_FtpTransfer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void uploadAndDownloadByteExact_data();
    void uploadAndDownloadByteExact();
    void restartPositions_data();
    void restartPositions();
    void positionsAbove2GiB();
    void listingOfAPreparedTree_data();
    void listingOfAPreparedTree();
    void refusedUpload();
    void shortTransfersFail_data();
    void shortTransfersFail();

    void passiveReplyNamingAnotherHostIsNotFollowed();
    void downloadEndsOnlyWithTheServersWord_data();
    void downloadEndsOnlyWithTheServersWord();
    void uploadEndsOnlyAfterEveryByte_data();
    void uploadEndsOnlyAfterEveryByte();
    void activeModeRefusesForeignConnections();
    void activeModeGivesUpWithoutAPort();
    void unfinishedDownloadEndsIdle_data();
    void unfinishedDownloadEndsIdle();
    void downloadCountsAgainstTheAnnouncedSize_data();
    void downloadCountsAgainstTheAnnouncedSize();
    void listingLineBeyondTheBound();
    void listingLineCapIgnoresHowBytesArrive_data();
    void listingLineCapIgnoresHowBytesArrive();
    void largeListingIsReadInTurns_data();
    void largeListingIsReadInTurns();

private:
    /// Logs in to the local server in the given mode.
    void logIn(ftp::FtpSession &ftp, const FtpTestServer &server, bool passive);
    /// A client logged in to the scripted server in passive mode.
    void logInScripted(clsFtpClient &client, ScriptedFtpServer &server, bool passive = true);

    std::unique_ptr<testsupport::TestHome> m_home;
    QTemporaryDir m_local;
};

void tst_FtpTransfer::init()
{
    freshFtpHome(m_home);
}

// Lets go of the home right after each row, not only when the next init() replaces it.
void tst_FtpTransfer::cleanup()
{
    m_home.reset();
}

void tst_FtpTransfer::logIn(ftp::FtpSession &ftp, const FtpTestServer &server, bool passive)
{
    // The fields go by position: host, port, user, password, passive.
    const core::Status s =
        ftp.connectAndLogin({server.host(), server.port(), server.user(), server.password(), passive});
    QVERIFY2(s.ok(), qPrintable(s.error()));
}

// Installs a handler that only answers the login; the test then puts its own in place. The session
// made here ends with this function, but the login belongs to the client, so a test can wrap the
// same client in a new session and go on.
void tst_FtpTransfer::logInScripted(clsFtpClient &client, ScriptedFtpServer &server, bool passive)
{
    server.onCommand = [&server](const QByteArray &line) {
        server.answerLogin(line);
    };
    ftp::FtpSession ftp(client);
    const core::Status s =
        ftp.connectAndLogin({QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("u"), QString(), passive});
    QVERIFY2(s.ok(), qPrintable(s.error()));
}

// ---- A real server ------------------------------------------------------------------------------

void tst_FtpTransfer::uploadAndDownloadByteExact_data()
{
    QTest::addColumn<bool>("passive");
    QTest::addColumn<qint64>("size");
    for (const bool passive : {true, false}) {
        // No data at all, a few send buffers, and 3 MiB + 17 = 3145745 bytes, which is no multiple
        // of the buffer.
        for (const qint64 size : {qint64(0), qint64(3000), qint64(3 * 1024 * 1024 + 17)}) {
            QTest::addRow("%s %lld", passive ? "passive" : "active", static_cast<long long>(size)) << passive << size;
        }
    }
}

void tst_FtpTransfer::uploadAndDownloadByteExact()
{
    QFETCH(bool, passive);
    QFETCH(qint64, size);
    FtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    const QByteArray content = randomBytes(size, 7);
    const QString local = m_local.filePath(QStringLiteral("up load.bin"));
    QVERIFY(writeFile(local, content));

    clsFtpClient client;
    ftp::FtpSession ftp(client);
    logIn(ftp, server, passive);
    QList<qint64> progress;
    // The signal carries the bytes moved so far, not the size of the last step.
    connect(&client, &clsFtpClient::OnDataTransferProgress, this, [&](qint64 bytes) {
        progress << bytes;
    });
    core::Status s = ftp.upload(local, QStringLiteral("remote file.bin"));
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QCOMPARE(readFile(server.file(QStringLiteral("remote file.bin"))), content);
    // One progress step per SendBufferLenght bytes, the last at the end.
    QCOMPARE(progress.size(), (size + 1459) / 1460);
    // Rounding up gives no step for the empty file, 3 for 3000 bytes and 2155 for the largest. The
    // 3000 bytes go out as 1460, 1460 and 80, which makes the running totals 1460, 2920 and 3000.
    if (size == 3000) {
        QCOMPARE(progress, (QList<qint64>{1460, 2920, 3000}));
    }
    QVERIFY(!client.DataTransferInProgress());

    const QString back = m_local.filePath(QStringLiteral("down load.bin"));
    // The download must replace this text and not write over its start: in the row of size 0 the
    // file has to end up empty.
    QVERIFY(writeFile(back, "stale content that the download replaces"));
    progress.clear();
    {
        // In force for the download alone; the scope ends before anything else is written. The
        // last argument of download() asks for a fresh start, while false, as in
        // restartPositions(), goes on from the file at hand.
        const testsupport::CommonUmask umask;
        s = ftp.download(QStringLiteral("remote file.bin"), back, true);
    }
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QCOMPARE(readFile(back), content);
    // For a file of the current user Qt reports the user bits beside the owner bits. They are
    // masked out, and what is left must be read and write for the owner, with nothing for group or
    // others.
    if (testsupport::CommonUmask::kAvailable) {
        // The user's data from the server is nobody else's to read, whatever the umask says.
        QCOMPARE(QFile::permissions(back) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner);
    }
    // An empty file may end without any progress signal, which counts as 0 here.
    QCOMPARE(progress.isEmpty() ? qint64(0) : progress.last(), size);
    QVERIFY(!client.Busy());

    const QString log = QString::fromUtf8(m_home->read(QStringLiteral("status.log")));
    QVERIFY(log.contains(QStringLiteral("FTP Send: STOR remote file.bin")));
}

// Also fills the table of the listing test below, which has the same single column.
void tst_FtpTransfer::restartPositions_data()
{
    QTest::addColumn<bool>("passive");
    QTest::newRow("passive") << true;
    QTest::newRow("active") << false;
}

void tst_FtpTransfer::restartPositions()
{
    QFETCH(bool, passive);
    FtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    const QByteArray content = randomBytes(3000, 11);
    clsFtpClient client;
    ftp::FtpSession ftp(client);
    logIn(ftp, server, passive);
    QList<qint64> progress;
    connect(&client, &clsFtpClient::OnDataTransferProgress, this, [&](qint64 bytes) {
        progress << bytes;
    });

    // Upload the rest of a file the server holds the first 1000 bytes of.
    QVERIFY(writeFile(server.file(QStringLiteral("part.bin")), content.left(1000)));
    const QString local = m_local.filePath(QStringLiteral("whole.bin"));
    QVERIFY(writeFile(local, content));
    // Sending starts at byte 1000 of the local file. Progress counts from the start of the file
    // and not of this transfer: 1000 + 1460 = 2460, then the remaining 540 bytes make 3000.
    core::Status s = ftp.upload(local, QStringLiteral("part.bin"), 1000);
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QCOMPARE(readFile(server.file(QStringLiteral("part.bin"))), content);
    QCOMPARE(progress, (QList<qint64>{2460, 3000}));

    // Download the rest of a file we hold the first 1000 bytes of.
    const QString partial = m_local.filePath(QStringLiteral("partial.bin"));
    QVERIFY(writeFile(partial, content.left(1000)));
    progress.clear();
    // With false, the 1000 bytes at hand are kept and the rest is added after them.
    s = ftp.download(QStringLiteral("part.bin"), partial, false);
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QCOMPARE(readFile(partial), content);
    QVERIFY(!progress.isEmpty());
    // A first value of 1000 or less would mean that the count began at the restart point and not
    // at the start of the file.
    QVERIFY(progress.first() > 1000);
    QCOMPARE(progress.last(), qint64(3000));
}

void tst_FtpTransfer::positionsAbove2GiB()
{
    FtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    // 2147483648 + 4096 = 2147487744 bytes, which does not fit a signed 32-bit number.
    const qint64 big = (qint64(1) << 31) + 4096; // past every 32-bit position
    const QByteArray tail("the last bytes");
    QVERIFY(writeSparse(server.file(QStringLiteral("big.bin")), big, tail));
    clsFtpClient client;
    ftp::FtpSession ftp(client);
    logIn(ftp, server, true);

    const auto files = ftp.list();
    QVERIFY2(files.ok(), qPrintable(files.error()));
    // The size comes from the text of the listing, so the parser has to keep all its digits as
    // well.
    QCOMPARE(files.value()->Item(QStringLiteral("big.bin"))->FileSize, big);

    // Resume a download after the first 2 GiB.
    const QString local = m_local.filePath(QStringLiteral("big.bin"));
    // The local file is 14 bytes short of the server's and ends before the tail, so the download
    // has just those 14 bytes to fetch, from position 2147487730.
    QVERIFY(writeSparse(local, big - tail.size(), QByteArray()));
    core::Status s = ftp.download(QStringLiteral("big.bin"), local, false);
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QCOMPARE(QFileInfo(local).size(), big);
    QCOMPARE(tailOf(local, tail.size()), tail);

    // Upload from a start position beyond 2 GiB.
    const QByteArray newTail("a different end");
    // The two files now differ in their last 15 bytes, and only these are sent. The server's file
    // must keep its length: the new tail takes the place of the old end and is not added after it.
    QVERIFY(writeSparse(local, big, newTail));
    s = ftp.upload(local, QStringLiteral("big.bin"), big - newTail.size());
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QCOMPARE(QFileInfo(server.file(QStringLiteral("big.bin"))).size(), big);
    QCOMPARE(tailOf(server.file(QStringLiteral("big.bin")), newTail.size()), newTail);
}

void tst_FtpTransfer::listingOfAPreparedTree_data()
{
    restartPositions_data();
}

void tst_FtpTransfer::listingOfAPreparedTree()
{
    QFETCH(bool, passive);
    FtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    // Blanks and letters outside ASCII in the names check that the listing is split at the right
    // column and decoded as UTF-8. The folder also serves as the entry that is a directory.
    QVERIFY(QDir().mkpath(server.file(QStringLiteral("set/2026 December"))));
    QVERIFY(writeFile(server.file(QStringLiteral("set/archive one.zip")), QByteArray(1234, 'z')));
    QVERIFY(writeFile(server.file(QStringLiteral("set/ünïcode.bf")), QByteArray(7, 'b')));
    QVERIFY(writeFile(server.file(QStringLiteral("set/empty")), QByteArray()));
    clsFtpClient client;
    ftp::FtpSession ftp(client);
    logIn(ftp, server, passive);
    QVERIFY(ftp.cd(QStringLiteral("set")).ok());
    const auto files = ftp.list();
    QVERIFY2(files.ok(), qPrintable(files.error()));
    // A map, so that the order in which the server lists the entries does not matter.
    QMap<QString, std::pair<bool, qint64>> found;
    for (const clsFtpFile &file : *files.value()) {
        found.insert(file.Filename, {file.IsDirectory, file.FileSize});
        QVERIFY(file.LastWriteTime.isValid());
    }
    // The size shown for a folder depends on the server's file system, so the expected value is
    // copied from the result; for this entry only the directory flag is really compared.
    const QMap<QString, std::pair<bool, qint64>> expected{
        {QStringLiteral("2026 December"), {true, found.value(QStringLiteral("2026 December")).second}},
        {QStringLiteral("archive one.zip"), {false, 1234}},
        {QString::fromUtf8("ünïcode.bf"), {false, 7}},
        {QStringLiteral("empty"), {false, 0}},
    };
    QCOMPARE(found, expected);
    // The client keeps the raw text of the listing beside the parsed entries.
    QVERIFY(client.CurrentDirectoryListing().contains(QStringLiteral("archive one.zip")));
    const QString log = QString::fromUtf8(m_home->read(QStringLiteral("status.log")));
    QVERIFY(!log.contains(QStringLiteral("archive one.zip"))); // listing text is data, not logged
}

void tst_FtpTransfer::refusedUpload()
{
    ScriptedFtpServer server;
    clsFtpClient client;
    logInScripted(client, server);
    // Stands for the data connection, which PASV sets up before STOR is sent; the refusal
    // therefore comes when that connection may already be open.
    ScriptedDataPort data;
    server.onCommand = [&](const QByteArray &line) {
        if (line.startsWith("STOR")) {
            server.send("553 Could not create file.\r\n");
        } else {
            server.answerLogin(line, &data);
        }
    };
    const QString local = m_local.filePath(QStringLiteral("refused.bin"));
    QVERIFY(writeFile(local, "bytes"));
    ftp::FtpSession ftp(client);
    QSignalSpy uploads(&client, &clsFtpClient::OnUploadFile);
    const core::Status s = ftp.upload(local, QStringLiteral("refused.bin"));
    // The server's own reason reaches the user, not only the number's stock text.
    QCOMPARE(s.error(),
             QStringLiteral("Error 553: Requested action not taken. The server replied: 553 Could not create file."));
    // One end signal for one upload, with status 1 for an error.
    QCOMPARE(uploads.count(), 1);
    QCOMPARE(uploads.at(0).at(0).toInt(), 1);
    // The number is the server's reply code plus 16000: 553 becomes 16553.
    QCOMPARE(client.LastFtpError().Number, 16553);
    // The client has to close the unused data connection itself. The pointer is tested first
    // because the server's end may not have been accepted yet.
    QTRY_VERIFY(data.connection && data.connection->state() == QAbstractSocket::UnconnectedState);
    QVERIFY(!client.DataTransferInProgress());
}

void tst_FtpTransfer::shortTransfersFail_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("passive");
    // Each fault is run in both modes, because the data connection is opened from opposite sides.
    for (const bool passive : {true, false}) {
        const char *mode = passive ? "passive" : "active";
        QTest::addRow("%s: the server keeps part of an upload", mode) << QStringLiteral("short-upload") << passive;
        QTest::addRow("%s: the server sends half a file", mode) << QStringLiteral("half-download") << passive;
    }
}

void tst_FtpTransfer::shortTransfersFail()
{
    // Both servers answer 226; only the sizes tell the truth.
    QFETCH(QString, fault);
    QFETCH(bool, passive);
    FtpTestServer server;
    server.setFault(fault);
    QVERIFY2(server.start(), qPrintable(server.error()));
    // Of these 1200 bytes the faulty server keeps 1000 of an upload, or sends 600 of a download.
    const QByteArray content = randomBytes(1200, 5);
    const QString local = m_local.filePath(QStringLiteral("local.bin"));
    QVERIFY(writeFile(local, content));
    QVERIFY(writeFile(server.file(QStringLiteral("served.bin")), content));
    clsFtpClient client;
    ftp::FtpSession ftp(client);
    logIn(ftp, server, passive);
    core::Status s;
    if (fault == QLatin1String("short-upload")) {
        s = ftp.upload(local, QStringLiteral("kept.bin"));
        QCOMPARE(s.error(), QStringLiteral("The server holds 1000 of 1200 bytes of kept.bin."));
    } else {
        s = ftp.download(QStringLiteral("served.bin"), local);
        QCOMPARE(s.error(), QStringLiteral("served.bin arrived with 600 of its 1200 bytes."));
    }
    // The status must say error although the server's final reply was a success.
    QCOMPARE(ftp.lastStatus(), qint32(clsFtpClient::ftpError));
    QVERIFY(!client.Busy());
    // The session goes on: the next sound transfer counts.
    QVERIFY(writeFile(local, QByteArray(900, 'k')));
    // 900 bytes are fewer than the 1000 the server keeps, so this upload arrives whole. The
    // download still gets 600 bytes, but 600 is now passed as the size to expect, so they count as
    // the complete file.
    s = fault == QLatin1String("short-upload") ? ftp.upload(local, QStringLiteral("small.bin"))
                                               : ftp.download(QStringLiteral("served.bin"), local, true, 600);
    QVERIFY2(s.ok(), qPrintable(s.error()));
}

// ---- A scripted server --------------------------------------------------------------------------

void tst_FtpTransfer::passiveReplyNamingAnotherHostIsNotFollowed()
{
    ScriptedFtpServer server;
    clsFtpClient client;
    logInScripted(client, server);
    ScriptedDataPort data;
    // Sends and closes as soon as the client connects, possibly before RETR has been sent; the
    // client has to keep the bytes until it reads them.
    data.onAccept = [](QTcpSocket *socket) {
        socket->write("listed\r\n");
        socket->disconnectFromHost();
    };
    server.onCommand = [&](const QByteArray &line) {
        if (line.startsWith("PASV")) {
            server.send("227 Entering Passive Mode (10,255,1,2," + data.portFields() + ").\r\n");
        } else if (line.startsWith("RETR")) {
            // Both replies go out in one write, so the final one can reach the client before it
            // has read the data.
            server.send("150 Opening\r\n226 Done\r\n");
        } else {
            server.answerLogin(line, &data);
        }
    };
    ftp::FtpSession ftp(client);
    const QString local = m_local.filePath(QStringLiteral("nat.txt"));
    const core::Status s = ftp.download(QStringLiteral("nat.txt"), local);
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QCOMPARE(readFile(local), QByteArray("listed\r\n"));
    // The connection came from this machine, over loopback.
    QCOMPARE(data.peer, QHostAddress(QHostAddress::LocalHost));
}

void tst_FtpTransfer::downloadEndsOnlyWithTheServersWord_data()
{
    QTest::addColumn<QByteArray>("final");
    QTest::addColumn<bool>("beforeClose");
    QTest::addColumn<qint32>("status");
    QTest::addColumn<qint32>("number");
    // Status 0 stands for success and 1 for an error. The number is 16000 plus the reply code, so
    // 426 gives 16426, and it stays 0 on success.
    QTest::newRow("226 after the close") << QByteArray("226 Done\r\n") << false << 0 << 0;
    QTest::newRow("226 before the close") << QByteArray("226 Done\r\n") << true << 0 << 0;
    QTest::newRow("426 cut short") << QByteArray("426 Connection closed; transfer aborted.\r\n") << false << 1 << 16426;
    QTest::newRow("451 local error") << QByteArray("451 Local error\r\n") << false << 1 << 16451;
    // One reply in two lines, and a code other than 226. Any completion code of the 200 range is
    // enough, but the reply must be read to its last line.
    QTest::newRow("odd final reply") << QByteArray("250-Hmm\r\n250 Fine\r\n") << false << 0 << 0;
}

void tst_FtpTransfer::downloadEndsOnlyWithTheServersWord()
{
    QFETCH(QByteArray, final);
    QFETCH(bool, beforeClose);
    QFETCH(qint32, status);
    QFETCH(qint32, number);
    ScriptedFtpServer server;
    clsFtpClient client;
    logInScripted(client, server);
    ScriptedDataPort data;
    server.onCommand = [&](const QByteArray &line) {
        if (line.startsWith("RETR")) {
            server.send("150 Opening\r\n");
            // The data connection exists by now, since PASV comes before RETR.
            data.connection->write("first half");
            // Sent ahead of the close here, and from the disconnected handler below otherwise. A
            // download needs both events to end, and the client has to cope with either order.
            if (beforeClose) {
                server.send(final);
            }
            data.connection->disconnectFromHost();
            // Connecting after disconnectFromHost() is early enough: the ten bytes still have to
            // be written, so the signal comes from a later turn of the event loop.
            QObject::connect(data.connection, &QTcpSocket::disconnected, data.connection, [&] {
                if (!beforeClose) {
                    server.send(final);
                }
            });
        } else {
            server.answerLogin(line, &data);
        }
    };
    QSignalSpy downloads(&client, &clsFtpClient::OnDownloadFile);
    ftp::FtpSession ftp(client);
    const core::Status s = ftp.download(QStringLiteral("cut.bin"), m_local.filePath(QStringLiteral("cut.bin")));
    QCOMPARE(s.ok(), status == 0);
    // The close and the final reply are two events, but they may raise only one end signal.
    QCOMPARE(downloads.count(), 1);
    QCOMPARE(downloads.at(0).at(0).toInt(), status);
    QCOMPARE(client.LastFtpError().Number, number);
    QVERIFY(!client.Busy());
}

void tst_FtpTransfer::uploadEndsOnlyAfterEveryByte_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("ok");
    // The text in the first column selects how the scripted server behaves below.
    QTest::newRow("takes every byte") << "whole" << true;
    QTest::newRow("226 before the end") << "early 226" << false;
    QTest::newRow("hangs up and says 426") << "cut" << false;
}

void tst_FtpTransfer::uploadEndsOnlyAfterEveryByte()
{
    QFETCH(QString, server);
    QFETCH(bool, ok);
    ScriptedFtpServer control;
    clsFtpClient client;
    logInScripted(client, control);
    ScriptedDataPort data;
    QByteArray received;
    control.onCommand = [&](const QByteArray &line) {
        if (line.startsWith("STOR")) {
            // A server that gives up at once says both in one breath.
            control.send(server == QLatin1String("early 226") ? "150 Go ahead\r\n226 Transfer complete\r\n"
                                                              : "150 Go ahead\r\n");
            // Collects the upload as it comes in, since it is far too big for one read.
            QObject::connect(data.connection, &QTcpSocket::readyRead, data.connection, [&] {
                received += data.connection->readAll();
                // After abort() the socket is no longer in ConnectedState, so the 426 is not sent
                // a second time should another read signal follow.
                if (server == QLatin1String("cut") && data.connection->state() == QAbstractSocket::ConnectedState) {
                    data.connection->abort();
                    control.send("426 Connection closed; transfer aborted.\r\n");
                }
            });
            // Closing the data connection is how the client marks the end of the file. Bytes still
            // waiting are read first, and only then does the server confirm.
            QObject::connect(data.connection, &QTcpSocket::disconnected, data.connection, [&] {
                if (server == QLatin1String("whole")) {
                    received += data.connection->readAll();
                    control.send("226 Transfer complete\r\n");
                }
            });
        } else {
            control.answerLogin(line, &data);
        }
    };
    // 4 MiB is nearly 2900 send buffers, so the early 226 finds the client with most of the file
    // still unsent. A small file could be gone before the reply is seen.
    const QByteArray content = randomBytes(4 * 1024 * 1024, 3);
    const QString local = m_local.filePath(QStringLiteral("up.bin"));
    QVERIFY(writeFile(local, content));
    ftp::FtpSession ftp(client);
    const core::Status s = ftp.upload(local, QStringLiteral("up.bin"));
    QCOMPARE(s.ok(), ok);
    QVERIFY(!client.Busy());
    if (ok) {
        // The bytes are compared only for the server that takes them all; the others are stopped
        // at no fixed point.
        QCOMPARE(received, content);
    } else {
        // Which error is reported is left open; there only has to be one.
        QVERIFY(client.LastFtpError().Number != 0);
    }
}

void tst_FtpTransfer::activeModeRefusesForeignConnections()
{
    ScriptedFtpServer server;
    clsFtpClient client;
    logInScripted(client, server, false);
    // Taken from the client's PORT command and used again after the transfer. It is declared
    // before the handler together with the two sockets, because the handler holds them by
    // reference.
    quint16 port = 0;
    QTcpSocket foreign;
    QTcpSocket genuine;
    server.onCommand = [&](const QByteArray &line) {
        if (line.startsWith("PORT")) {
            // "PORT " is five characters, followed by four address fields and two for the port.
            // The port is the fifth field times 256 plus the sixth: 78,32 gives 78 * 256 + 32 =
            // 20000.
            const QList<QByteArray> f = line.mid(5).split(',');
            QCOMPARE(f.mid(0, 4), (QList<QByteArray>{"127", "0", "0", "1"}));
            port = static_cast<quint16>(f[4].toInt() * 256 + f[5].toInt());
            server.send("200 PORT OK\r\n");
        } else if (line.startsWith("RETR")) {
            server.send("150 Opening\r\n");
            // Someone else gets there first, from another address.
            foreign.bind(QHostAddress(QStringLiteral("127.0.0.2")));
            foreign.connectToHost(QHostAddress::LocalHost, port);
            // The right connection is made only after the client has dropped the foreign one. So
            // the test passes only if the client goes on listening after a refusal.
            QObject::connect(&foreign, &QTcpSocket::disconnected, &foreign, [&] {
                genuine.connectToHost(QHostAddress::LocalHost, port);
            });
            QObject::connect(&genuine, &QTcpSocket::connected, &genuine, [&] {
                genuine.write("genuine data");
                genuine.disconnectFromHost();
            });
            // The final reply comes after the data connection has closed, as from a server that
            // has sent the whole file.
            QObject::connect(&genuine, &QTcpSocket::disconnected, &genuine, [&] {
                server.send("226 Done\r\n");
            });
        } else {
            server.answerLogin(line);
        }
    };
    ftp::FtpSession ftp(client);
    const QString local = m_local.filePath(QStringLiteral("active.bin"));
    const core::Status s = ftp.download(QStringLiteral("active.bin"), local);
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QCOMPARE(readFile(local), QByteArray("genuine data"));
    // The client looks for its data ports from 20000 upwards.
    QVERIFY(port >= 20000);

    // The port closed after its one connection.
    QTcpSocket late;
    // If the client were still listening, this would connect; refused means that the listener is
    // gone.
    late.connectToHost(QHostAddress::LocalHost, port);
    QTRY_COMPARE(late.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(late.error(), QAbstractSocket::ConnectionRefusedError);
}

void tst_FtpTransfer::activeModeGivesUpWithoutAPort()
{
    // Over IPv6 no PORT address can be formed, so every port the search tries fails.
    ScriptedFtpServer server("220 Ready\r\n", QHostAddress(QHostAddress::LocalHostIPv6));
    // Listening on ::1 fails on a machine without IPv6, which says nothing about the client, so
    // the test is skipped there.
    if (!server.isListening()) {
        QSKIP("no IPv6 loopback here");
    }
    server.onCommand = [&server](const QByteArray &line) {
        server.answerLogin(line);
    };
    clsFtpClient client;
    ftp::FtpSession ftp(client);
    // The login itself works over IPv6; only the active mode asked for by the last field cannot.
    core::Status s = ftp.connectAndLogin({QStringLiteral("::1"), server.port(), QStringLiteral("u"), QString(), false});
    QVERIFY2(s.ok(), qPrintable(s.error()));
    s = ftp.download(QStringLiteral("a.bin"), m_local.filePath(QStringLiteral("a.bin")));
    // Only the start is compared, as the reason after the colon is free to vary.
    QVERIFY(s.error().startsWith(QStringLiteral("No local port for the data connection: ")));
    QCOMPARE(client.LastFtpError().Source, QStringLiteral("clsFtpClient.SendPORTCommand"));
    QVERIFY(!client.Busy());
    // Without a data connection the transfer must not be asked for at all.
    QVERIFY(!server.commands.contains("RETR a.bin"));
}

void tst_FtpTransfer::unfinishedDownloadEndsIdle_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("stalled") << false;
    QTest::newRow("cancelled") << true;
}

void tst_FtpTransfer::unfinishedDownloadEndsIdle()
{
    QFETCH(bool, cancel);
    ScriptedFtpServer server;
    clsFtpClient client;
    logInScripted(client, server);
    ScriptedDataPort data;
    server.onCommand = [&](const QByteArray &line) {
        if (line.startsWith("RETR")) {
            server.send("150 Opening\r\n");
            data.connection->write(QByteArray(100, 'x')); // and then nothing
        } else {
            server.answerLogin(line, &data);
        }
    };
    if (cancel) {
        // The cancel is called from inside the client's own progress signal, at the first bytes.
        // The client therefore has to stand being cancelled while it is still handling arrived
        // data.
        connect(&client, &clsFtpClient::OnDataTransferProgress, &client, &clsFtpClient::CancelAsyncMethod);
    }
    QSignalSpy downloads(&client, &clsFtpClient::OnDownloadFile);
    ClockPump pump;
    ftp::FtpSession ftp(client);
    const core::Status s = ftp.download(QStringLiteral("c.bin"), m_local.filePath(QStringLiteral("c.bin")));
    // Both ways end the same wait and differ only in the status and its text.
    const qint32 status = cancel ? clsFtpClient::ftpCancelled : clsFtpClient::ftpTimeOut;
    QCOMPARE(ftp.lastStatus(), status);
    QCOMPARE(s.error(),
             cancel ? QStringLiteral("Cancelled.")
                    : QStringLiteral("Connection timed out after 60 seconds waiting for data on the data connection."));
    QCOMPARE(downloads.count(), 1);
    QCOMPARE(downloads.at(0).at(0).toInt(), status);
    QVERIFY(!client.Busy());
    QVERIFY(!client.DataTransferInProgress());
    // Seen from the server's end: the client has closed the data connection, although the server
    // never did.
    QTRY_COMPARE(data.connection->state(), QAbstractSocket::UnconnectedState);
}

void tst_FtpTransfer::downloadCountsAgainstTheAnnouncedSize_data()
{
    QTest::addColumn<int>("sent");
    QTest::newRow("all of it") << 1200;
    QTest::newRow("half of it") << 600;
}

void tst_FtpTransfer::downloadCountsAgainstTheAnnouncedSize()
{
    QFETCH(int, sent);
    ScriptedFtpServer server;
    clsFtpClient client;
    logInScripted(client, server);
    ScriptedDataPort data;
    server.onCommand = [&](const QByteArray &line) {
        if (line.startsWith("RETR")) {
            // The size in brackets is what the client measures the download against. With 600
            // bytes sent and a 226 at the end, the missing half is noticed only by this number.
            server.send("150 Opening BINARY mode data connection for told.bin (1200 bytes).\r\n");
            data.connection->write(QByteArray(sent, 't'));
            data.connection->disconnectFromHost();
            // The 226 follows the close, so the client has all bytes that will ever come when it
            // compares the count.
            QObject::connect(data.connection, &QTcpSocket::disconnected, data.connection, [&] {
                server.send("226 Transfer complete.\r\n");
            });
        } else {
            server.answerLogin(line, &data);
        }
    };
    ftp::FtpSession ftp(client);
    const core::Status s = ftp.download(QStringLiteral("told.bin"), m_local.filePath(QStringLiteral("told.bin")));
    QCOMPARE(s.error(), sent == 1200 ? QString() : QStringLiteral("told.bin arrived with 600 of its 1200 bytes."));
    QVERIFY(!server.commands.contains("SIZE told.bin")); // the 150 reply said it already
}

void tst_FtpTransfer::listingLineBeyondTheBound()
{
    ScriptedFtpServer server;
    clsFtpClient client;
    logInScripted(client, server);
    ScriptedDataPort data;
    // An interval of 0 fires once per turn of the event loop, which leaves the client its turns to
    // read in between.
    QTimer flood;
    flood.setInterval(0);
    server.onCommand = [&](const QByteArray &line) {
        if (line.startsWith("LIST")) {
            server.send("150 Here it comes\r\n");
            // The beginning of a believable line, for which no line end ever follows.
            data.connection->write("-rw-r--r-- 1 a");
            // Blanks without end, as fast as the connection takes them.
            connect(&flood, &QTimer::timeout, data.connection, [&] {
                // Keeps at most about 256 KiB waiting on the server's side, in pieces of 16 KiB.
                // The server never closes either, so list() comes back in time only if the client
                // stops at its bound.
                if (data.connection && data.connection->bytesToWrite() < 256 * 1024) {
                    data.connection->write(QByteArray(16 * 1024, ' '));
                }
            });
            flood.start();
        } else {
            server.answerLogin(line, &data);
        }
    };
    ftp::FtpSession ftp(client);
    const auto files = ftp.list();
    // The handler refers to data, so the timer is stopped as soon as the listing has ended.
    flood.stop();
    QCOMPARE(files.error(), QStringLiteral("The server sent a listing line longer than 64 KiB."));
    QCOMPARE(client.LastFtpError().Number, clsFtpClient::kTooLongError);
    // Reaching the bound ends the transfer as a whole: the client stops reading and closes the
    // data connection.
    QVERIFY(!client.DataTransferInProgress());
    QTRY_COMPARE(data.connection->state(), QAbstractSocket::UnconnectedState);
}

void tst_FtpTransfer::listingLineCapIgnoresHowBytesArrive_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("cutAfterCr");
    QTest::addColumn<bool>("taken");
    const QByteArray head = "-rw-r--r-- 1 a g 5 Mar 15 10:30 ";
    const qsizetype cap = clsFtpClient::kMaxListingLineBytes;
    // Filled up so that the line without its CR LF is exactly as long as allowed.
    const QByteArray atCap = head + QByteArray(cap - head.size(), 'n');
    // Bytes over the cap, though fewer characters than it: the cap counts bytes.
    QByteArray overInUtf8 = head + QString(cap / 2, QChar(0xe9)).toUtf8();
    // Each of the letters takes two bytes, so the text is cut by bytes to one less than the cap,
    // even in the middle of a letter. The two x then bring it to one byte over the cap, with not
    // much more than half as many characters.
    overInUtf8.truncate(cap - 1);
    overInUtf8 += "xx";
    // The same lines are sent whole and split between CR and LF, and the outcome must not depend
    // on it.
    for (const bool cut : {false, true}) {
        const QByteArray how = cut ? " (a read ends at its CR)" : " (whole)";
        QTest::newRow(QByteArray("a line of exactly the cap" + how).constData()) << atCap << cut << true;
        QTest::newRow(QByteArray("a line a byte over the cap in UTF-8" + how).constData())
            << overInUtf8 << cut << false;
    }
}

void tst_FtpTransfer::listingLineCapIgnoresHowBytesArrive()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, cutAfterCr);
    QFETCH(bool, taken);
    // Checks the table itself: a line meant to be refused is longer than the cap by a single byte.
    QCOMPARE(line.size(), clsFtpClient::kMaxListingLineBytes + (taken ? 0 : 1));
    ScriptedFtpServer server;
    clsFtpClient client;
    logInScripted(client, server);
    ScriptedDataPort data;
    // When cut, the first part ends with the CR, so the client holds one byte more than the cap
    // before the LF comes. That CR belongs to the line end and must not be counted as part of the
    // line.
    const QByteArray first = line + (cutAfterCr ? "\r" : "\r\n-rw-r--r-- 1 a g 5 Mar 15 10:30 b\r\n");
    // Empty when the listing went out whole; finish() then writes nothing and only closes and
    // confirms.
    const QByteArray second = cutAfterCr ? QByteArray("\n-rw-r--r-- 1 a g 5 Mar 15 10:30 b\r\n") : QByteArray();
    const auto finish = [&] {
        data.connection->write(second);
        data.connection->disconnectFromHost();
        server.send("226 Done\r\n");
    };
    // The rest goes out only once the client has read the first part to its last byte.
    connect(&client, &clsFtpClient::OnDataTransferProgress, &client, [&](qint64 received) {
        // Progress is a running total, so this is true once the last byte of the first part has
        // been read.
        if (received == first.size() && data.connection) {
            finish();
        }
    });
    const auto sendFirst = [&](QTcpSocket *socket) {
        socket->write(first);
    };
    server.onCommand = [&](const QByteArray &command) {
        if (command.startsWith("LIST")) {
            server.send("150 Here it comes\r\n");
            // LIST and the data connection reach the server over two sockets in no fixed order. If
            // the connection is there the first part goes out now, otherwise as soon as it is
            // accepted.
            if (data.connection) {
                sendFirst(data.connection);
            } else {
                data.onAccept = sendFirst;
            }
        } else {
            server.answerLogin(command, &data);
        }
    };
    ftp::FtpSession ftp(client);
    const auto files = ftp.list();
    if (taken) {
        QVERIFY2(files.ok(), qPrintable(files.error()));
        // The long line and the short one after it: reaching the cap exactly must not disturb the
        // line that follows.
        QCOMPARE((*files)->Count(), 2);
    } else {
        QCOMPARE(files.error(), QStringLiteral("The server sent a listing line longer than 64 KiB."));
    }
}

// What happens at the first turn of the event loop after the last word of a large listing came in.
enum class Meanwhile
{
    Nothing,
    Cancel,
    SecondListing,
};

void tst_FtpTransfer::largeListingIsReadInTurns_data()
{
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::newRow("read to its end") << Meanwhile::Nothing;
    QTest::newRow("cancelled meanwhile") << Meanwhile::Cancel;
    QTest::newRow("a second listing asked for meanwhile") << Meanwhile::SecondListing;
}

void tst_FtpTransfer::largeListingIsReadInTurns()
{
    // 50,000 entries come in whole; the server's 226 is held back until the client has seen the
    // data connection close, so everything after the 226 is the client's own work on the listing.
    QFETCH(Meanwhile, meanwhile);
    constexpr int kEntries = 50000;
    QByteArray large;
    // Names with a two-byte letter: lines and letters cut wherever the buffer's pieces end.
    const auto nameOf = [](int i) {
        return QStringLiteral("entr\u00e9e %1.dat").arg(i);
    };
    for (int i = 0; i < kEntries; ++i) {
        // A line takes 46 bytes plus the digits of its number: 47 for entry 0 and 51 for entry
        // 49999. The whole listing is about 2.5 MB.
        large += "-rw-r--r-- 1 u g 5 Dec 14 09:05 " + nameOf(i).toUtf8() + "\r\n";
    }
    const QByteArray small = "-rw-r--r-- 1 u g 5 Dec 14 09:05 later.txt\r\n";

    ScriptedFtpServer server;
    clsFtpClient client;
    logInScripted(client, server);
    ScriptedDataPort data;
    // Counts the LIST commands. The first one gets the large listing and later ones the small one.
    int listings = 0;
    QByteArray pending; // the listing waiting for its data connection
    // Sends the waiting listing and closes. For the first listing the 226 is left to the timer
    // below; the later ones get theirs right away.
    const auto sendListing = [&](QTcpSocket *socket) {
        socket->write(pending);
        socket->disconnectFromHost();
        pending.clear();
        if (listings > 1) {
            server.send("226 Transfer complete\r\n");
        }
    };
    // Covers the case that LIST came before the data connection was accepted. When nothing is
    // waiting, the handler for LIST sends the listing itself.
    data.onAccept = [&](QTcpSocket *socket) {
        if (!pending.isEmpty()) {
            sendListing(socket);
        }
    };
    server.onCommand = [&](const QByteArray &line) {
        if (!line.startsWith("LIST")) {
            server.answerLogin(line, &data);
            return;
        }
        ++listings;
        server.send("150 Here it comes\r\n");
        pending = listings == 1 ? large : small;
        // The pointer alone is not enough: it can still be the closed connection of the listing
        // before. In that case the listing waits for onAccept.
        if (data.connection && data.connection->state() == QAbstractSocket::ConnectedState) {
            sendListing(data.connection);
        }
    };

    bool preliminary = false;
    int turnsAfterReply = -1; // counted from the 226 of the large listing on
    // Starts the count at the 226 of the large listing. The check on listings keeps the reply to a
    // second listing from starting it again.
    connect(&client, &clsFtpClient::SessionProtocolMessage, &client, [&](const QString &message, qint32) {
        preliminary = preliminary || message.startsWith(QLatin1String("150"));
        if (message.startsWith(QLatin1String("226")) && listings == 1) {
            turnsAfterReply = 0;
        }
    });
    // The count at the moment the first listing ended, kept because the counter itself belongs to
    // the timer.
    int turnsToEnd = -1;
    QList<qint32> ends;
    connect(&client, &clsFtpClient::OnEnumFiles, &client, [&](qint32 status) {
        ends << status;
        if (ends.size() == 1) {
            turnsToEnd = turnsAfterReply;
        }
    });
    // Begins as a failure, so the row with a second listing cannot pass if that listing is never
    // asked for.
    core::Result<std::shared_ptr<const clsFtpFiles>> second =
        core::Result<std::shared_ptr<const clsFtpFiles>>::failure(QStringLiteral("not asked"));
    bool replied = false;
    QTimer turns;
    turns.setInterval(0);
    connect(&turns, &QTimer::timeout, &client, [&] {
        // After the 150, "the reply to LIST" means the client has seen the data connection close.
        if (!replied && preliminary && client.PendingStep() == QLatin1String("the reply to LIST")) {
            // Makes sure that the 226 goes out once, although the timer keeps firing while the
            // client waits for it.
            replied = true;
            server.send("226 Transfer complete\r\n");
        }
        // Nothing to do before the 226 has been seen or after a listing has ended; the count
        // therefore covers only the client's work in between.
        if (turnsAfterReply < 0 || !ends.isEmpty()) {
            return;
        }
        // The increment makes this 1 in the first turn after the 226, when the bytes are all in
        // but most of them not yet read. That is the moment to interfere.
        if (++turnsAfterReply == 1 && meanwhile == Meanwhile::Cancel) {
            client.CancelAsyncMethod();
        } else if (turnsAfterReply == 1 && meanwhile == Meanwhile::SecondListing) {
            // This call runs to its end inside the timer's handler, while the first list() is
            // still waiting further up the stack. The client has to keep the two apart.
            ftp::FtpSession later(client);
            second = later.list();
        }
    });
    turns.start();
    ftp::FtpSession ftp(client);
    const auto first = ftp.list();
    turns.stop();

    const auto names = [](const std::shared_ptr<const clsFtpFiles> &files) {
        QStringList result;
        for (const clsFtpFile &file : *files) {
            result << file.Filename;
        }
        return result;
    };
    switch (meanwhile) {
    case Meanwhile::Nothing:
        QVERIFY2(first.ok(), qPrintable(first.error()));
        QCOMPARE((*first)->Count(), kEntries);
        for (int i = 0; i < kEntries; ++i) {
            // Item() counts from 1 and the entries were made from 0. Comparing each name shows
            // lost, doubled or swapped lines as well as letters damaged where a slice ended.
            QCOMPARE((*first)->Item(i + 1)->Filename, nameOf(i));
        }
        // Read in many turns, never all at once in the turn of the 226.
        QVERIFY2(turnsToEnd >= int(large.size() / clsFtpClient::kListingSliceBytes / 2),
                 qPrintable(QString::number(turnsToEnd)));
        break;
    case Meanwhile::Cancel: {
        QCOMPARE(first.error(), QStringLiteral("Cancelled."));
        // The cancelled listing has ended exactly once, and with that status.
        QCOMPARE(ends, QList<qint32>{clsFtpClient::ftpCancelled});
        QVERIFY(!client.Busy());
        QVERIFY(!client.CurrentDirectoryFiles()); // nothing of the cancelled listing
        // Nothing of it comes late either: the next listing is the next listing alone.
        const auto next = ftp.list();
        QVERIFY2(next.ok(), qPrintable(next.error()));
        QCOMPARE(names(*next), QStringList{QStringLiteral("later.txt")});
        // The second end belongs to the new listing; a late one from the cancelled listing would
        // show up here as an extra value.
        QCOMPARE(ends, (QList<qint32>{clsFtpClient::ftpCancelled, clsFtpClient::ftpSuccess}));
        break;
    }
    case Meanwhile::SecondListing:
        // The later listing wins; the earlier wait ends as cancelled and nothing of it is mixed in.
        QVERIFY2(second.ok(), qPrintable(second.error()));
        QCOMPARE(names(*second), QStringList{QStringLiteral("later.txt")});
        // The first call must still return, with the status of a cancelled one, and not wait for
        // an end that went to its successor.
        QCOMPARE(first.error(), QStringLiteral("Cancelled."));
        // What the client holds afterwards is the small listing alone, with none of the 50,000
        // entries in it.
        QCOMPARE(names(client.CurrentDirectoryFiles()), QStringList{QStringLiteral("later.txt")});
        break;
    }
}

QTEST_GUILESS_MAIN(tst_FtpTransfer)
#include "tst_ftptransfer.moc"
