/*
 * Runs whole backups against a test FTP server and compares what arrives there, the status written
 * to the set file and the recorded version lines. A test builds a set record from the running
 * server's address, lets setWithFiles() or makeSet() write the sources and the set, and calls
 * run(), which reads the set file back into the same RunSet so that a further run or a pruning can
 * go on from it. Time comes from the fixture's mock clock, which sets the stamped folder names and
 * lets time-outs pass quickly. Two tests skip the backup and call the path splitting or the
 * pruning of one version directly.
 */
#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "archive/modHEX.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/testsupport/FtpTestServer.h"
#include "engine/BackupRun.h"
#include "engine/Delivery.h"
#include "engine/FtpDelivery.h"
#include "engine/FtpPruning.h"
#include "engine/VersionPruning.h"
#include "engine/tests/RunFixture.h"

using namespace enginetest;

namespace
{

const QString kCrLf = QStringLiteral("\r\n");
// The run folder expected for a first run: the record's time stamp format applied to the fixture
// clock's starting time, followed by the set's ItemName. Changing the clock's start,
// TimeStampFormat or ItemName breaks the tests that look below this folder.
const QString kStamp = QStringLiteral("December 14, 2026 (09.05) Daily");
const QString kPassword = QStringLiteral("s3cret");

/// Moves the injected clock one second every few milliseconds while it exists, so a server that
/// has gone quiet reaches the time-outs in moments.
class ClockPump
{
public:
    // Each 20 ms of real time counts as one second, so a 30-second limit passes in about 0.6
    // seconds. The timer fires only while an event loop runs in this thread. The clock is captured
    // by reference and must outlive the pump; the tests pass m_run->clock, which stays until
    // cleanup().
    explicit ClockPump(testsupport::MockClock &clock)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [&clock] {
            clock.advanceSecs(1);
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

} // namespace

// Holds one server and one run home per test row, together with the helpers that build a set, run
// it and prune it. RunSet is the state passed between them: run() refreshes its text and project,
// and prune() works on that text.
class tst_FtpDelivery : public RunTestCase
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each data row, so files, clock changes and server
    // faults of one row don't reach the next.
    void init();
    void cleanup();

    void deliversToTheServer_data();
    void deliversToTheServer();
    void replacesAnOlderCopyWhole();
    void longNamesDeliverTheRest_data();
    void longNamesDeliverTheRest();
    void failures_data();
    void failures();
    void stalledServerEndsAfterBoundedAttempts();
    void endlessGreetingEndsAfterBoundedAttempts();
    void droppedConnectionFailsTheStep();
    void faultyServersFailTheStep_data();
    void faultyServersFailTheStep();
    void refusedRenameKeepsTheOnlyWholeCopy();
    void passwordsLogInAsTyped_data();
    void passwordsLogInAsTyped();
    void climbingPathsRefused_data();
    void climbingPathsRefused();
    void pruneKeepsThreeAfterFiveRuns_data();
    void pruneKeepsThreeAfterFiveRuns();
    void pruneLeavesForeignFolders_data();
    void pruneLeavesForeignFolders();
    void pruneKeepsTheNewestAtEachDestination();
    void cancelDuringUploadIsRecordedAsCancelled();
    void progressKnowsEachUploadsSize_data();
    void progressKnowsEachUploadsSize();
    void runListUnreadableWhenTheStepStarts();

private:
    QString mirrored() const { return QDir::cleanPath(m_run->sources->path()).mid(1) + QStringLiteral("/docs/"); }

    // Builds a stamped set with one FTP destination. Compression 0 copies the files, 1 makes one
    // archive and 2 an archive per file; protect 1 encrypts the result. Host, port, user and
    // password are read from m_server at the time of the call, so a test that replaces the server
    // must do so first.
    core::BackupSetRecord record(int compression, int protect) const
    {
        core::BackupSetRecord set;
        set.ItemName = QStringLiteral("Daily");
        set.ItemType = 1;
        set.DestCount = 1;
        set.RotationType = 1;
        set.CurrentDestination = 1;
        set.ZIPName = QStringLiteral("My Backup.zip");
        set.BFPassword = kPassword;
        set.Compression = static_cast<qint16>(compression);
        set.ProtectData = static_cast<qint16>(protect);
        set.UseTimeStamp = -1;
        set.Accurancy = 3;
        set.TimeStampFormat = QStringLiteral("mmmm dd, yyyy# (hh.mm)");
        set.DeleteBackups = 1;
        // Destinations count from 1: with DestCount 1 only Dest[1] is used, and tests with two
        // fill Dest[1] and Dest[2].
        core::DestinationRecord &dest = set.Dest[1];
        // Type 2 is the number under which run() registers the FTP step; the two must stay equal
        // or the run finds no FTP delivery for this destination.
        dest.Type = 2;
        dest.FTPHost = m_server->host();
        dest.FTPPort = QString::number(m_server->port());
        dest.FTPUser = m_server->user();
        dest.FTPPass = m_server->password();
        dest.FTPFolder = QStringLiteral("/backup");
        return set;
    }

    // Writes a small file and a larger one in a subfolder, so both a mirrored folder level and an
    // upload of 300000 bytes are exercised. The faulty-server test expects exactly that size in
    // its message.
    engine::RunSet setWithFiles(const core::BackupSetRecord &set)
    {
        writeFile(src(QStringLiteral("docs/a.txt")), "alpha");
        writeFile(src(QStringLiteral("docs/sub/b.txt")), QByteArray(300000, 'b'));
        return makeSet(set, {src(QStringLiteral("docs"))});
    }

    // Runs the set once with a fresh window and delivery, passing the hooks to the FTP step and
    // onStatus to the window. The outcome isn't returned: callers read it from set.text.
    void run(engine::RunSet &set, engine::FtpStepHooks hooks = {}, std::function<void(const QString &)> onStatus = {})
    {
        FakeWindow window;
        window.onStatus = std::move(onStatus);
        engine::BackupDelivery delivery;
        delivery.setStep(2, engine::ftpDeliveryStep(std::move(hooks)));
        engine::BackupRun backup(set, &window, nullptr, &delivery);
        backup.RunBackup();
        // The run leaves its result in the set file. Rotation position and last folder are copied
        // back into the project, as a reload would do; without this a second run on the same
        // RunSet would start again at the first destination.
        set.text = QString::fromUtf8(readAll(set.setFile));
        set.project.CurrentDestination = static_cast<qint16>(stats(set.text, "CurrentDestination").toInt());
        set.project.LastFolder = modGeneral::GetValue(set.text, QStringLiteral("LastFolder"));
    }

    /// Runs the set `runs` times, an hour apart; false unless every run succeeded.
    bool runTimes(engine::RunSet &set, int runs)
    {
        for (int i = 0; i < runs; ++i) {
            // The clock moves between runs only, so the first one keeps the 09.05 stamp. The stamp
            // shows hours and minutes, so an hour's step gives each run its own folder.
            if (i > 0) {
                m_run->clock.set(m_run->clock.now().addSecs(3600));
            }
            run(set);
            if (stats(set.text, "Status") != QLatin1String("Success")) {
                return false;
            }
        }
        return true;
    }

    /// Prunes the set's versions on the server as the set loader does; the number of lines left.
    qint16 prune(engine::RunSet &set, qint16 keep)
    {
        // Pruning reaches the server through a callback in the shared VersionPruning instance. It
        // is installed for this call and cleared below, so it doesn't stay set for later tests.
        engine::installFtpPruning();
        QStringList versions = modGeneral::CutSection(set.text, QStringLiteral("VERSIONS")).split(kCrLf);
        // Two entries of the split are not version lines: five recorded runs make seven entries,
        // and present starts at 5. SyncVersions lowers present and rewrites set.text as it drops
        // versions, which is why the callers look at both afterwards.
        qint16 present = static_cast<qint16>(versions.size() - 2);
        engine::VersionPruning::instance().SyncVersions(set.project, versions, keep, present, set.text);
        engine::VersionPruning::instance().setFtpPrune({});
        return present;
    }

    // Started by init() without a fault. Tests that need a fault or another password put a new
    // server here before they call record().
    std::unique_ptr<testsupport::FtpTestServer> m_server;
};

void tst_FtpDelivery::init()
{
    m_run = std::make_unique<RunHome>();
    // Without anonymous access, a login has to use the server's own user and password, which
    // record() copies into the destination.
    m_server = std::make_unique<testsupport::FtpTestServer>(testsupport::FtpTestServer::Anonymous::None);
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
}

void tst_FtpDelivery::cleanup()
{
    m_server.reset();
    m_run.reset();
}

// The rows cover the three compression modes, two of them with encryption, since each gives the
// remote files other names and needs other steps to undo.
void tst_FtpDelivery::deliversToTheServer_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("protect");
    QTest::newRow("copies") << 0 << 0;
    QTest::newRow("archive per file encrypted") << 2 << 1;
    QTest::newRow("one archive encrypted") << 1 << 1;
}

// Undoes on the delivered files what the mode did to them and compares the result with the
// sources, then checks the version line that pruning later depends on.
void tst_FtpDelivery::deliversToTheServer()
{
    QFETCH(int, compression);
    QFETCH(int, protect);
    engine::RunSet runSet = setWithFiles(record(compression, protect));
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));

    const QString folder = m_server->file(QStringLiteral("backup/")) + kStamp;
    const QString out = home(QStringLiteral("out"));
    if (compression == 1) {
        // The space in ZIPName "My Backup.zip" becomes an underscore in the delivered name, and
        // encryption adds ".bf".
        QCOMPARE(filesBelow(folder), QStringList{QStringLiteral("My_Backup.zip.bf")});
        const QString plain = home(QStringLiteral("plain.zip"));
        QVERIFY(modHEX::BlowfishDecryptFile(folder + QStringLiteral("/My_Backup.zip.bf"), plain, kPassword));
        QCOMPARE(unzipped(plain, out),
                 QStringList({mirrored() + QStringLiteral("a.txt"), mirrored() + QStringLiteral("sub/b.txt")}));
    } else {
        // Endings follow the order of the work, archive first and encryption second: with
        // compression 2 and protect 1, "a.txt" arrives as "a.txt.zip.bf". The loop below therefore
        // decrypts before it unpacks.
        const QString ending = QString(compression == 2 ? QStringLiteral(".zip") : QString())
                               + (protect ? QStringLiteral(".bf") : QString());
        QCOMPARE(filesBelow(folder),
                 QStringList({mirrored() + QStringLiteral("a.txt") + ending,
                              mirrored() + QStringLiteral("sub/b.txt") + ending}));
        for (const char *name : {"a.txt", "sub/b.txt"}) {
            QString delivered = folder + QLatin1Char('/') + mirrored() + QLatin1String(name) + ending;
            if (protect) {
                const QString plain = home(QStringLiteral("plain"));
                QVERIFY(modHEX::BlowfishDecryptFile(delivered, plain, kPassword));
                delivered = plain;
            }
            if (compression == 2) {
                // Without clearing the folder, the second file's listing would also hold the first
                // one and the comparison with a single name would fail.
                QDir(out).removeRecursively();
                QCOMPARE(unzipped(delivered, out), QStringList{mirrored() + QLatin1String(name)});
                delivered = out + QLatin1Char('/') + mirrored() + QLatin1String(name);
            }
            QCOMPARE(readAll(delivered), readAll(src(QStringLiteral("docs/") + QLatin1String(name))));
        }
    }

    // The version line names the server and the run's folder; the password is stored scrambled.
    QCOMPARE(modGeneral::GetValue(runSet.text, QStringLiteral("LastFolder")), kStamp);
    const QStringList versions = versionLines(runSet.text);
    QCOMPARE(versions.size(), 1);
    // The fields are "FTP", user, scrambled password, host, port and remote folder, in that order.
    // pruneLeavesForeignFolders() builds its line the same way, so a changed order has to be
    // carried over there.
    const QStringList fields = modGeneral::VersionLineFields(versions.first());
    QString password = fields.at(2);
    QCOMPARE(fields.mid(0, 2), QStringList({QStringLiteral("FTP"), m_server->user()}));
    QCOMPARE(modGeneral::UntoggleCharHighBit(password), m_server->password());
    QCOMPARE(fields.mid(3, 3),
             QStringList({m_server->host(), QString::number(m_server->port()), QStringLiteral("/backup/") + kStamp}));
}

void tst_FtpDelivery::replacesAnOlderCopyWhole()
{
    // Without time stamps each run replaces the same remote files; no temporary file stays.
    core::BackupSetRecord set = record(0, 0);
    // With the stamp off, the mirrored paths start directly below /backup, so the second run meets
    // the files of the first.
    set.UseTimeStamp = 0;
    engine::RunSet runSet = setWithFiles(set);
    run(runSet);
    writeFile(src(QStringLiteral("docs/a.txt")), "alpha, second");
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    const QString folder = m_server->file(QStringLiteral("backup"));
    // The exact list also catches a leftover temporary file or a second copy beside the first,
    // which a look at a.txt alone would miss.
    QCOMPARE(filesBelow(folder),
             QStringList({mirrored() + QStringLiteral("a.txt"), mirrored() + QStringLiteral("sub/b.txt")}));
    QCOMPARE(readAll(folder + QLatin1Char('/') + mirrored() + QStringLiteral("a.txt")), QByteArray("alpha, second"));
}

// What counts is the length of the name plus its ending against 255 bytes: 251 + 4 for ".zip" is
// 255 and fits, 255 + 4 is 259 and doesn't; 252 + 3 for ".bf" fits, 252 + 7 for ".zip.bf" doesn't.
void tst_FtpDelivery::longNamesDeliverTheRest_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("protect");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("fits");
    // The server's file system takes names of up to 255 bytes, as every usual one does.
    QTest::newRow("copy, 243 bytes") << 0 << 0 << 243 << "" << true;
    // The name alone fills the limit, so this row also requires that the temporary name used
    // during the upload isn't the full name with a suffix added.
    QTest::newRow("copy, 255 bytes") << 0 << 0 << 255 << "" << true;
    QTest::newRow("archive per file, 251 bytes") << 2 << 0 << 251 << ".zip" << true;
    QTest::newRow("archive per file, 255 bytes") << 2 << 0 << 255 << ".zip" << false;
    QTest::newRow("encrypted copy, 252 bytes") << 0 << 1 << 252 << ".bf" << true;
    QTest::newRow("encrypted archive per file, 252 bytes") << 2 << 1 << 252 << ".zip.bf" << false;
}

void tst_FtpDelivery::longNamesDeliverTheRest()
{
    // A file whose name the server cannot take is named with the server's reason; every other
    // file still arrives, and no temporary file stays on the server.
    QFETCH(int, compression);
    QFETCH(int, protect);
    QFETCH(int, length);
    QFETCH(QString, ending);
    QFETCH(bool, fits);
    // Four characters of the length go to ".txt". The name is plain ASCII, so characters and bytes
    // agree, which the next check confirms.
    const QString longName = QString(length - 4, QLatin1Char('l')) + QStringLiteral(".txt");
    QCOMPARE(longName.toUtf8().size(), length);
    // Listed before and after the long one.
    writeFile(src(QStringLiteral("docs/a.txt")), "alpha");
    writeFile(src(QStringLiteral("docs/") + longName), "long");
    writeFile(src(QStringLiteral("docs/z.txt")), "zulu");
    engine::RunSet runSet = makeSet(record(compression, protect), {src(QStringLiteral("docs"))});
    run(runSet);

    const QString status = stats(runSet.text, "Status");
    QStringList expected = {mirrored() + QStringLiteral("a.txt") + ending,
                            mirrored() + QStringLiteral("z.txt") + ending};
    if (fits) {
        QCOMPARE(status, QStringLiteral("Success"));
        expected << mirrored() + longName + ending;
    } else {
        // The message counts the lost files and names the local source path, not the remote name,
        // with the server's reason in brackets.
        QVERIFY2(status.startsWith(QStringLiteral("FAILURE (Destination1 FTP = FAILURE, ") + m_server->host()
                                   + QStringLiteral(": 1 file(s) not delivered: ") + src(QStringLiteral("docs/"))
                                   + longName + QStringLiteral(" ("))
                     && status.contains(QLatin1String("File name too long")),
                 qPrintable(status.right(200)));
        // Two files did arrive, yet the incomplete run gets no version line.
        QCOMPARE(versionLines(runSet.text), QStringList());
    }
    expected.sort();
    QStringList got = filesBelow(m_server->file(QStringLiteral("backup/")) + kStamp);
    got.sort();
    QCOMPARE(got, expected);
    // Counts files in the server's whole home, so a temporary file outside the run's folder would
    // show as well.
    QCOMPARE(filesBelow(m_server->home()).size(), expected.size());
}

// The two "stor" rows raise the same fault and look for different parts of one message: the remote
// path that was refused, and the server's reply text.
void tst_FtpDelivery::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("cause");
    QTest::newRow("wrong password") << "password"
                                    << "Could not connect to 127.0.0.1";
    QTest::newRow("refused port") << "port"
                                  << "Could not connect to 127.0.0.1";
    QTest::newRow("folder cannot be made") << "folder"
                                           << "cannot make the folder /locked/backup";
    QTest::newRow("upload refused") << "stor"
                                    << "cannot upload /backup/" + kStamp + "/My_Backup.zip.bf: ";
    // The server's own reason, not only the number's stock text.
    QTest::newRow("upload refused: the server's words") << "stor"
                                                        << "The server replied: 553 Could not create file.";
}

// Each fault has to end in a FAILURE that names the host and the cause, and must leave the last
// run time, the last folder and the versions untouched.
void tst_FtpDelivery::failures()
{
    QFETCH(QString, fault);
    QFETCH(QString, cause);
    // The new server has its own port, so it must be in place before record() copies the address
    // below.
    if (fault == QLatin1String("stor")) {
        m_server = std::make_unique<testsupport::FtpTestServer>(testsupport::FtpTestServer::Anonymous::None);
        m_server->setFault(QStringLiteral("refuse-upload"));
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    }
    core::BackupSetRecord set = record(1, 1);
    if (fault == QLatin1String("password")) {
        set.Dest[1].FTPPass = QStringLiteral("wrong");
    } else if (fault == QLatin1String("port")) {
        // Listening for a moment makes the system pick a free port. Once the probe is closed
        // nobody listens there, and the connection is refused at once instead of timing out.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        set.Dest[1].FTPPort = QString::number(probe.serverPort());
        probe.close();
    } else if (fault == QLatin1String("folder")) {
        // A file where a folder level must go: the server can neither make nor enter it.
        writeFile(m_server->file(QStringLiteral("locked")));
        set.Dest[1].FTPFolder = QStringLiteral("/locked/backup");
    }
    engine::RunSet runSet = setWithFiles(set);
    run(runSet);

    const QString status = stats(runSet.text, "Status");
    QVERIFY2(status.startsWith(QLatin1String("FAILURE")), qPrintable(status));
    QVERIFY2(status.contains(m_server->host()) && status.contains(cause), qPrintable(status));
    // Nothing advanced.
    QCOMPARE(stats(runSet.text, "LastRunTime"), QString());
    QCOMPARE(modGeneral::GetValue(runSet.text, QStringLiteral("LastFolder")), QString());
    QCOMPARE(versionLines(runSet.text), QStringList());
    QVERIFY(
        !QFileInfo::exists(m_server->file(QStringLiteral("backup/")) + kStamp + QStringLiteral("/My_Backup.zip.bf")));
}

// A server that accepts but says nothing must cost a limited number of attempts: four connections,
// the first and three retries.
void tst_FtpDelivery::stalledServerEndsAfterBoundedAttempts()
{
    // A peer that accepts and never greets.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // The sockets stay children of the listening server, which deletes them with itself; the list
    // only counts the attempts.
    QList<QTcpSocket *> accepted;
    connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (silent.hasPendingConnections()) {
            accepted << silent.nextPendingConnection();
        }
    });
    core::BackupSetRecord set = record(1, 0);
    set.Dest[1].FTPPort = QString::number(silent.serverPort());
    engine::RunSet runSet = setWithFiles(set);
    // Nothing else moves the mock clock here, so without the pump the time-out would never be
    // reached. It is created after the set is built and lives until the run has ended.
    ClockPump pump(m_run->clock);
    // The window's count-down follows each attempt on the program's clock.
    QList<int> ticks;
    engine::FtpStepHooks hooks;
    hooks.connectTick = [&ticks](int seconds) {
        ticks << seconds;
    };
    run(runSet, hooks);
    QCOMPARE(accepted.size(), 4);
    // The reported seconds rise within an attempt and fall back when the next one begins, so each
    // drop marks a new attempt: 1, 2, 3, 1, 2 holds one drop, and four attempts give three.
    int restarts = 0;
    for (qsizetype i = 1; i < ticks.size(); ++i) {
        restarts += ticks.at(i) < ticks.at(i - 1) ? 1 : 0;
    }
    QCOMPARE(restarts, 3);
    // Each attempt ends on the connect limit, well before the general time-out.
    QVERIFY(!ticks.isEmpty() && std::ranges::max(ticks) < 45);
    const QString status = stats(runSet.text, "Status");
    QVERIFY2(status.startsWith(QLatin1String("FAILURE"))
                 && status.contains(QLatin1String("Could not connect to 127.0.0.1")),
             qPrintable(status));
    QCOMPARE(versionLines(runSet.text), QStringList());
}

// Checks that the connect limit covers the whole greeting. A limit that started anew with each
// received line would never end this connection.
void tst_FtpDelivery::endlessGreetingEndsAfterBoundedAttempts()
{
    // A peer that greets with a continuation line twice a second and never finishes: each
    // attempt ends 30 seconds after it began, though the peer never falls silent.
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> accepted;
    connect(&peer, &QTcpServer::newConnection, &peer, [&] {
        while (peer.hasPendingConnections()) {
            accepted << peer.nextPendingConnection();
        }
    });
    QTimer talk;
    talk.setInterval(10);
    // Each line sent moves the clock by 500 ms, so a 30-second attempt takes about 60 lines and
    // four take about 240. The stop at 2000 steps lies far above that.
    int steps = 0;
    connect(&talk, &QTimer::timeout, &talk, [&] {
        if (++steps > 2000) {
            talk.stop(); // only a client that never gives up gets here: it fails instead of hanging
        } else if (!accepted.isEmpty() && accepted.last()->state() == QAbstractSocket::ConnectedState) {
            // In FTP a hyphen after the code announces more lines; the reply ends only with a line
            // that has a space there. The clock moves together with the line, so the client sees
            // neither silence nor an end.
            accepted.last()->write("220-Welcome, and welcome again\r\n");
            m_run->clock.advanceMs(500);
        }
    });
    talk.start();
    core::BackupSetRecord set = record(1, 0);
    set.Dest[1].FTPPort = QString::number(peer.serverPort());
    engine::RunSet runSet = setWithFiles(set);
    const qint64 start = m_run->clock.monotonicMs();
    run(runSet);
    talk.stop();
    QCOMPARE(accepted.size(), 4);
    const qint64 elapsed = m_run->clock.monotonicMs() - start;
    // Four attempts of 30 seconds make at least 120000 ms. The upper bound of 144000 ms allows 6
    // seconds more per attempt, which is too little for a fifth one.
    QVERIFY2(elapsed >= 4 * 30000 && elapsed < 4 * 36000, qPrintable(QString::number(elapsed)));
    const QString status = stats(runSet.text, "Status");
    QVERIFY2(status.startsWith(QLatin1String("FAILURE"))
                 && status.contains(QLatin1String("Could not connect to 127.0.0.1"))
                 && status.contains(QLatin1String("did not complete within 30 seconds")),
             qPrintable(status));
    QCOMPARE(versionLines(runSet.text), QStringList());
}

// Here the connection and the login succeed, so the failure comes from the step's first command
// afterwards and not from the connect attempts.
void tst_FtpDelivery::droppedConnectionFailsTheStep()
{
    // A peer that logs in and hangs up at the first command after.
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    connect(&peer, &QTcpServer::newConnection, &peer, [&peer] {
        QTcpSocket *socket = peer.nextPendingConnection();
        socket->write("220 ready\r\n");
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            // One readyRead can bring several commands or only part of one, so whole lines are
            // taken until none is left and an unfinished line waits for the next signal.
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine();
                if (line.startsWith("USER")) {
                    socket->write("331 password\r\n");
                } else if (line.startsWith("PASS")) {
                    socket->write("230 in\r\n");
                } else {
                    socket->disconnectFromHost();
                }
            }
        });
    });
    core::BackupSetRecord set = record(1, 0);
    set.Dest[1].FTPPort = QString::number(peer.serverPort());
    engine::RunSet runSet = setWithFiles(set);
    ClockPump pump(m_run->clock);
    run(runSet);
    const QString status = stats(runSet.text, "Status");
    // The host followed by a colon is how the step begins an error met after connecting; a failed
    // connection reads "Could not connect to" instead.
    QVERIFY2(status.startsWith(QLatin1String("FAILURE")) && status.contains(QLatin1String("127.0.0.1: ")),
             qPrintable(status));
    QCOMPARE(stats(runSet.text, "LastRunTime"), QString());
    QCOMPARE(versionLines(runSet.text), QStringList());
}

// Uploads go to a temporary name and are renamed when complete, so the rows break the stored size,
// the transfer and the rename in turn.
void tst_FtpDelivery::faultyServersFailTheStep_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("cause");
    // "alpha" has 5 bytes and stays whole under a limit of 1000, so only sub/b.txt is cut, to 1000
    // of 300000 bytes. The 226 reply claims success, so the loss shows only when the size on the
    // server is compared with the local one.
    QTest::newRow("keeps 1000 bytes of each file and answers 226")
        << "short-upload"
        << "sub/b.txt: The server holds 1000 of 300000 bytes of korvane-";
    QTest::newRow("hangs up in the middle of each upload") << "drop-upload"
                                                           << "cannot upload ";
    QTest::newRow("refuses every rename") << "refuse-rename"
                                          << "cannot rename ";
}

void tst_FtpDelivery::faultyServersFailTheStep()
{
    // Each server confirms what it did not do; none of it may count as delivered, and no partial
    // file may stay behind.
    QFETCH(QString, fault);
    QFETCH(QString, cause);
    // The fault is set before start(), and the server is replaced before record() reads its port.
    m_server = std::make_unique<testsupport::FtpTestServer>(testsupport::FtpTestServer::Anonymous::None);
    m_server->setFault(fault);
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    engine::RunSet runSet = setWithFiles(record(0, 0));
    ClockPump pump(m_run->clock);
    run(runSet);
    const QString status = stats(runSet.text, "Status");
    QVERIFY2(status.startsWith(QLatin1String("FAILURE")) && status.contains(cause), qPrintable(status));
    QCOMPARE(stats(runSet.text, "LastRunTime"), QString());
    QCOMPARE(modGeneral::GetValue(runSet.text, QStringLiteral("LastFolder")), QString());
    QCOMPARE(versionLines(runSet.text), QStringList());
    // (Nothing was there before: no new copy is the only one, so none stays.)
    const QStringList left = filesBelow(m_server->home());
    // Only temporary files are looked for, because a file that the fault didn't touch, such as
    // a.txt in the first row, may have arrived properly.
    QVERIFY2(std::ranges::none_of(left,
                                  [](const QString &file) {
                                      return file.endsWith(QLatin1String(".part"));
                                  }),
             qPrintable(left.join(QLatin1Char(' '))));
}

void tst_FtpDelivery::refusedRenameKeepsTheOnlyWholeCopy()
{
    // A server that deletes but never renames: the older copy goes before the rename is tried
    // again, so the new copy, refused its name, is the only one and stays where the log says.
    m_server = std::make_unique<testsupport::FtpTestServer>(testsupport::FtpTestServer::Anonymous::None);
    m_server->setFault(QStringLiteral("refuse-rename"));
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    core::BackupSetRecord set = record(0, 0);
    set.UseTimeStamp = 0;
    engine::RunSet runSet = setWithFiles(set);
    // Only a.txt gets an older copy; sub/b.txt has none, so one run shows both outcomes of a
    // refused rename. With the stamp off, this is the very path the run will write to.
    const QString older = m_server->file(QStringLiteral("backup/")) + mirrored() + QStringLiteral("a.txt");
    writeFile(older, "older");
    run(runSet);

    const QString status = stats(runSet.text, "Status");
    QVERIFY2(status.contains(QStringLiteral("2 file(s) not delivered: ") + src(QStringLiteral("docs/a.txt"))
                             + QStringLiteral(" (cannot rename it to its name: 550 Renaming is not allowed here.)")),
             qPrintable(status));
    QVERIFY(!QFileInfo::exists(older));
    const QStringList kept = log().filter(QStringLiteral("The new copy of "));
    QCOMPARE(kept.size(), 1);
    // Takes the remote path from the log line, after the fixed words. It starts with a slash,
    // which mid(1) removes because m_server->file() expects a path relative to the server's home.
    const QString part = kept.first().section(QStringLiteral(" is kept on the server as "), 1);
    QVERIFY2(part.endsWith(QLatin1String(".part")), qPrintable(kept.first()));
    QCOMPARE(readAll(m_server->file(part.mid(1))), QByteArray("alpha"));
    // The file that had no older copy leaves nothing behind.
    QCOMPARE(filesBelow(m_server->home()), QStringList{part.mid(1)});
}

void tst_FtpDelivery::passwordsLogInAsTyped_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("signs a scrambled form could hold") << QStringLiteral("$-_+=");
    QTest::newRow("non-Latin letters") << QStringLiteral("пароль密码");
}

// The password goes through the scrambled form in the set file and must come back unchanged, both
// in the direct check and in a real login.
void tst_FtpDelivery::passwordsLogInAsTyped()
{
    QFETCH(QString, password);
    m_server = std::make_unique<testsupport::FtpTestServer>(testsupport::FtpTestServer::Anonymous::None);
    // Set before start() and before record(), which copies the password from the server into the
    // destination.
    m_server->setPassword(password);
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    // The set file holds it scrambled; the set's loading turns it back once, as here.
    engine::RunSet runSet = setWithFiles(record(1, 0));
    QString stored = modGeneral::GetValue(runSet.text, QStringLiteral("FTPPass"));
    QCOMPARE(modGeneral::UntoggleCharHighBit(stored), password);
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    QVERIFY(QFileInfo::exists(m_server->file(QStringLiteral("backup/")) + kStamp + QStringLiteral("/My_Backup.zip")));
}

// The expected parts are the folders only: the drive and the file name are left out, and both
// kinds of slash separate.
void tst_FtpDelivery::climbingPathsRefused_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("windows path") << "C:\\Data\\Sub\\a.txt" << true << QStringList({"Data", "Sub"});
    QTest::newRow("unix path") << "/home/u/a.txt" << true << QStringList({"home", "u"});
    // A file in the root is accepted with no parts, so an empty list alone doesn't mean refusal;
    // the return value decides.
    QTest::newRow("root file") << "/a.txt" << true << QStringList();
    QTest::newRow("climbing") << "/home/../../etc/a.txt" << false << QStringList();
    QTest::newRow("dot") << "C:\\Data\\.\\a.txt" << false << QStringList();
}

// Paths with "." or ".." levels are refused, not cleaned up, and leave the list of parts empty.
void tst_FtpDelivery::climbingPathsRefused()
{
    QFETCH(QString, source);
    QFETCH(bool, accepted);
    QFETCH(QStringList, parts);
    QStringList got;
    QCOMPARE(engine::remoteFolderParts(source, got), accepted);
    QCOMPARE(got, parts);
}

void tst_FtpDelivery::pruneKeepsThreeAfterFiveRuns_data()
{
    QTest::addColumn<int>("compression");
    QTest::newRow("one archive") << 1;
    QTest::newRow("copies in mirrored folders") << 0;
}

// Five runs an hour apart make folders from 09.05 to 13.05. Keeping three removes 09.05 and 10.05,
// both on the server and in the version lines. In the row with copies, the removed folders hold
// nested levels that have to go too.
void tst_FtpDelivery::pruneKeepsThreeAfterFiveRuns()
{
    QFETCH(int, compression);
    engine::RunSet runSet = setWithFiles(record(compression, 1));
    QVERIFY(runTimes(runSet, 5));
    QCOMPARE(QDir(m_server->file(QStringLiteral("backup"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 5);

    QCOMPARE(prune(runSet, 3), qint16(3));
    QCOMPARE(versionLines(runSet.text).size(), 3);
    QStringList left = QDir(m_server->file(QStringLiteral("backup"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    left.sort();
    QCOMPARE(left,
             QStringList({QStringLiteral("December 14, 2026 (11.05) Daily"),
                          QStringLiteral("December 14, 2026 (12.05) Daily"),
                          QStringLiteral("December 14, 2026 (13.05) Daily")}));
}

// The first row is the one folder that may be deleted; each of the others differs from it in one
// respect, so a row that fails points to the check concerned.
void tst_FtpDelivery::pruneLeavesForeignFolders_data()
{
    QTest::addColumn<QString>("destinationHost");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("deleted");
    struct Case
    {
        const char *row;
        const char *destinationHost;
        const char *folder;
        bool deleted;
    };
    const Case cases[] = {
        {"a run folder of the set", "127.0.0.1", "/backup/December 14, 2026 (08.05) Daily", true},
        {"not named for the set", "127.0.0.1", "/backup/keep", false},
        {"another set's stamp", "127.0.0.1", "/backup/December 14, 2026 (08.05) Weekly", false},
        {"deeper below the destination", "127.0.0.1", "/backup/sub/December 14, 2026 (08.05) Daily", false},
        {"outside the destination", "127.0.0.1", "/elsewhere/December 14, 2026 (08.05) Daily", false},
        {"climbing back in", "127.0.0.1", "/backup/../backup/December 14, 2026 (08.05) Daily", false},
        // The destination names the server otherwise: the line's host is not one of the set's.
        {"on another host", "localhost", "/backup/December 14, 2026 (08.05) Daily", false},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.row) << QString::fromUtf8(c.destinationHost) << QString::fromUtf8(c.folder) << c.deleted;
    }
}

void tst_FtpDelivery::pruneLeavesForeignFolders()
{
    // The line's user logs in, so only the checks on the folder keep it: a folder that is not a
    // run folder of this set at that server keeps its line and its files.
    QFETCH(QString, destinationHost);
    QFETCH(QString, folder);
    QFETCH(bool, deleted);
    core::BackupSetRecord set = record(1, 0);
    set.Dest[1].FTPHost = destinationHost;
    // The folder is created where the path really leads: "/backup/../backup/X" becomes "backup/X".
    // It therefore exists in the climbing row too, and its survival shows a refusal rather than a
    // missing folder.
    const QString onDisk = m_server->file(QDir::cleanPath(folder).mid(1));
    writeFile(onDisk + QStringLiteral("/My_Backup.zip"));
    QString password = m_server->password();
    // Scrambles the string in place, because a version line holds the password in that form.
    modGeneral::ToggleCharHighBit(password);
    QCOMPARE(engine::pruneFtpVersion(set,
                                     {QStringLiteral("FTP"),
                                      m_server->user(),
                                      password,
                                      m_server->host(),
                                      QString::number(m_server->port()),
                                      folder}),
             deleted);
    QCOMPARE(QFileInfo::exists(onDisk), !deleted);
    // Deleting a run folder must leave the folder above it in place.
    QVERIFY(QFileInfo::exists(QFileInfo(onDisk).path()));
}

void tst_FtpDelivery::pruneKeepsTheNewestAtEachDestination()
{
    // Two FTP destinations take the runs in turn and one version is kept: after A, B, A the
    // oldest of A goes, and B keeps its only version although it is older than A's newest.
    core::BackupSetRecord set = record(1, 0);
    set.DestCount = 2;
    set.KeepVersions = 1;
    // Copied before the folders are set, so both destinations share one server and login and
    // differ only in the folder.
    set.Dest[2] = set.Dest[1];
    set.Dest[1].FTPFolder = QStringLiteral("/a");
    set.Dest[2].FTPFolder = QStringLiteral("/b");
    engine::RunSet runSet = setWithFiles(set);
    QVERIFY(runTimes(runSet, 3));
    // Runs went to A at 09.05, B at 10.05 and A at 11.05, so B is next in turn.
    QCOMPARE(runSet.project.CurrentDestination, qint16(2));

    // One version is kept per destination, so two of the three lines stay although keep is 1.
    QCOMPARE(prune(runSet, 1), qint16(2));
    QCOMPARE(versionLines(runSet.text).size(), 2);
    QCOMPARE(QDir(m_server->file(QStringLiteral("a"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("December 14, 2026 (11.05) Daily")});
    QCOMPARE(QDir(m_server->file(QStringLiteral("b"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("December 14, 2026 (10.05) Daily")});
}

void tst_FtpDelivery::cancelDuringUploadIsRecordedAsCancelled()
{
    // The remote folder is made in this session (the server first refuses to enter it, "550"),
    // then the user cancels while the archive goes up.
    const QByteArray noise = randomBytes(2 * 1024 * 1024);
    writeFile(src(QStringLiteral("big.bin")), noise);
    core::BackupSetRecord set = record(1, 0);
    set.DestCount = 2;
    // With this rotation one run serves both destinations, so the status can show the folder's
    // success beside the cancelled upload.
    set.RotationType = 2;
    // The FTP settings move to the second place before the first is reset and turned into a local
    // folder.
    set.Dest[2] = set.Dest[1];
    set.Dest[1] = core::DestinationRecord{};
    set.Dest[1].Type = 1;
    set.Dest[1].LocalFolder = home(QStringLiteral("dest1"));
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("big.bin"))});
    engine::FtpStepHooks hooks;
    // The first progress report means that bytes are already going up, so the request can't come
    // before the transfer.
    hooks.progress = [](qint64, qint64) {
        core::shared().CancelRequested = true;
    };
    run(runSet, std::move(hooks));

    QCOMPARE(stats(runSet.text, "Status"),
             QStringLiteral("FAILURE (Destination1 LAN = Success) (Destination2 FTP = CANCELLED)"));
    QVERIFY(QFileInfo(m_server->file(QStringLiteral("backup/")) + kStamp).isDir());
    // Only the folder destination's version is recorded.
    QCOMPARE(versionLines(runSet.text).size(), 1);
}

void tst_FtpDelivery::progressKnowsEachUploadsSize_data()
{
    QTest::addColumn<int>("compression");
    QTest::newRow("plain copies") << 0;
    QTest::newRow("one archive") << 1;
    QTest::newRow("an archive per file") << 2;
}

// Collects the progress reports of a whole run, since each mode hands its uploads over in a
// different shape and each has to supply the total.
void tst_FtpDelivery::progressKnowsEachUploadsSize()
{
    // The run window shows a share of a total; a size of 0 would leave it a bare byte count.
    QFETCH(int, compression);
    engine::RunSet runSet = setWithFiles(record(compression, 0));
    QList<QPair<qint64, qint64>> reports;
    engine::FtpStepHooks hooks;
    hooks.progress = [&reports](qint64 sent, qint64 size) {
        reports.append({sent, size});
    };
    run(runSet, std::move(hooks));
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    QVERIFY(!reports.isEmpty());
    for (const auto &[sent, size] : std::as_const(reports)) {
        // Also holds sent at or below size, so the share shown can't pass 100 percent.
        QVERIFY2(size > 0 && sent <= size, qPrintable(QStringLiteral("%1 of %2").arg(sent).arg(size)));
    }
}

// Removes the run's file list between packing and delivery; the step must then fail with the
// system's reason and upload nothing.
void tst_FtpDelivery::runListUnreadableWhenTheStepStarts()
{
    engine::RunSet runSet = setWithFiles(record(0, 0));
    const QString list = home(QStringLiteral("data/Daily.lst"));
    run(runSet, {}, [&list](const QString &text) {
        // This status text marks the change from packing to delivery. The list has been written by
        // then and not yet read by the step, so the comparison depends on the exact wording.
        if (text == QLatin1String("[Moving files to the backup location]")) {
            QFile::remove(list);
        }
    });
    const QString status = stats(runSet.text, "Status");
    QVERIFY2(status.startsWith(QStringLiteral("FAILURE (Destination1 FTP = FAILURE, ") + m_server->host()
                               + QStringLiteral(": the file list could not be read: No such file or directory (")),
             qPrintable(status));
    QVERIFY(filesBelow(m_server->file(QStringLiteral("backup"))).isEmpty());
}

QTEST_MAIN(tst_FtpDelivery)
#include "tst_ftpdelivery.moc"
