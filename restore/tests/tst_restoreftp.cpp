// Restores versions from a real FTP server (pyftpdlib on 127.0.0.1) through the FTP fetcher.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/testsupport/FtpTestServer.h"
#include "core/testsupport/TestHome.h"
#include "restore/FtpFetcher.h"
#include "restore/RestorePaths.h"
#include "restore/tests/RestoreFixture.h"

using namespace restoretest;
using restore::RestoreRun;

namespace
{

/// The real fetcher, counting the sessions the run opens.
struct CountingFetcher final : restore::RemoteFetcher
{
    restore::FtpFetcher real;
    int connects = 0;
    int downloads = 0;

    bool connect(const restore::FtpLogin &login) override
    {
        ++connects;
        return real.connect(login);
    }
    bool download(const QString &remotePath, const QString &localPath) override
    {
        ++downloads;
        return real.download(remotePath, localPath);
    }
    void disconnect() override { real.disconnect(); }
    QString lastError() const override { return real.lastError(); }
    void setCancelCheck(std::function<bool()> cancelled) override { real.setCancelCheck(std::move(cancelled)); }
};

/// Copies the folder's tree below the target.
bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file, target)) {
            return false;
        }
    }
    return true;
}

} // namespace

class tst_RestoreFtp : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void troubles_data();
    void troubles();

private:
    QString path(const QString &relative) const { return m_home->file(relative); }
    /// Backs the corpus up to a folder and serves that version from the FTP server's
    /// "backups/version" (the layout the run's FTP delivery writes below its remote folder);
    /// returns the job of the served version, choice file written, new root set.
    restore::RestoreJob serve(qint16 compression, bool encrypted, const QString &remoteFolder);

    std::unique_ptr<testsupport::TestHome> m_home;
    std::unique_ptr<testsupport::FtpTestServer> m_server;
    QStringList m_files;
    QHash<QString, QByteArray> m_bytes;
};

void tst_RestoreFtp::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    modGeneral::EnsureWorkingFolders();
    core::shared().LogEnabled = true;
    core::shared().FtpLogEnabled = true;
    m_server = std::make_unique<testsupport::FtpTestServer>(testsupport::FtpTestServer::Anonymous::None);
    if (!m_server->start()) {
        QSKIP(qPrintable(m_server->error()));
    }
    m_files.clear();
    m_bytes.clear();
    int n = 0;
    for (const SampleFile &f : kSampleFiles) {
        const QString file = path(QString::fromUtf8(f.name));
        m_files << file;
        m_bytes.insert(file, sampleBytes(n++, f.size));
        writeFile(file, m_bytes.value(file));
    }
}

void tst_RestoreFtp::cleanup()
{
    m_server.reset();
    m_home.reset();
    core::shared().CancelRequested = false;
}

restore::RestoreJob tst_RestoreFtp::serve(qint16 compression, bool encrypted, const QString &remoteFolder)
{
    restore::RestoreJob job =
        backUp(QStringLiteral("Remote"), m_files, path(QStringLiteral("made")), compression, encrypted);
    if (job.choiceFile.isEmpty() || !copyTree(job.backupFolder, m_server->file(QStringLiteral("backups/version")))) {
        return {};
    }
    writeChoice(job.choiceFile, m_files);
    job.source = restore::SourceKind::Ftp;
    job.ftp = {m_server->host(), m_server->port(), m_server->user(), m_server->password(), remoteFolder, true};
    job.newRoot = path(QStringLiteral("restored"));
    // The loaded set's destination points elsewhere: only the version's settings count.
    core::shared().CurrentProject.CurrentDestination = 1;
    core::shared().CurrentProject.Dest[1].Type = 2;
    core::shared().CurrentProject.Dest[1].FTPHost = QStringLiteral("192.0.2.1");
    core::shared().CurrentProject.Dest[1].FTPFolder = QStringLiteral("/elsewhere");
    return job;
}

void tst_RestoreFtp::roundTrip_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("remoteFolder");
    QTest::newRow("per file") << 2 << false << QStringLiteral("/backups/version");
    QTest::newRow("per file, encrypted, folder named from the log-in folder")
        << 2 << true << QStringLiteral("backups/version");
    QTest::newRow("no compression") << 0 << false << QStringLiteral("/backups/version");
    QTest::newRow("one archive") << 1 << false << QStringLiteral("/backups/version");
    QTest::newRow("one archive, encrypted") << 1 << true << QStringLiteral("/backups/version");
}

void tst_RestoreFtp::roundTrip()
{
    QFETCH(int, compression);
    QFETCH(bool, encrypted);
    QFETCH(QString, remoteFolder);
    const restore::RestoreJob job = serve(static_cast<qint16>(compression), encrypted, remoteFolder);
    QVERIFY(!job.choiceFile.isEmpty());

    // A backup run's cancel raised meanwhile is not the restore's: every wait goes on.
    core::shared().CancelRequested = true;
    CountingFetcher fetcher;
    FakeWindow window;
    RestoreRun run(job, &window, &fetcher);
    QCOMPARE(run.RestoreBackup(), RestoreRun::End::Completed);
    QCOMPARE(run.notRestored(), QStringList());
    for (const QString &file : std::as_const(m_files)) {
        const QString target = job.newRoot + QLatin1Char('/') + restore::relativePart(file);
        QCOMPARE(readAll(target), m_bytes.value(file));
        // Archives keep each file's bits; a plain file on a server stores none: owner-only.
        const auto bits = [](const QString &path) {
            // The user's bits repeat the owner's: only owner, group and others count.
            return QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        };
        QCOMPARE(bits(target), compression == 0 ? QFile::ReadOwner | QFile::WriteOwner : bits(file));
    }
    // Many files, one session.
    QCOMPARE(fetcher.connects, 1);
    QCOMPARE(fetcher.downloads, compression == 1 ? 1 : static_cast<int>(m_files.size()));
}

void tst_RestoreFtp::troubles_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<QString>("trouble");
    for (const int compression : {1, 2}) {
        const char *mode = compression == 1 ? "one archive" : "per file";
        QTest::addRow("%s: wrong password", mode) << compression << QStringLiteral("password");
        QTest::addRow("%s: missing remote file", mode) << compression << QStringLiteral("missing");
        QTest::addRow("%s: half of each file and 226", mode) << compression << QStringLiteral("half");
    }
    // Plain copies have no archive check of their own to catch a half file.
    QTest::addRow("no compression: half of each file and 226") << 0 << QStringLiteral("half");
}

void tst_RestoreFtp::troubles()
{
    QFETCH(int, compression);
    QFETCH(QString, trouble);
    if (trouble == QLatin1String("half")) {
        m_server = std::make_unique<testsupport::FtpTestServer>(testsupport::FtpTestServer::Anonymous::None);
        m_server->setFault(QStringLiteral("half-download"));
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    }
    restore::RestoreJob job = serve(static_cast<qint16>(compression), false, QStringLiteral("/backups/version"));
    QVERIFY(!job.choiceFile.isEmpty());
    QStringList served;
    QDirIterator it(m_server->home(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        served << it.next();
    }
    served.sort();
    const QString missing = served.value(0);
    if (trouble == QLatin1String("password")) {
        job.ftp.password += QLatin1Char('x');
    } else if (trouble == QLatin1String("missing")) {
        QVERIFY(QFile::remove(missing));
    } else {
        // The user's own files stand where the restore goes; half files must not replace them.
        for (const QString &file : std::as_const(m_files)) {
            writeFile(job.newRoot + QLatin1Char('/') + restore::relativePart(file), "the user's original");
        }
    }

    CountingFetcher fetcher;
    FakeWindow window;
    window.answers = {restore::answer::kYesToAll}; // the user lets the restore replace files
    RestoreRun run(job, &window, &fetcher);
    QCOMPARE(run.RestoreBackup(), RestoreRun::End::Incomplete);
    const QStringList notRestored = run.notRestored();
    const QStringList log = logTexts(path(QStringLiteral("status.log")));
    if (trouble == QLatin1String("password")) {
        QCOMPARE(fetcher.connects, RestoreRun::kConnectAttempts);
        QCOMPARE(fetcher.downloads, 0);
        QCOMPARE(notRestored.size(), compression == 1 ? 1 : m_files.size());
        QVERIFY(notRestored.at(0).endsWith(QStringLiteral("(the FTP server could not be reached)")));
        // The server's refusal is logged with its reason, never the password.
        QVERIFY(!fetcher.lastError().isEmpty());
        QVERIFY(log.contains(QStringLiteral("FTP: Connection Failed. ") + fetcher.lastError()));
        QVERIFY(!log.join(QLatin1Char('\n')).contains(job.ftp.password));
        return;
    }
    if (trouble == QLatin1String("half")) {
        // Only a plain empty file, whose half is the whole, comes back (and rightly replaces).
        qsizetype cut = 0;
        for (const QString &file : std::as_const(m_files)) {
            const QByteArray now = readAll(job.newRoot + QLatin1Char('/') + restore::relativePart(file));
            const bool whole = compression == 0 && m_bytes.value(file).isEmpty();
            QCOMPARE(now, whole ? m_bytes.value(file) : QByteArray("the user's original"));
            cut += whole ? 0 : 1;
        }
        QCOMPARE(notRestored.size(), compression == 1 ? 1 : cut);
        for (const QString &line : notRestored) {
            QVERIFY2(line.endsWith(QStringLiteral(" (download failed (tried 10 times))")), qPrintable(line));
        }
        QVERIFY2(fetcher.lastError().contains(QLatin1String(" arrived with ")), qPrintable(fetcher.lastError()));
        return;
    }
    const QString remote = QStringLiteral("/backups/version/")
                           + QDir(m_server->file(QStringLiteral("backups/version"))).relativeFilePath(missing);
    QCOMPARE(notRestored, QStringList{remote + QStringLiteral(" (download failed (tried 10 times))")});
    QVERIFY(!fetcher.lastError().isEmpty());
    // The user reads the server's own reason, not only the number's stock text.
    const QStringList failedLines = log.filter(QStringLiteral("Download of ") + remote + QStringLiteral(" failed: "));
    QCOMPARE(failedLines.size(), 1);
    QVERIFY2(failedLines.first().contains(QStringLiteral("The server replied: 550 ")), qPrintable(failedLines.first()));
    if (compression != 1) {
        // The rest of the run goes on.
        int restored = 0;
        for (const QString &file : std::as_const(m_files)) {
            const QString target = job.newRoot + QLatin1Char('/') + restore::relativePart(file);
            restored += QFileInfo::exists(target) && readAll(target) == m_bytes.value(file) ? 1 : 0;
        }
        QCOMPARE(restored, m_files.size() - 1);
    }
}

QTEST_GUILESS_MAIN(tst_RestoreFtp)
#include "tst_restoreftp.moc"
