#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/TestHome.h"

class TestStatusLog : public QObject
{
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
    void linesAreAppendedWhole();
    void unwritableLogDoesNotStopTheCaller();
    void stampOnTheSystemClock();
    void sessionLinesReachTheLog();
    void sessionKeepsLinesWhole();
    void sessionRemakesAMovedLog_data();
    void sessionRemakesAMovedLog();
    void killedRunKeepsItsEarlierLines();
};

namespace
{

// The test binary, started with this variable set, is a run that logs a line per copy and is then
// killed.
constexpr char kKilledWriterMode[] = "KORVANE_TEST_KILLED_WRITER";
constexpr int kCopies = 20;
constexpr qint64 kCopyMs = 30;

/// The child: a line for each copy, each copy taking kCopyMs on the injected clock; then it says
/// so and waits to be killed, letting no events through and ending no session.
int killedWriter()
{
    testsupport::MockClock clock(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 0)));
    core::shared().LogEnabled = true;
    const modGeneral::StatusLogSession session;
    for (int i = 0; i < kCopies; ++i) {
        modGeneral::LogEvent(QStringLiteral("Backing Up: /home/u/file%1 > /backup/file%1").arg(i));
        clock.advanceMs(kCopyMs);
    }
    std::fputs("delivered\n", stdout);
    std::fflush(stdout);
    // Killed here. Should the test die first, the end of its input ends this process as a crash
    // would: without the session's last batch.
    std::getchar();
    std::_Exit(3);
}

} // namespace

void TestStatusLog::rules_data()
{
    QTest::addColumn<bool>("logOn");
    QTest::addColumn<bool>("ftpOn");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // the line's text after the stamp; "<none>" when nothing is written

    struct Case
    {
        const char *name;
        bool logOn;
        bool ftpOn;
        QString text;
        QString expected;
    };
    const QString none = QStringLiteral("<none>");
    const Case cases[] = {
        {"log off writes nothing", false, true, QStringLiteral("Backup started"), none},
        {"plain line", true, false, QStringLiteral("Backup started"), QStringLiteral("Backup started")},
        {"FTP line needs its switch", true, false, QStringLiteral("FTP: Connected to host"), none},
        {"ftp in lower case too", true, false, QStringLiteral("ftp: connected"), none},
        {"FTP line with its switch", true, true, QStringLiteral("FTP: Connected to host"),
         QStringLiteral("FTP: Connected to host")},
        {"FTP: later in the text", true, false, QStringLiteral("Sent FTP: x"), QStringLiteral("Sent FTP: x")},
        {"A: is never logged", true, true, QStringLiteral("Copy to A:\\backup"), none},
        {"a: is never logged", true, true, QStringLiteral("Data: 12 files"), none},
        {"CR LF becomes a blank", true, false, QStringLiteral("one\r\ntwo"), QStringLiteral("one two")},
        {"NUL disappears", true, false, QStringLiteral("ab") + QChar(0) + QStringLiteral("c"), QStringLiteral("abc")},
        {"lone LF stays", true, false, QStringLiteral("one\ntwo"), QStringLiteral("one\ntwo")},
        {"empty text", true, false, QString(), QString()},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.logOn << c.ftpOn << c.text << c.expected;
    }
}

void TestStatusLog::rules()
{
    QFETCH(bool, logOn);
    QFETCH(bool, ftpOn);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    testsupport::TestHome home;
    testsupport::MockClock clock(QDateTime(QDate(2026, 3, 4), QTime(7, 8, 9)));
    core::shared().LogEnabled = logOn;
    core::shared().FtpLogEnabled = ftpOn;

    modGeneral::LogEvent(text);

    const QByteArray written = home.read(QStringLiteral("status.log"));
    if (expected == QLatin1String("<none>")) {
        QCOMPARE(written, QByteArray());
    } else {
        QCOMPARE(QString::fromUtf8(written),
                 QStringLiteral("04/03/2026 07:08:09 ") + expected + QStringLiteral("\r\n"));
    }
}

void TestStatusLog::linesAreAppendedWhole()
{
    testsupport::TestHome home;
    testsupport::MockClock clock(QDateTime(QDate(2026, 12, 14), QTime(23, 59, 58)));
    core::shared().LogEnabled = true;
    home.write(QStringLiteral("status.log"), "earlier line\r\n");

    modGeneral::LogEvent(QStringLiteral("first"));
    clock.advanceSecs(2);
    modGeneral::LogEvent(QStringLiteral("Ünïcode ✓"));

    QCOMPARE(QString::fromUtf8(home.read(QStringLiteral("status.log"))),
             QStringLiteral("earlier line\r\n14/12/2026 23:59:58 first\r\n15/12/2026 00:00:00 Ünïcode ✓\r\n"));
}

void TestStatusLog::unwritableLogDoesNotStopTheCaller()
{
    testsupport::TestHome home;
    core::shared().LogEnabled = true;
    // A folder in the log's place cannot be opened for appending.
    QVERIFY(QDir().mkpath(home.file(QStringLiteral("status.log"))));

    modGeneral::LogEvent(QStringLiteral("lost line"));

    QVERIFY(QFileInfo(home.file(QStringLiteral("status.log"))).isDir());
    // The next line after the folder is gone is written normally.
    QVERIFY(QDir(home.file(QStringLiteral("status.log"))).removeRecursively());
    modGeneral::LogEvent(QStringLiteral("next line"));
    QVERIFY(home.read(QStringLiteral("status.log")).endsWith(" next line\r\n"));
}

void TestStatusLog::stampOnTheSystemClock()
{
    // The system clock's stamp is the local time of the second, asked of the zone once a second.
    testsupport::TestHome home;
    core::shared().LogEnabled = true;
    const auto second = [] {
        const QDateTime now = QDateTime::currentDateTime();
        return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    };
    const QDateTime before = second();
    for (int i = 0; i < 3; ++i) {
        modGeneral::LogEvent(QStringLiteral("line"));
    }
    const QDateTime after = second();
    const QStringList lines = QString::fromUtf8(home.read(QStringLiteral("status.log"))).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 4);
    for (qsizetype i = 0; i < 3; ++i) {
        const QDateTime stamp = QDateTime::fromString(lines.at(i).left(19), QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        QVERIFY2(stamp >= before && stamp <= after, qPrintable(lines.at(i)));
        QCOMPARE(lines.at(i).mid(20), QStringLiteral("line"));
    }
}

void TestStatusLog::sessionLinesReachTheLog()
{
    testsupport::TestHome home;
    testsupport::MockClock clock(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 0)));
    core::shared().LogEnabled = true;
    const QString log = QStringLiteral("status.log");
    {
        const modGeneral::StatusLogSession session;
        modGeneral::LogEvent(QStringLiteral("one"));
        modGeneral::LogEvent(QStringLiteral("two"));
        // Before a result is recorded, every line so far is in the file, in order.
        modGeneral::StatusLogSession::flush();
        QCOMPARE(home.read(log), QByteArray("14/12/2026 09:05:00 one\r\n14/12/2026 09:05:00 two\r\n"));

        // A block goes out at once, behind the lines logged before it.
        modGeneral::LogEvent(QStringLiteral("three"));
        modGeneral::LogBlock({QStringLiteral("not restored: a"), QStringLiteral("not restored: b")});
        QVERIFY(home.read(log).endsWith("three\r\n14/12/2026 09:05:00 not restored: a\r\n"
                                        "14/12/2026 09:05:00 not restored: b\r\n"));

        // A line logged before a long wait reaches the file within a second all the same.
        modGeneral::LogEvent(QStringLiteral("waiting for the server"));
        QTRY_VERIFY(home.read(log).endsWith(" waiting for the server\r\n"));

        modGeneral::LogEvent(QStringLiteral("last"));
    }
    // The session's end appends what is left.
    QVERIFY(home.read(log).endsWith(" waiting for the server\r\n14/12/2026 09:05:00 last\r\n"));
}

void TestStatusLog::sessionKeepsLinesWhole()
{
    // Another writer appends to the log all the while (a second Korvane, a restore logging its
    // block): every line of both stays whole, and the session's lines keep their order.
    testsupport::TestHome home;
    testsupport::MockClock clock;
    core::shared().LogEnabled = true;
    const QString path = home.file(QStringLiteral("status.log"));
    std::atomic<bool> stop = false;
    std::thread other([&stop, path] {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            return;
        }
        for (int n = 0; !stop; ++n) {
            const QByteArray line = "other writer " + QByteArray::number(n) + "\r\n";
            file.write(line);
        }
    });
    constexpr int kLines = 3000;
    {
        const modGeneral::StatusLogSession session;
        for (int i = 0; i < kLines; ++i) {
            // Lines of many lengths, so that batches end anywhere.
            modGeneral::LogEvent(QStringLiteral("line %1 ").arg(i) + QString((i * 37) % 3000, QLatin1Char('x')));
        }
    }
    stop = true;
    other.join();

    const QRegularExpression own(QStringLiteral(R"(^14/12/2026 09:05:00 line (\d+) (x*)$)"));
    const QRegularExpression theirs(QStringLiteral(R"(^other writer \d+$)"));
    const QStringList lines = QString::fromUtf8(home.read(QStringLiteral("status.log"))).split(QStringLiteral("\r\n"));
    QVERIFY(lines.constLast().isEmpty());
    int next = 0;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (theirs.match(line).hasMatch()) {
            continue;
        }
        const QRegularExpressionMatch match = own.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line.left(80)));
        QCOMPARE(match.captured(1).toInt(), next);
        QCOMPARE(match.captured(2).size(), (next * 37) % 3000);
        ++next;
    }
    QCOMPARE(next, kLines);
}

void TestStatusLog::sessionRemakesAMovedLog_data()
{
    QTest::addColumn<bool>("moved"); // else deleted
    QTest::newRow("moved away") << true;
    QTest::newRow("deleted") << false;
}

void TestStatusLog::sessionRemakesAMovedLog()
{
    QFETCH(bool, moved);

    testsupport::TestHome home;
    testsupport::MockClock clock(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 0)));
    core::shared().LogEnabled = true;
    const QString log = home.file(QStringLiteral("status.log"));
    const QString old = home.file(QStringLiteral("status.old"));
    const modGeneral::StatusLogSession session;
    modGeneral::LogEvent(QStringLiteral("before"));
    modGeneral::StatusLogSession::flush();
    QVERIFY(moved ? QFile::rename(log, old) : QFile::remove(log));

    // A second later the next lines make the log again.
    clock.advanceSecs(1);
    modGeneral::LogEvent(QStringLiteral("after"));
    modGeneral::StatusLogSession::flush();
    QCOMPARE(home.read(QStringLiteral("status.log")), QByteArray("14/12/2026 09:05:01 after\r\n"));
    if (moved) {
        QCOMPARE(home.read(QStringLiteral("status.old")), QByteArray("14/12/2026 09:05:00 before\r\n"));
    }
    // It names the user's files: made readable by its owner only.
    QCOMPARE(QFile::permissions(log) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestStatusLog::killedRunKeepsItsEarlierLines()
{
    testsupport::TestHome home;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kKilledWriterMode), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted());
    QByteArray said;
    while (!said.contains('\n') && child.waitForReadyRead(30000)) {
        said += child.readAllStandardOutput();
    }
    QCOMPARE(said, QByteArray("delivered\n"));
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // Every line logged 100 ms or more before the process died is in the log, whole and in order.
    const QStringList lines = QString::fromUtf8(home.read(QStringLiteral("status.log"))).split(QStringLiteral("\r\n"));
    const int kept = kCopies - static_cast<int>(100 / kCopyMs) - 1;
    QVERIFY2(lines.size() > kept, qPrintable(lines.join(QLatin1Char('\n'))));
    for (int i = 0; i < lines.size() - 1; ++i) {
        QCOMPARE(lines.at(i).mid(20), QStringLiteral("Backing Up: /home/u/file%1 > /backup/file%1").arg(i));
    }
    QVERIFY(lines.constLast().isEmpty());
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kKilledWriterMode)) {
        return killedWriter();
    }
    TestStatusLog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_statuslog.moc"
