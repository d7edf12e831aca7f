// FTP version pruning against servers that misbehave: hostile names in listings, folders without
// end, listings that fail, active mode refused. A scripted server plays each one.
#include <memory>

#include <QElapsedTimer>
#include <QTest>

#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/testsupport/TestHome.h"
#include "engine/FtpPruning.h"
#include "ftp/tests/ScriptedFtpFolders.h"

namespace
{

const QString kBackup = QStringLiteral("/backup");
const QString kVersion = QStringLiteral("/backup/December 14, 2026 (08.05) Daily");

} // namespace

class tst_FtpPruning : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hostileNamesAreNeverSent_data();
    void hostileNamesAreNeverSent();
    void endlessFoldersEndTheWalk_data();
    void endlessFoldersEndTheWalk();
    void usesTheDestinationsPassiveMode_data();
    void usesTheDestinationsPassiveMode();
    void goneOnlyWhenTheParentSaysSo_data();
    void goneOnlyWhenTheParentSaysSo();

private:
    /// The set whose destination is the scripted server's "/backup", passive as asked.
    void useSet(bool passive = true)
    {
        core::BackupSetRecord set;
        set.ItemName = QStringLiteral("Daily");
        set.DestCount = 1;
        set.RotationType = 1;
        set.CurrentDestination = 1;
        core::DestinationRecord &dest = set.Dest[1];
        dest.Type = 2;
        dest.FTPHost = QStringLiteral("127.0.0.1");
        dest.FTPPort = QString::number(m_server->port());
        dest.FTPUser = QStringLiteral("u");
        dest.FTPFolder = kBackup;
        dest.FTPPassive = passive ? 1 : 0;
        m_set = set;
    }

    bool prune() const
    {
        QString password = QStringLiteral("pw");
        modGeneral::ToggleCharHighBit(password);
        return engine::pruneFtpVersion(m_set,
                                       {QStringLiteral("FTP"),
                                        QStringLiteral("u"),
                                        password,
                                        QStringLiteral("127.0.0.1"),
                                        QString::number(m_server->port()),
                                        kVersion});
    }

    QString log() const { return QString::fromUtf8(m_home->read(QStringLiteral("status.log"))); }

    /// Every command line the server received, as text.
    QString commands() const
    {
        QStringList lines;
        for (const QByteArray &line : m_server->server.commands) {
            lines << QString::fromUtf8(line);
        }
        return lines.join(QLatin1Char('\n'));
    }

    core::BackupSetRecord m_set;
    std::unique_ptr<testsupport::TestHome> m_home;
    std::unique_ptr<ScriptedFtpFolders> m_server;
};

void tst_FtpPruning::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    core::shared().LogEnabled = true;
    m_server = std::make_unique<ScriptedFtpFolders>();
    useSet();
}

void tst_FtpPruning::cleanup()
{
    m_server.reset();
    m_home.reset();
}

void tst_FtpPruning::hostileNamesAreNeverSent_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("gone");
    struct Case
    {
        const char *row;
        QByteArray entry;
        const char *name;
        bool gone;
    };
    const Case cases[] = {
        {"file climbing out", ScriptedFtpFolders::fileLine("../../etc/passwd"), "../../etc/passwd", false},
        {"folder climbing out", ScriptedFtpFolders::folderLine("../../home"), "../../home", false},
        {"parent folder", ScriptedFtpFolders::folderLine(".."), "..", true},
        {"the folder itself", ScriptedFtpFolders::folderLine("."), ".", true},
        {"a deeper path", ScriptedFtpFolders::fileLine("a/b"), "a/b", false},
        {"a Windows path", ScriptedFtpFolders::folderLine("a\\..\\..\\b"), "a\\..\\..\\b", false},
        {"a NUL", ScriptedFtpFolders::fileLine(QByteArray("a\0b", 3)), "a", false},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.row) << c.entry << QString::fromUtf8(c.name) << c.gone;
    }
}

void tst_FtpPruning::hostileNamesAreNeverSent()
{
    // The version folder lists the hostile entry beside a plain file; anything below a listed
    // folder would be listed as a plain file too.
    QFETCH(QByteArray, entry);
    QFETCH(QString, name);
    QFETCH(bool, gone);
    m_server->listing = [&entry](const QString &folder) -> QByteArray {
        return folder == kVersion ? ScriptedFtpFolders::fileLine("ok.txt") + entry
                                  : ScriptedFtpFolders::fileLine("inner.txt");
    };
    QCOMPARE(prune(), gone);

    // The plain file goes either way; no command ever names the hostile entry, and the version
    // folder stays (and its line with it) unless it was only "." or "..".
    QCOMPARE(m_server->deleted.value(0), kVersion + QStringLiteral("/ok.txt"));
    QCOMPARE(m_server->deleted.size(), 1);
    QVERIFY2(!commands().contains(kVersion + QLatin1Char('/') + name), qPrintable(commands()));
    QCOMPARE(m_server->removed, gone ? QStringList{kVersion} : QStringList());
    if (!gone) {
        QVERIFY2(log().contains(QStringLiteral("a name that cannot be used")), qPrintable(log()));
    }
}

void tst_FtpPruning::endlessFoldersEndTheWalk_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("reason");
    // One folder "x" in every folder; and folders so wide that their entries run out first.
    QTest::newRow("deep") << 1 << QStringLiteral("deeper than 100 levels");
    QTest::newRow("wide") << 20000 << QStringLiteral("more than 250000 entries");
}

void tst_FtpPruning::endlessFoldersEndTheWalk()
{
    QFETCH(int, width);
    QFETCH(QString, reason);
    QByteArray text;
    for (int i = 0; i < width; ++i) {
        text += ScriptedFtpFolders::folderLine("x" + QByteArray::number(i));
    }
    m_server->listing = [&text](const QString &) -> QByteArray {
        return text;
    };
    QVERIFY(!prune());
    QVERIFY(m_server->listings <= 101);
    QVERIFY(m_server->removed.isEmpty());
    QVERIFY(m_server->deleted.isEmpty());
    // One line says why; the control connection's lines of a hundred levels stay far from the
    // megabytes an endless walk wrote.
    QCOMPARE(log().count(reason), 1);
    QVERIFY(log().size() < 128 * 1024);
}

void tst_FtpPruning::usesTheDestinationsPassiveMode_data()
{
    QTest::addColumn<bool>("passive");
    QTest::newRow("passive destination") << true;
    QTest::newRow("active destination") << false;
}

void tst_FtpPruning::usesTheDestinationsPassiveMode()
{
    // The server takes passive mode only: a destination set to passive is pruned there, one set to
    // active mode asks for active mode and gets no listing.
    QFETCH(bool, passive);
    useSet(passive);
    m_server->listing = [](const QString &folder) -> QByteArray {
        return folder == kVersion ? ScriptedFtpFolders::fileLine("a.zip") : QByteArray();
    };
    QCOMPARE(prune(), passive);
    QCOMPARE(m_server->portCommands > 0, !passive);
    QCOMPARE(m_server->removed, passive ? QStringList{kVersion} : QStringList());
}

void tst_FtpPruning::goneOnlyWhenTheParentSaysSo_data()
{
    QTest::addColumn<bool>("parentListed");
    QTest::addColumn<QByteArray>("parentEntries");
    QTest::addColumn<bool>("gone");
    QTest::newRow("parent lists another folder") << true << ScriptedFtpFolders::folderLine("other") << true;
    QTest::newRow("parent lists the version")
        << true << ScriptedFtpFolders::folderLine("December 14, 2026 (08.05) Daily") << false;
    QTest::newRow("parent cannot be listed") << false << QByteArray() << false;
}

void tst_FtpPruning::goneOnlyWhenTheParentSaysSo()
{
    // The version folder cannot be entered: only a listing of its parent without it says it is
    // gone; a listing that fails says nothing.
    QFETCH(bool, parentListed);
    QFETCH(QByteArray, parentEntries);
    QFETCH(bool, gone);
    m_server->exists = [](const QString &folder) {
        return folder != kVersion;
    };
    m_server->listRefused = [parentListed](const QString &) {
        return !parentListed;
    };
    m_server->listing = [&parentEntries](const QString &) -> QByteArray {
        return parentEntries;
    };
    QCOMPARE(prune(), gone);
    QVERIFY(m_server->removed.isEmpty());
}

QTEST_MAIN(tst_FtpPruning)
#include "tst_ftppruning.moc"
