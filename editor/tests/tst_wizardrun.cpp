/*
 * Works the wizard through its named child widgets as a user would, then runs the set it saved and
 * checks what comes out. One test carries it all in order: source files are written under a test
 * home, the wizard is stepped to its end, and the saved set file is compared with a stored one.
 * The record left in the shared state then goes through a backup run with a delivery, and the
 * archive is decrypted and unzipped. Each check rests on the steps before it.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QtTest>

#include "archive/modHEX.h"
#include "core/Prompts.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/testsupport/MockClock.h"
#include "editor/frmWizard.h"
#include "editor/tests/EditorTestSupport.h"
#include "engine/BackupRun.h"
#include "engine/Delivery.h"
#include "engine/tests/RunFixture.h"

using editor::frmWizard;
using editortest::child;
using editortest::onModal;

namespace
{

const QString kPassword = QStringLiteral("s3cret Passw0rd");

QString fixture(const QString &name)
{
    QFile file(QStringLiteral(KORVANE_EDITOR_TEST_DATA "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The creation time is the one line that differs from run to run.
QString withoutCreationTime(QString text)
{
    // The pattern stops before CR or LF, so the line ending stays and only the value is blanked.
    return text.replace(QRegularExpression(QStringLiteral("CreationTime=[^\r\n]*")), QStringLiteral("CreationTime="));
}

QString unzipped(const QString &archive, const QString &member)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
    // A program that does not start, runs past the wait or exits with an error gives an empty
    // text, which cannot equal the expected file contents.
    return unzip.waitForFinished() && unzip.exitCode() == 0 ? QString::fromUtf8(unzip.readAllStandardOutput())
                                                            : QString();
}

} // namespace

/// A user makes a set with the wizard, and the set runs.
class TestWizardRun final : public QObject
{
    Q_OBJECT

private slots:
    void wizardSetRunsAndDecrypts();
};

void TestWizardRun::wizardSetRunsAndDecrypts()
{
    editortest::Home home;
    testsupport::MockClock clock(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 0)));
    const QString source = home.home().file(QStringLiteral("src"));
    const QString backups = home.home().file(QStringLiteral("backups"));
    home.home().write(QStringLiteral("src/a.txt"), "alpha");
    home.home().write(QStringLiteral("src/sub/b.txt"), "bravo");
    QDir().mkpath(backups);
    QDir().mkpath(modGeneral::DataFolder());

    frmWizard wizard;
    auto *next = child<QPushButton>(&wizard, "cmdNext");
    auto *name = child<QLineEdit>(&wizard, "txtItemName");
    name->clear();
    QTest::keyClicks(name, QStringLiteral("Daily Docs"));
    next->click();

    // The answer has to be waiting before the action is triggered, since the folder is asked for
    // during the trigger.
    core::FileDialogs::setNextAnswer({source});
    child<QAction>(&wizard, "mnuFolder")->trigger();
    next->click();

    // Set up before the trigger as well: a modal dialog holds up the code that opened it until it
    // is closed.
    onModal([backups](QWidget *dialog) {
        QTest::keyClicks(child<QLineEdit>(dialog, "txtFolderBackup"), backups);
        child<QPushButton>(dialog, "cmdOK")->click();
    });
    child<QAction>(&wizard, "mnuLocalLANFolder")->trigger();
    next->click();
    next->click();

    child<QRadioButton>(&wizard, "optCompressionType_1")->click();
    child<QComboBox>(&wizard, "cmbProtection")->setCurrentIndex(1);
    QTest::keyClicks(child<QLineEdit>(&wizard, "txtBFPassword"), kPassword);
    QTest::keyClicks(child<QLineEdit>(&wizard, "txtBFConfirmation"), kPassword);
    next->click();

    child<QCheckBox>(&wizard, "chkScheduler")->click();
    child<QCheckBox>(&wizard, "chkRepeat")->click();
    child<QRadioButton>(&wizard, "optRepeat_0")->click();
    next->click();
    QCOMPARE(wizard.step(), 7);
    next->click();
    QCOMPARE(wizard.result(), int(QDialog::Accepted));

    const QString setFile = modGeneral::DataFolder() + QStringLiteral("/Daily Docs.sbd");
    const QString written = QString::fromUtf8(home.home().read(QStringLiteral("data/Daily Docs.sbd")));
    // The home folder's path is swapped for a fixed mark, so the stored text fits wherever the
    // test runs.
    QCOMPARE(withoutCreationTime(written).replace(home.home().path(), QStringLiteral("{HOME}")),
             fixture(QStringLiteral("wizard-set.sbd")));

    // The set runs as the program runs it, and its archive opens with the password typed.
    core::BackupSetRecord record = core::shared().NewProject;
    record.CurrentDestination = 1;
    // The empty last-run text is turned into the never-run text by the exclude filter. The set
    // file exists, so the run can record its results there.
    engine::RunSet run{record, written, setFile, QString()};
    enginetest::FakeWindow window;
    engine::BackupDelivery delivery;
    // With no lifetime object the run does not guard its window pointer; window and delivery are
    // locals that outlive the call.
    engine::BackupRun(run, &window, nullptr, &delivery).RunBackup();
    const QString encrypted = backups + QStringLiteral("/Daily_Docs.zip.bf");
    QVERIFY2(QFileInfo::exists(encrypted), qPrintable(window.statuses.join(u'\n')));
    const QString archive = home.home().file(QStringLiteral("plain.zip"));
    QVERIFY(modHEX::BlowfishDecryptFile(encrypted, archive, kPassword));
    // Members are looked up without the leading slash: /x/src becomes x/src/a.txt.
    QCOMPARE(unzipped(archive, source.mid(1) + QStringLiteral("/a.txt")), QStringLiteral("alpha"));
    QCOMPARE(unzipped(archive, source.mid(1) + QStringLiteral("/sub/b.txt")), QStringLiteral("bravo"));
}

QTEST_MAIN(TestWizardRun)
#include "tst_wizardrun.moc"
