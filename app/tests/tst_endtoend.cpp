#include <zip.h>

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "SetFixture.h"
#include "app/Lifecycle.h"
#include "app/RunQueue.h"
#include "app/SetLoader.h"
#include "app/frmMain.h"
#include "core/Prompts.h"
#include "core/RunLauncher.h"
#include "core/SetStore.h"
#include "core/Settings.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "core/testsupport/FtpTestServer.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/SmtpTestServer.h"
#include "core/testsupport/TestHome.h"
#include "engine/ProcessingLauncher.h"
#include "engine/frmProcessing.h"
#include "mail/tests/MailDecode.h"
#include "restore/frmRestoring.h"
#include "restore/frmWarning.h"
#include "restore/tests/RestoreFixture.h"

using fixture::SetFile;

namespace
{

QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second));
}

QStringList zipEntries(const QString &path)
{
    QStringList names;
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        return names;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        names << QString::fromUtf8(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
    }
    zip_close(archive);
    return names;
}

// A set of one source folder, due on 14/12/2026 at 09:05, that has never run.
SetFile dueSet(const QString &source)
{
    SetFile set;
    set.scheduler = QStringLiteral("-1");
    set.startDate = QStringLiteral("14/12/2026");
    set.startTime = QStringLiteral("09:05:00");
    set.lastRunTime = QString();
    set.ran = QStringLiteral("0");
    set.exclude = QString();
    set.files = {source};
    return set;
}

// One pass of the main window's scheduler at 09:05:10 and the queue's start of the due set; waits
// until the run has finished.
void runDueSet(frmMain &window, testsupport::MockClock &clock)
{
    window.LoadBackupSets(-1);
    clock.set(at(14, 9, 5, 10));
    window.runQueue().tmrScheduler_Timer();
    window.runQueue().tmrProcessSchedule_Timer();
    window.runQueue().timSchedule_Timer();
    QTRY_VERIFY_WITH_TIMEOUT(core::shared().RunFinished, 30000);
}

frmWarning *openPrompt()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *prompt = qobject_cast<frmWarning *>(widget);
        if (prompt != nullptr && prompt->isVisible()) {
            return prompt;
        }
    }
    return nullptr;
}

void click(QWidget *window, const char *button)
{
    QTest::mouseClick(window->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
}

} // namespace

/// The whole program path of a scheduled backup: the main window's scheduler finds the set due,
/// hands it to the run window, which packs it and delivers it to a folder, and the set list shows
/// the result the set file now holds.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void scheduledSetRunsToAFolder();
    void scheduledSetRunsToMail();
    void scheduledSetRunsToAnFtpServer();
    void exitDuringRunWaitsForTheRun_data();
    void exitDuringRunWaitsForTheRun();
    void dueSetWaitsForAnOpenRestore();
    void leftOutEntriesAreNamedWhereTheResultIsRead_data();
    void leftOutEntriesAreNamedWhereTheResultIsRead();
    void valuesARunAddsStayInTheirSection_data();
    void valuesARunAddsStayInTheirSection();
};

void TestEndToEnd::scheduledSetRunsToAFolder()
{
    testsupport::TestHome home;
    testsupport::MockClock clock(at(14, 9, 4));
    modLanguages::RegisterDefaultMessages();
    core::shared().LogEnabled = true;
    engine::ProcessingLauncher::install();

    home.write(QStringLiteral("src/a.txt"), "alpha");
    home.write(QStringLiteral("src/sub/b.txt"), "bravo");
    SetFile set;
    set.scheduler = QStringLiteral("-1");
    set.startDate = QStringLiteral("14/12/2026");
    set.startTime = QStringLiteral("09:05:00");
    set.lastRunTime = QString();
    set.ran = QStringLiteral("0");
    set.exclude = QString();
    set.files = {home.file(QStringLiteral("src"))};
    set.destinations = {fixture::folderBlock(home.file(QStringLiteral("backups")))};
    QDir().mkpath(home.file(QStringLiteral("backups")));
    home.write(QStringLiteral("data/Docs.sbd"), set.text().toUtf8());

    // Restore is offered once the set has run (its window needs only to be known).
    modLanguages::RegisterFormFactory(QStringLiteral("frmVersions"), [] {
        return new QWidget;
    });
    {
        frmMain window;
        window.LoadBackupSets(-1);
        auto *sets = window.findChild<QTreeWidget *>(QStringLiteral("lstBackupSet"));
        QCOMPARE(sets->topLevelItem(0)->text(3), QStringLiteral("14/12/2026 09:05:00"));
        auto *restore = window.findChild<QPushButton *>(QStringLiteral("cmdRestore"));
        QVERIFY(!restore->isEnabled()); // never ran

        clock.set(at(14, 9, 5, 10));
        window.runQueue().tmrScheduler_Timer();
        QCOMPARE(window.runQueue().scheduleQueue(), QStringList({QStringLiteral("Docs")}));
        window.runQueue().tmrProcessSchedule_Timer();
        window.runQueue().timSchedule_Timer();

        // The run goes on in the hidden run window; its end is the flag the queue waits for.
        QTRY_VERIFY_WITH_TIMEOUT(core::shared().RunFinished, 30000);

        const QString archive = home.file(QStringLiteral("backups/docs.zip"));
        QVERIFY(QFileInfo::exists(archive));
        const QString root = home.file(QStringLiteral("src")).mid(1);
        QVERIFY2(zipEntries(archive).contains(root + QStringLiteral("/a.txt")),
                 qPrintable(zipEntries(archive).join(u',')));
        QVERIFY(zipEntries(archive).contains(root + QStringLiteral("/sub/b.txt")));

        const QString text = QString::fromUtf8(home.read(QStringLiteral("data/Docs.sbd")));
        const QString stats = modGeneral::CutSection(text, QStringLiteral("STATS"));
        QCOMPARE(modGeneral::GetValue(stats, QStringLiteral("Status")), QStringLiteral("Success"));
        QCOMPARE(modGeneral::GetValue(stats, QStringLiteral("LastRunTime")), QStringLiteral("14/12/2026 09:05:10"));
        QVERIFY(modGeneral::CutSection(text, QStringLiteral("VERSIONS")).contains(QLatin1String("LAN|")));

        // The row shows what the file holds, so the next Run now hands the run's start time on.
        QTreeWidgetItem *row = sets->findItems(QStringLiteral("Docs"), Qt::MatchExactly).value(0);
        QVERIFY(row != nullptr);
        QCOMPARE(row->text(2), QStringLiteral("14/12/2026 09:05:10"));
        QCOMPARE(row->text(5), QStringLiteral("Success"));
        // The selected row's set has run now: Restore is offered without a click on the row.
        QVERIFY(restore->isEnabled());
    }
    core::setRunLauncher(nullptr);
}

// The same path to an e-mail destination: the mail server receives the set's archive.
void TestEndToEnd::scheduledSetRunsToMail()
{
    testsupport::TestHome home;
    testsupport::MockClock clock(at(14, 9, 4));
    modLanguages::RegisterDefaultMessages();
    core::shared().LogEnabled = true;
    engine::ProcessingLauncher::install();
    testsupport::SmtpTestServer server;
    QVERIFY2(server.start(), server.diagnostics().constData());
    using core::Settings;
    Settings::set(Settings::Key::txtEmailFrom, QStringLiteral("backup@korvane.test"));
    Settings::set(Settings::Key::txtServer, QStringLiteral("127.0.0.1"));
    Settings::set(Settings::Key::txtPort, QString::number(server.port()));
    Settings::set(Settings::Key::txtUsername, QStringLiteral("mailer"));
    Settings::set(Settings::Key::txtPassword2, QStringLiteral("s3cret pass"));
    Settings::set(Settings::Key::chkAuth, QStringLiteral("1"));

    home.write(QStringLiteral("src/a.txt"), "alpha");
    SetFile set = dueSet(home.file(QStringLiteral("src")));
    set.destinations = {fixture::mailBlock()};
    home.write(QStringLiteral("data/Docs.sbd"), set.text().toUtf8());

    {
        frmMain window;
        runDueSet(window, clock);
        if (QTest::currentTestFailed()) {
            return;
        }

        const auto messages = server.messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().recipients, QStringList{QStringLiteral("bob@example.org")});
        const auto attachments = maildecode::mimeAttachments(messages.first().content);
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(attachments.first().bytes, home.read(QStringLiteral("tmp/docs.zip")));
        const QString root = home.file(QStringLiteral("src")).mid(1);
        QVERIFY(zipEntries(home.file(QStringLiteral("tmp/docs.zip"))).contains(root + QStringLiteral("/a.txt")));

        const QString text = QString::fromUtf8(home.read(QStringLiteral("data/Docs.sbd")));
        QCOMPARE(modGeneral::GetValue(modGeneral::CutSection(text, QStringLiteral("STATS")), QStringLiteral("Status")),
                 QStringLiteral("Success"));
    }
    core::setRunLauncher(nullptr);
}

// The same path to an FTP destination: the server holds the archive and the set a version line.
void TestEndToEnd::scheduledSetRunsToAnFtpServer()
{
    testsupport::TestHome home;
    testsupport::MockClock clock(at(14, 9, 4));
    testsupport::FtpTestServer server(testsupport::FtpTestServer::Anonymous::None);
    QVERIFY2(server.start(), qPrintable(server.error()));
    modLanguages::RegisterDefaultMessages();
    core::shared().LogEnabled = true;
    engine::ProcessingLauncher::install();

    home.write(QStringLiteral("src/a.txt"), "alpha");
    SetFile set = dueSet(home.file(QStringLiteral("src")));
    QString stored = server.password();
    modGeneral::ToggleCharHighBit(stored);
    set.destinations = {QStringLiteral("Type=2\r\nFTPHost=%1\r\nFTPPort=%2\r\nFTPUser=%3\r\nFTPPass=%4\r\n"
                                       "FTPFolder=/backup\r\nFTPPassive=-1\r\n")
                            .arg(server.host())
                            .arg(server.port())
                            .arg(server.user(), stored)};
    home.write(QStringLiteral("data/Docs.sbd"), set.text().toUtf8());

    {
        frmMain window;
        runDueSet(window, clock);
        if (QTest::currentTestFailed()) {
            return;
        }

        const QString archive = server.file(QStringLiteral("backup/docs.zip"));
        QVERIFY(QFileInfo::exists(archive));
        QVERIFY(zipEntries(archive).contains(home.file(QStringLiteral("src")).mid(1) + QStringLiteral("/a.txt")));
        const QString text = QString::fromUtf8(home.read(QStringLiteral("data/Docs.sbd")));
        const QString stats = modGeneral::CutSection(text, QStringLiteral("STATS"));
        QCOMPARE(modGeneral::GetValue(stats, QStringLiteral("Status")), QStringLiteral("Success"));
        QVERIFY(modGeneral::CutSection(text, QStringLiteral("VERSIONS"))
                    .contains(QStringLiteral("|%1|%2|/backup|").arg(server.host()).arg(server.port())));
    }
    core::setRunLauncher(nullptr);
}

void TestEndToEnd::exitDuringRunWaitsForTheRun_data()
{
    QTest::addColumn<bool>("runNow");
    QTest::newRow("queued, main window in the tray") << false;
    QTest::newRow("Backup, run window modal") << true;
}

// Exit while a run gathers its files: the run is cancelled and ends in its cancel path; the run
// window and the instance lock outlive the run.
void TestEndToEnd::exitDuringRunWaitsForTheRun()
{
    QFETCH(bool, runNow);
    testsupport::TestHome home;
    testsupport::MockClock clock(at(14, 9, 4));
    modLanguages::RegisterDefaultMessages();
    engine::ProcessingLauncher launcher;
    engine::ProcessingLauncher::install();

    // Enough files that the run still goes on when it next lets events through, some 10 ms of
    // work after its first status text.
    for (int i = 0; i < 1000; ++i) {
        home.write(QStringLiteral("src/f%1.txt").arg(i), "data");
    }
    SetFile set;
    set.files = {home.file(QStringLiteral("src"))};
    set.destinations = {fixture::folderBlock(home.file(QStringLiteral("backups")))};
    home.write(QStringLiteral("data/Docs.sbd"), set.text().toUtf8());

    frmMain window;
    const QStringList arguments =
        runNow ? QStringList() : QStringList{QString::fromLatin1(app::lifecycle::kSilentSwitch)};
    QCOMPARE(window.Form_Load(arguments), frmMain::LoadResult::Loaded);
    window.ShowAfterLoad();
    QSignalSpy ended(&window, &frmMain::ended);
    bool runGoingOnAtEnd = true;
    connect(&window, &frmMain::ended, this, [&] {
        runGoingOnAtEnd = launcher.isRunning();
    });

    // The first status text comes while the run is under way; Exit follows at its next yield.
    QPointer<frmProcessing> runWindow;
    bool runFinishedWhenFreed = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (runWindow || frmProcessing::loaded() == nullptr) {
            return;
        }
        runWindow = frmProcessing::loaded();
        connect(runWindow, &QObject::destroyed, this, [&] {
            runFinishedWhenFreed = core::shared().RunFinished;
        });
        auto *status = runWindow->findChild<QPlainTextEdit *>(QStringLiteral("lblStatus"));
        connect(status, &QPlainTextEdit::textChanged, &window, [&window, status] {
            if (!status->toPlainText().isEmpty()) {
                disconnect(status, nullptr, &window, nullptr);
                QTimer::singleShot(0, &window, [&window] {
                    QMetaObject::invokeMethod(&window, "mnuTrayClose_Click");
                });
            }
        });
    });
    watch.start(1);

    if (runNow) {
        // Returns once the run window has gone.
        QVERIFY(QMetaObject::invokeMethod(&window, "mnuFileExecute_Click"));
    } else {
        core::MessageBox::setTestMode(true);
        core::MessageBox::setNextAnswer(QMessageBox::Yes);
        QVERIFY(QMetaObject::invokeMethod(&window, "mnuBackupAll_Click"));
        core::MessageBox::setTestMode(false);
        window.runQueue().tmrProcessSchedule_Timer();
        window.runQueue().timSchedule_Timer();
    }

    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
    watch.stop();
    QVERIFY(!runGoingOnAtEnd);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(runWindow.isNull());
    QVERIFY(runFinishedWhenFreed);
    const QString stats =
        modGeneral::CutSection(QString::fromUtf8(home.read(QStringLiteral("data/Docs.sbd"))), QStringLiteral("STATS"));
    QVERIFY2(modGeneral::GetValue(stats, QStringLiteral("Status")).contains(QLatin1String("CANCELLED")),
             qPrintable(stats));
    QLockFile lock(home.file(QString::fromLatin1(app::lifecycle::kInstanceLockName)));
    QVERIFY(lock.tryLock(0));
    core::setRunLauncher(nullptr);
}

// A scheduled set falls due while a restore waits at its replace prompt. The set waits for the
// restore window; had it started, its window's closing countdown would have ended the restore,
// which would then neither ask again nor restore anything.
void TestEndToEnd::dueSetWaitsForAnOpenRestore()
{
    testsupport::TestHome home;
    testsupport::MockClock clock(at(14, 9, 4));
    modLanguages::RegisterDefaultMessages();
    modGeneral::EnsureWorkingFolders();
    core::shared().LogEnabled = true;
    engine::ProcessingLauncher::install();

    // A version of two files that have changed since: the restore asks before it replaces them.
    const QStringList files = {home.file(QStringLiteral("mine/one.txt")), home.file(QStringLiteral("mine/two.txt"))};
    for (const QString &file : files) {
        restoretest::writeFile(file, "saved");
    }
    const restore::RestoreJob job =
        restoretest::backUp(QStringLiteral("Mine"), files, home.file(QStringLiteral("versions")), 2, false);
    restoretest::writeChoice(job.choiceFile, files);
    for (const QString &file : files) {
        restoretest::writeFile(file, "changed");
    }

    home.write(QStringLiteral("docs/a.txt"), "alpha");
    SetFile set = dueSet(home.file(QStringLiteral("docs")));
    set.destinations = {fixture::folderBlock(home.file(QStringLiteral("backups")))};
    QDir().mkpath(home.file(QStringLiteral("backups")));
    home.write(QStringLiteral("data/Docs.sbd"), set.text().toUtf8());
    const QString archive = home.file(QStringLiteral("backups/docs.zip"));
    core::shared().RunFinished = false;
    core::shared().CancelRequested = false;

    frmMain window;
    window.LoadBackupSets(-1);
    app::RunQueue &queue = window.runQueue();

    // The restore waits for the answer in an event loop of its own: what happens meanwhile
    // happens inside it, as the program's timers would make it happen.
    enum class Step
    {
        AwaitPrompt,
        SetDue,
        Answer,
        Answered,
    };
    Step step = Step::AwaitPrompt;
    bool heldWhileAsking = false;
    QTimer driver;
    connect(&driver, &QTimer::timeout, this, [&] {
        switch (step) {
        case Step::AwaitPrompt:
            if (openPrompt() != nullptr) {
                clock.set(at(14, 9, 5, 10));
                queue.tmrScheduler_Timer();
                queue.tmrProcessSchedule_Timer();
                queue.timSchedule_Timer();
                step = Step::SetDue;
            }
            return;
        case Step::SetDue:
            if (frmProcessing *run = frmProcessing::loaded()) {
                // The run went ahead: once it has ended, its window counts down and closes as
                // fifteen seconds would make it.
                if (core::shared().RunFinished) {
                    run->tmrClose_Timer();
                }
                return;
            }
            heldWhileAsking = openPrompt() != nullptr && queue.scheduleQueue() == QStringList{QStringLiteral("Docs")}
                              && !QFileInfo::exists(archive);
            step = Step::Answer;
            return;
        case Step::Answer:
            if (frmWarning *prompt = openPrompt()) {
                step = Step::Answered;
                click(prompt, "cmdYesAll");
            }
            return;
        case Step::Answered:
            return;
        }
    });
    driver.start(5);

    QPointer<frmRestoring> restoring = frmRestoring::Start(job);
    QVERIFY(restoring);
    QTRY_VERIFY_WITH_TIMEOUT(step != Step::AwaitPrompt && (!restoring || !restoring->isRunning()), 30000);
    driver.stop();
    QVERIFY2(heldWhileAsking, "the due set started under the restore's prompt");
    QVERIFY(restoring);
    QCOMPARE(restoring->lastEnd(), restore::RestoreRun::End::Completed);
    for (const QString &file : files) {
        QCOMPARE(restoretest::readAll(file), QByteArrayLiteral("saved"));
    }

    // The user closes the restore window; now the set runs.
    click(restoring, "cmdClose");
    QTRY_VERIFY(restoring.isNull());
    queue.tmrProcessSchedule_Timer();
    queue.timSchedule_Timer();
    QTRY_VERIFY_WITH_TIMEOUT(core::shared().RunFinished, 30000);
    QVERIFY(QFileInfo::exists(archive));
    QVERIFY(queue.scheduleQueue().isEmpty());
    core::setRunLauncher(nullptr);
}

void TestEndToEnd::leftOutEntriesAreNamedWhereTheResultIsRead_data()
{
    QTest::addColumn<bool>("logging");
    QTest::newRow("logging off") << false;
    QTest::newRow("logging on") << true;
}

// Backup by hand of a folder holding a link to nothing: the run leaves the link out and names it
// in its window, in the set's status tool tip (also after the list is read again) and in
// status.log, whatever the logging switch says. The next run that leaves nothing out clears it.
void TestEndToEnd::leftOutEntriesAreNamedWhereTheResultIsRead()
{
    QFETCH(bool, logging);
    testsupport::TestHome home;
    testsupport::MockClock clock(at(14, 9, 4));
    modLanguages::RegisterDefaultMessages();
    engine::ProcessingLauncher launcher;
    engine::ProcessingLauncher::install();
    core::shared().LogEnabled = logging;

    home.write(QStringLiteral("src/a.txt"), "alpha");
    const QString broken = home.file(QStringLiteral("src/broken.txt"));
    QVERIFY(QFile::link(home.file(QStringLiteral("src/nowhere")), broken));
    SetFile set;
    set.files = {home.file(QStringLiteral("src"))};
    set.destinations = {fixture::folderBlock(home.file(QStringLiteral("backups")))};
    home.write(QStringLiteral("data/Docs.sbd"), set.text().toUtf8());

    frmMain window;
    window.show();
    window.LoadBackupSets(-1);
    auto *sets = window.findChild<QTreeWidget *>(QStringLiteral("lstBackupSet"));
    const auto statusTip = [sets] {
        QTreeWidgetItem *row = sets->findItems(QStringLiteral("Docs"), Qt::MatchExactly).value(0);
        return row == nullptr ? QString() : row->toolTip(5);
    };
    // Backup with the keyboard; the run window is closed once the run has finished.
    const auto backUp = [&window, sets, this] {
        sets->setFocus();
        QTest::keyClick(sets, Qt::Key_Home);
        auto *backup = window.findChild<QPushButton *>(QStringLiteral("cmdBackup"));
        backup->setFocus();
        QString status;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&watch, &status] {
            frmProcessing *running = frmProcessing::loaded();
            if (running == nullptr || !core::shared().RunFinished) {
                return;
            }
            watch.stop();
            status = running->findChild<QPlainTextEdit *>(QStringLiteral("lblStatus"))->toPlainText();
            click(running, "cmdClose");
        });
        // The flag is the earlier run's until this run has started.
        core::shared().RunFinished = false;
        watch.start(1);
        // Returns once the run window has closed; it is gone when the next run starts.
        QTest::keyClick(backup, Qt::Key_Space);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return status;
    };

    const QString status = backUp();
    QVERIFY2(status.startsWith(QStringLiteral("Backup Successful, but 1 entry could not be read and was left out:")),
             qPrintable(status));
    QVERIFY2(status.contains(broken + QStringLiteral(" (")), qPrintable(status));
    QVERIFY2(statusTip().startsWith(QStringLiteral("Partial Success\n\n1 entry could not be read")),
             qPrintable(statusTip()));
    QVERIFY2(statusTip().contains(broken), qPrintable(statusTip()));
    const QString log = QString::fromUtf8(home.read(QLatin1String(modGeneral::kStatusLogName)));
    QVERIFY2(log.contains(broken), qPrintable(log));

    window.LoadBackupSets(-1);
    QVERIFY2(statusTip().contains(broken), qPrintable(statusTip()));

    QVERIFY(QFile::remove(broken));
    const QString second = backUp();
    QVERIFY2(second.startsWith(QStringLiteral("Backup Successful")), qPrintable(second));
    QCOMPARE(statusTip(), QStringLiteral("Success"));
    window.LoadBackupSets(-1);
    QCOMPARE(statusTip(), QStringLiteral("Success"));
    core::setRunLauncher(nullptr);
}

void TestEndToEnd::valuesARunAddsStayInTheirSection_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("unreadable"); ///< a broken link the run leaves out, below "src"
    // Destination 2's folder must not become destination 1's on the next load.
    QTest::newRow("left-out name holding a section tag") << "left-out-section-tag.sbd"
                                                         << "<DEST2>";
    // The first Duration and LeftOut go into STATS, not before every "</STATS>" of the text.
    QTest::newRow("chosen paths holding the STATS closing tag") << "stats-tag-in-chosen-paths.sbd"
                                                                << "gone";
}

// A scheduled run records what it left out and its first duration in the set's STATS; the next
// load reads every other value of the set as it was before the run.
void TestEndToEnd::valuesARunAddsStayInTheirSection()
{
    QFETCH(QString, fixture);
    QFETCH(QString, unreadable);
    testsupport::TestHome home;
    testsupport::MockClock clock(at(14, 9, 4));
    modLanguages::RegisterDefaultMessages();
    core::shared().LogEnabled = false;
    engine::ProcessingLauncher::install();

    QFile source(QFINDTESTDATA(QStringLiteral("data/") + fixture));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QString setText = QString::fromUtf8(source.readAll()).replace(QStringLiteral("{HOME}"), home.path());
    home.write(QStringLiteral("data/Docs.sbd"), setText.toUtf8());
    home.write(QStringLiteral("src/a.txt"), "alpha");
    const QString broken = home.file(QStringLiteral("src/") + unreadable);
    QVERIFY(QFile::link(home.file(QStringLiteral("src/nowhere")), broken));
    QVERIFY(QDir().mkpath(home.file(QStringLiteral("backups/one"))));
    QVERIFY(QDir().mkpath(home.file(QStringLiteral("backups/two"))));

    const core::Result<app::ParsedSet> before = app::ParseSetText(setText);
    QVERIFY2(before.ok(), qPrintable(before.error()));
    {
        frmMain window;
        runDueSet(window, clock);
    }
    core::setRunLauncher(nullptr);

    const QString text = QString::fromUtf8(home.read(QStringLiteral("data/Docs.sbd")));
    const QString stats = modGeneral::CutSection(text, QStringLiteral("STATS"));
    QVERIFY2(modGeneral::GetValue(stats, QStringLiteral("Status")).endsWith(QLatin1String("Success")),
             qPrintable(text));
    QVERIFY2(modGeneral::GetValue(stats, QStringLiteral("LeftOut")).contains(broken), qPrintable(text));
    QVERIFY2(!modGeneral::GetValue(stats, QStringLiteral("Duration")).isEmpty(), qPrintable(text));

    const core::Result<app::LoadedSet> loaded = app::LoadSet(QStringLiteral("Docs"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.error()));
    const core::SharedState &state = core::shared();
    QCOMPARE(state.CurrentProject.Dest, before->record.Dest);
    QCOMPARE(state.globalfiles, before->files);
    QCOMPARE(state.globalexcludes, before->excludes);
    QCOMPARE(state.CurrentProject.ZIPName, before->record.ZIPName);
    QCOMPARE(state.CurrentProject.Schedule, before->record.Schedule);
    // Every destination received the run.
    for (int i = 1; i <= state.CurrentProject.DestCount; ++i) {
        const QString folder = state.CurrentProject.Dest.at(static_cast<size_t>(i)).LocalFolder;
        QVERIFY2(QFileInfo::exists(folder + QStringLiteral("/docs.zip")), qPrintable(folder));
    }
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
