#include <QDir>
#include <QFile>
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
};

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
        QCOMPARE(QString::fromUtf8(written), QStringLiteral("04/03/2026 07:08:09 ") + expected + QStringLiteral("\r\n"));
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

QTEST_GUILESS_MAIN(TestStatusLog)
#include "tst_statuslog.moc"
