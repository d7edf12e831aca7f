/*
 * Drives the set pages as a user would: the tests find controls by object name, tick, type, click
 * or drop, and then compare what fillRecord writes into a record. Stored values take the opposite
 * path through loadRecord and are filled out again to show that they survive. Message boxes and
 * file dialogs do not wait for a person: shown messages are collected for checking, and file
 * answers are set before the action that asks for them. A fresh Home is made for each test and
 * each table row.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QtTest>

#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"
#include "editor/ArchivePage.h"
#include "editor/FilesPage.h"
#include "editor/SchedulePage.h"
#include "editor/TimeStampPage.h"
#include "editor/tests/EditorTestSupport.h"

using namespace editor;
using editortest::child;
using editortest::onModal;
using editortest::shownTexts;

namespace
{

// Returns the text of the top-level rows in list order, so comparisons with it check the order of
// the entries as well.
QStringList entries(const QWidget *page)
{
    QStringList texts;
    const auto *tree = child<QTreeWidget>(page, "tvBackupList");
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        texts << tree->topLevelItem(i)->text(0);
    }
    return texts;
}

// Sets the state on the item instead of clicking, so it also works on a tree that is hidden or
// belongs to a page never shown.
void tickEntry(QTreeWidget *tree, int index)
{
    tree->topLevelItem(index)->setCheckState(0, Qt::Checked);
}

} // namespace

// QtTest runs the private slots as tests, except init and cleanup, which it calls around each test
// and each table row, and the `_data` functions, which supply the rows.
class TestSetPages final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void filesDuplicateRule();
    void filesPickedAndDropped();
    void filesStoredLinesAllShown();
    void filesRecordAndRemove();
    void zipNameBox();
    void archiveRecord_data();
    void archiveRecord();
    void scheduleRecord_data();
    void scheduleRecord();
    void scheduleWithoutDayRefused();
    void scheduleLoadedFromSet();
    void scheduleRowsFitTheirCheckBoxes();
    void timeStampDialogFromPage();
    void translationKeepsValues();

private:
    // Lives for one test or table row. translationKeepsValues also writes its translation file
    // through it.
    std::unique_ptr<editortest::Home> m_home;
};

void TestSetPages::init()
{
    m_home = std::make_unique<editortest::Home>();
}

void TestSetPages::cleanup()
{
    // Runs after a failed or early ended test too. Without the reset, the next init would build
    // its new Home while the old one still existed, since the assignment destroys the old object
    // last.
    m_home.reset();
}

void TestSetPages::filesDuplicateRule()
{
    FilesPage page;
    // The result tells whether the path was added. "/data2/x.txt" gets in beside "/data" because
    // sharing a start is not the same as lying inside.
    QVERIFY(page.StickIconOntoListView(QStringLiteral("/data")));
    QVERIFY(page.StickIconOntoListView(QStringLiteral("/data2/x.txt")));
    QVERIFY(core::MessageBox::shown().isEmpty());
    QVERIFY(!page.StickIconOntoListView(QStringLiteral("/data/a.txt")));
    // The other direction: "/" would contain both listed entries, so it is refused as well, with a
    // message of its own. That makes two messages for two refusals.
    QVERIFY(!page.StickIconOntoListView(QStringLiteral("/")));
    QCOMPARE(entries(&page), (QStringList{QStringLiteral("/data"), QStringLiteral("/data2/x.txt")}));
    QCOMPARE(core::MessageBox::shown().size(), 2);
    const core::MessageBox::Shown refusal = core::MessageBox::shown().constFirst();
    QCOMPARE(refusal.title, core::shared().AppTitle);
    // Only the start and the end of the message are fixed here; the text between them is left
    // open.
    QVERIFY(refusal.text.startsWith(
        QStringLiteral("The item you are trying to add would create a duplicate backup item.\n\n")));
    QVERIFY(refusal.text.endsWith(QStringLiteral("\n\nThe most recent file or folder has not been added.")));
}

void TestSetPages::filesPickedAndDropped()
{
    QTemporaryDir dir;
    const QString withCommas = dir.filePath(QStringLiteral("report,2026,final.zip"));
    const QString plain = dir.filePath(QStringLiteral("notes.txt"));
    for (const QString &path : {withCommas, plain}) {
        QFile file(path);
        // Opening for writing creates the empty file, and it closes when `file` goes out of scope
        // at the end of each pass.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    FilesPage page;
    // The answer has to be set before the trigger, because the action asks for its files while it
    // runs.
    core::FileDialogs::setNextAnswer({withCommas, plain});
    child<QAction>(&page, "mnuFiles")->trigger();
    // Names with commas are taken as they are: no question, and the file keeps its name.
    QCOMPARE(entries(&page), (QStringList{withCommas, plain}));
    QVERIFY(core::MessageBox::shown().isEmpty());
    QVERIFY(QFileInfo::exists(withCommas));
    auto *tree = child<QTreeWidget>(&page, "tvBackupList");
    // After a pick the entry added last is the current one.
    QCOMPARE(tree->currentItem()->text(0), plain);
    QVERIFY(!tree->topLevelItem(0)->icon(0).isNull());

    const QString folder = dir.filePath(QStringLiteral("photos"));
    QVERIFY(QDir().mkpath(folder));
    core::FileDialogs::setNextAnswer({folder});
    child<QAction>(&page, "mnuFolder")->trigger();
    QCOMPARE(entries(&page).size(), 3);

    // A drop of local files adds each; a file inside an added folder is refused. Qt takes a drop
    // only after its drag was accepted on entering.
    QMimeData data;
    // Neither file exists on disk, so a drop is judged by its paths alone. The first is new; the
    // second lies in the "photos" folder added above.
    data.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("other.txt"))),
                  QUrl::fromLocalFile(folder + QStringLiteral("/a.jpg"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Sent to the viewport, since that is the widget of an item view that receives drag and drop
    // events.
    QCoreApplication::sendEvent(tree->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &drop);
    // Three entries plus one accepted file make four; the refused one leaves a single message.
    QCOMPARE(entries(&page).size(), 4);
    QCOMPARE(entries(&page).last(), dir.filePath(QStringLiteral("other.txt")));
    QCOMPARE(core::MessageBox::shown().size(), 1);
}

void TestSetPages::filesStoredLinesAllShown()
{
    core::BackupSetRecord stored;
    stored.Exclude = QStringLiteral("*.tmp");
    stored.Include = QStringLiteral("*.doc");
    stored.ExcludeFolders = core::kYes;
    FilesPage page;
    // Of each stored line only the part before the first tab is shown, so the second line appears
    // as "/data". Empty lines are skipped: five lines give three entries.
    page.loadRecord(stored,
                    {QString(),
                     QStringLiteral("/data\t01/02/2026 10:00:00\t100"),
                     QStringLiteral("/data/a.txt"),
                     QStringLiteral("/gone/missing.txt"),
                     QString()});
    // Lines that overlap, or name files that are gone, all stay: the editor drops nothing stored.
    QCOMPARE(
        entries(&page),
        (QStringList{QStringLiteral("/data"), QStringLiteral("/data/a.txt"), QStringLiteral("/gone/missing.txt")}));
    QVERIFY(core::MessageBox::shown().isEmpty());
    // After loading, the first entry is current, unlike after a pick, where it is the last.
    QCOMPARE(child<QTreeWidget>(&page, "tvBackupList")->currentItem()->text(0), QStringLiteral("/data"));
    core::BackupSetRecord filled;
    page.fillRecord(filled);
    QCOMPARE(filled.Exclude, stored.Exclude);
    QCOMPARE(filled.Include, stored.Include);
    QCOMPARE(filled.ExcludeFolders, core::kYes);
}

void TestSetPages::filesRecordAndRemove()
{
    FilesPage page;
    // An empty list is refused with a message, and it also leaves the remove button disabled until
    // something is added.
    QVERIFY(!page.validate());
    QCOMPARE(shownTexts(), QStringList{QStringLiteral("Please specify the files to be processed.")});
    auto *remove = child<QPushButton>(&page, "cmdRemove");
    QVERIFY(!remove->isEnabled());
    page.StickIconOntoListView(QStringLiteral("/one"));
    page.StickIconOntoListView(QStringLiteral("/two"));
    QVERIFY(remove->isEnabled());
    auto *tree = child<QTreeWidget>(&page, "tvBackupList");
    tree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    QCOMPARE(tree->topLevelItem(0)->foreground(0).color(), page.palette().color(QPalette::Disabled, QPalette::Text));
    // Guards the check above: if the palette used one colour for both states, that comparison
    // would pass without showing any greying.
    QVERIFY(page.palette().color(QPalette::Disabled, QPalette::Text)
            != page.palette().color(QPalette::Active, QPalette::Text));
    QCOMPARE(tree->topLevelItem(1)->foreground(0).style(), Qt::NoBrush); // untouched entries keep the list's colour
    // The list of chosen paths keeps unchecked entries and marks them, so unticking an entry does
    // not drop it.
    const auto paths = page.chosenPaths();
    QCOMPARE(paths.size(), std::size_t(2));
    QVERIFY(!paths[0].Checked);
    QVERIFY(paths[1].Checked);
    QVERIFY(page.validate()); // unchecked entries count

    core::BackupSetRecord record;
    // The filter controls were not touched, so these are the page's defaults: everything included
    // and no pattern excluded.
    page.fillRecord(record);
    QCOMPARE(record.Include, QStringLiteral("*.*"));
    QCOMPARE(record.Exclude, QString());
    QCOMPARE(record.ExcludeFolders, core::kYes);

    // Nothing is selected between the two clicks, so the second one works only if the page still
    // has an entry to act on after the first removal.
    remove->click();
    remove->click();
    QCOMPARE(tree->topLevelItemCount(), 0);
    QVERIFY(!remove->isEnabled());
}

void TestSetPages::zipNameBox()
{
    ArchivePage page;
    auto *name = child<QLineEdit>(&page, "txtZIPName");
    // The name box is usable only in mode 1. The page starts in another mode, so the box is
    // disabled at first.
    QVERIFY(!name->isEnabled());
    child<QRadioButton>(&page, "optCompressionType_1")->setChecked(true);
    QVERIFY(name->isEnabled());
    // Typed key by key so that the rule for typed text runs; the space becomes an underscore at
    // once, while the ending is still missing.
    QTest::keyClicks(name, QStringLiteral("My Backup"));
    QCOMPARE(name->text(), QStringLiteral("My_Backup"));
    // The page is never shown and so has no real focus to lose. Sending the event directly runs
    // the rule for leaving the box, which adds ".zip".
    QFocusEvent leave(QEvent::FocusOut);
    QCoreApplication::sendEvent(name, &leave);
    QCOMPARE(name->text(), QStringLiteral("My_Backup.zip"));

    name->setText(QStringLiteral("OLD.ZIP"));
    QCoreApplication::sendEvent(name, &leave);
    QCOMPARE(name->text(), QStringLiteral("OLD.ZIP"));

    // Another mode disables the box and keeps the name; a proposal never replaces a name.
    child<QRadioButton>(&page, "optCompressionType_2")->setChecked(true);
    QVERIFY(!name->isEnabled());
    page.proposeZipName(QStringLiteral("My Docs"));
    QCOMPARE(name->text(), QStringLiteral("OLD.ZIP"));
    // Once the box is empty, the same proposal is taken, even though mode 2 still has the box
    // disabled.
    name->clear();
    page.proposeZipName(QStringLiteral("My Docs"));
    QCOMPARE(name->text(), QStringLiteral("My_Docs.zip"));
}

void TestSetPages::archiveRecord_data()
{
    // An empty refusal means that the page must accept the input. The stored password is compared
    // only for accepted rows.
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("protection");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("storedPassword");
    QTest::newRow("plain files") << 0 << 0 << QString() << QString() << QString() << QString();
    QTest::newRow("one zip") << 1 << 0 << QString() << QString() << QString() << QString();
    QTest::newRow("zip per file") << 2 << 0 << QString() << QString() << QString() << QString();
    QTest::newRow("password without encryption is not kept")
        << 1 << 0 << QStringLiteral("pw") << QStringLiteral("pw") << QString() << QString();
    QTest::newRow("blowfish, passwords match") << 1 << 1 << QStringLiteral("Tr0ub4dor") << QStringLiteral("Tr0ub4dor")
                                               << QString() << QStringLiteral("Tr0ub4dor");
    // The two differ only in the first letter's case, so the comparison of the passwords has to be
    // exact.
    QTest::newRow("blowfish, passwords differ")
        << 1 << 1 << QStringLiteral("Tr0ub4dor") << QStringLiteral("tr0ub4dor")
        << QStringLiteral("Password and confirmation do not match.") << QString();
    // Two empty boxes do match each other, so a missing password needs its own check and its own
    // message. Compression 0 shows that protection is checked for plain files too.
    QTest::newRow("blowfish without password")
        << 0 << 1 << QString() << QString() << QStringLiteral("Please enter your password.") << QString();
}

void TestSetPages::archiveRecord()
{
    QFETCH(int, compression);
    QFETCH(int, protection);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, refusal);
    QFETCH(QString, storedPassword);
    ArchivePage page;
    child<QLineEdit>(&page, "txtZIPName")->setText(QStringLiteral("set.zip"));
    // The option's number completes its object name, such as "optCompressionType_2". The temporary
    // byte array lives until the end of the whole statement, so the pointer stays valid during the
    // search.
    child<QRadioButton>(&page, QStringLiteral("optCompressionType_%1").arg(compression).toLatin1().constData())
        ->setChecked(true);
    child<QComboBox>(&page, "cmbProtection")->setCurrentIndex(protection);
    auto *box = child<QLineEdit>(&page, "txtBFPassword");
    // The password box is enabled for protection 1 only, but it stays visible in either case
    // instead of disappearing.
    QCOMPARE(box->isEnabled(), protection == 1);
    QVERIFY(box->isVisibleTo(&page));
    QTest::keyClicks(box, password);
    QTest::keyClicks(child<QLineEdit>(&page, "txtBFConfirmation"), confirmation);

    // The refusal column serves twice: its emptiness is the expected result, and its text is the
    // only message allowed.
    QCOMPARE(page.validate(), refusal.isEmpty());
    QCOMPARE(shownTexts(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
    if (!refusal.isEmpty()) {
        return;
    }
    core::BackupSetRecord record;
    page.fillRecord(record);
    QCOMPARE(record.Compression, static_cast<qint16>(compression));
    QCOMPARE(record.ProtectData, static_cast<qint16>(protection));
    QCOMPARE(record.BFPassword, storedPassword);
    // The name is stored for each accepted row, also in the modes that have the name box disabled.
    QCOMPARE(record.ZIPName, QStringLiteral("set.zip"));
    QCOMPARE(record.Quality, QStringLiteral("5"));

    // The editor shows a stored set the same way.
    ArchivePage shown;
    shown.loadRecord(record);
    core::BackupSetRecord again;
    shown.fillRecord(again);
    // Comparing whole records also covers the fields that are not checked one by one above.
    QCOMPARE(again, record);
}

void TestSetPages::scheduleRecord_data()
{
    QTest::addColumn<bool>("scheduler");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<int>("mode");
    // Row positions in the tree, counted from 0 for both weeks and months: 30 stands for day 31,
    // and {30, 0} is stored as "1,31".
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("period");
    // Repetition and a ticked day are set here on purpose: with the scheduler off, the wizard must
    // store none of it, not even the start.
    QTest::newRow("off") << false << true << 1 << QList<int>{0} << QString() << QString() << QString();
    QTest::newRow("once at 7:05 pm") << true << false << 1 << QList<int>{0} << QStringLiteral("14/12/2026")
                                     << QStringLiteral("19:05:00") << QString();
    QTest::newRow("daily") << true << true << 0 << QList<int>{} << QStringLiteral("14/12/2026")
                           << QStringLiteral("19:05:00") << QString();
    QTest::newRow("weekly mon,fri") << true << true << 1 << QList<int>{4, 0} << QStringLiteral("14/12/2026")
                                    << QStringLiteral("19:05:00") << QStringLiteral("mon,fri");
    QTest::newRow("monthly 1,31") << true << true << 2 << QList<int>{30, 0} << QStringLiteral("14/12/2026")
                                  << QStringLiteral("19:05:00") << QStringLiteral("1,31");
}

void TestSetPages::scheduleRecord()
{
    QFETCH(bool, scheduler);
    QFETCH(bool, repeat);
    QFETCH(int, mode);
    QFETCH(QList<int>, ticked);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(QString, period);
    SchedulePage page(PageMode::Wizard);
    // A new set's start is proposed on a full hour: 9:40 turns into 10:00. The date stays the
    // 14th, as the stored StartDate shows below.
    page.setNewSetStart(QDateTime(QDate(2026, 12, 14), QTime(9, 40)));
    QCOMPARE(child<QTimeEdit>(&page, "dtTime")->time(), QTime(10, 0));
    child<QCheckBox>(&page, "chkScheduler")->setChecked(scheduler);
    child<QCheckBox>(&page, "chkRepeat")->setChecked(repeat);
    child<QRadioButton>(&page, QStringLiteral("optRepeat_%1").arg(mode).toLatin1().constData())->setChecked(true);
    // Daily has no tree of its own, so the week tree stands in for it and is expected to be
    // hidden.
    auto *tree = child<QTreeWidget>(&page, mode == 2 ? "tvScheduleMonth" : "tvScheduleWeek");
    // The page is never shown, so isVisible would be false throughout. isVisibleTo asks whether
    // the tree would appear together with its page.
    QCOMPARE(tree->isVisibleTo(&page), scheduler && repeat && mode != 0);
    for (int t : ticked) {
        tickEntry(tree, t);
    }
    child<QTimeEdit>(&page, "dtTime")->setTime(QTime(19, 5));
    QVERIFY(page.validate());

    core::BackupSetRecord record;
    // Set to 1 beforehand, so that the last check proves fillRecord writes 0 and does not merely
    // leave the field alone.
    record.Schedule.RunOnStart = 1;
    page.fillRecord(record);
    QCOMPARE(record.Schedule.Scheduler, scheduler ? core::kYes : core::kNo);
    QCOMPARE(record.Schedule.StartDate, date);
    QCOMPARE(record.Schedule.StartTime, time);
    QCOMPARE(record.Schedule.Repeat, scheduler && repeat ? core::kYes : core::kNo);
    // The mode is stored only when the set really repeats; the row "once at 7:05 pm" has mode 1
    // chosen and still stores 0.
    QCOMPARE(record.Schedule.SAccurancy, static_cast<qint16>(scheduler && repeat ? mode : 0));
    QCOMPARE(record.Schedule.Period, period);
    QCOMPARE(record.Schedule.RunOnStart, qint16(0));
}

void TestSetPages::scheduleWithoutDayRefused()
{
    SchedulePage page(PageMode::Wizard);
    child<QCheckBox>(&page, "chkScheduler")->setChecked(true);
    child<QCheckBox>(&page, "chkRepeat")->setChecked(true);
    for (const char *mode : {"optRepeat_1", "optRepeat_2"}) {
        // Clears the message of the previous pass, so the count of one belongs to the mode under
        // test.
        core::MessageBox::clearShown();
        child<QRadioButton>(&page, mode)->setChecked(true);
        QVERIFY2(!page.validate(), mode);
        QCOMPARE(core::MessageBox::shown().size(), 1);
    }
    // A click on a day's name ticks it, as a click on its box does (and only once).
    page.resize(560, 420);
    page.show();
    auto *month = child<QTreeWidget>(&page, "tvScheduleMonth");
    // Each row is clicked twice, once on the box and once on the name, in both orders. Every row
    // therefore ends unticked, and the refusal checked after the loop depends on that.
    const struct
    {
        int row;
        bool onBox;
    } clicks[] = {{1, true}, {1, false}, {2, false}, {2, true}};
    for (const auto &click : clicks) {
        QTreeWidgetItem *day = month->topLevelItem(click.row);
        const QRect row = month->visualItemRect(day);
        QStyleOptionViewItem option;
        // initFrom fills in the rectangle of the whole tree, so the row's rectangle has to be set
        // after it. Without the check indicator feature the style would reserve no place for a
        // box.
        option.initFrom(month);
        option.rect = row;
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = month->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, month);
        const Qt::CheckState before = day->checkState(0);
        // Row rectangles are in viewport coordinates, so the click goes to the viewport. The point
        // 4 pixels from the row's right end lies well away from the box.
        QTest::mouseClick(month->viewport(),
                          Qt::LeftButton,
                          {},
                          click.onBox ? box.center() : QPoint(row.right() - 4, row.center().y()));
        // A click handled twice would toggle the day and toggle it back, leaving the state equal
        // to `before`.
        QVERIFY(day->checkState(0) != before);
    }

    // Ticks of the other mode's tree do not count.
    tickEntry(child<QTreeWidget>(&page, "tvScheduleWeek"), 2);
    // Monthly is still chosen, so the ticked weekday does not help. Switching to weekly makes the
    // same tick count.
    QVERIFY(!page.validate());
    child<QRadioButton>(&page, "optRepeat_1")->setChecked(true);
    QVERIFY(page.validate());
}

void TestSetPages::scheduleLoadedFromSet()
{
    core::ScheduleRecord stored;
    stored.Scheduler = core::kYes;
    stored.StartDate = QStringLiteral("02/01/2027");
    stored.StartTime = QStringLiteral("08:30:00");
    stored.Repeat = core::kYes;
    stored.SAccurancy = 1;
    stored.Period = QStringLiteral("mon,fri");
    SchedulePage page(PageMode::Editor);
    // Differs from the stored start in date and time, so a page that took its start from `now`
    // would fail the comparison of the records.
    const QDateTime now(QDate(2026, 12, 14), QTime(15, 20, 10));
    page.loadRecord(stored, now);
    QVERIFY(child<QCheckBox>(&page, "chkRepeat")->isEnabled());
    QVERIFY(child<QTreeWidget>(&page, "tvScheduleWeek")->isVisibleTo(&page));
    // Row 0 is Monday, which is why the stored key "mon" ticks the first row.
    QCOMPARE(child<QTreeWidget>(&page, "tvScheduleWeek")->topLevelItem(0)->text(0), QStringLiteral("Monday"));
    core::BackupSetRecord record;
    page.fillRecord(record);
    QCOMPARE(record.Schedule, stored);

    // Clearing the scheduler disables and hides the repetition; checking it again brings it back.
    child<QCheckBox>(&page, "chkScheduler")->setChecked(false);
    QVERIFY(!child<QRadioButton>(&page, "optRepeat_1")->isEnabled());
    QVERIFY(!child<QTreeWidget>(&page, "tvScheduleWeek")->isVisibleTo(&page));
    child<QCheckBox>(&page, "chkScheduler")->setChecked(true);
    QVERIFY(child<QTreeWidget>(&page, "tvScheduleWeek")->isVisibleTo(&page));

    SchedulePage off(PageMode::Editor);
    // An empty record has no start of its own, so the controls show `now` instead. Only the hour
    // is compared; the minutes are left open here.
    off.loadRecord(core::ScheduleRecord{}, now);
    QCOMPARE(child<QDateEdit>(&off, "dtDate")->date(), now.date());
    QCOMPARE(child<QTimeEdit>(&off, "dtTime")->time().hour(), 15);
}

// Every day's row is taller than its check box, so boxes neither touch nor get cut at the frame.
void TestSetPages::scheduleRowsFitTheirCheckBoxes()
{
    SchedulePage page(PageMode::Editor);
    page.resize(560, 420);
    // Row rectangles and isVisible are only meaningful once the page is shown and laid out.
    page.show();
    child<QCheckBox>(&page, "chkScheduler")->setChecked(true);
    child<QCheckBox>(&page, "chkRepeat")->setChecked(true);
    for (const char *option : {"optRepeat_1", "optRepeat_2"}) {
        child<QRadioButton>(&page, option)->setChecked(true);
        // Comparing with a QLatin1String compares the characters; two plain `const char *` values
        // would be compared by address.
        auto *tree = child<QTreeWidget>(&page, option == QLatin1String("optRepeat_1") ? "tvScheduleWeek" : "tvScheduleMonth");
        QVERIFY(tree->isVisible());
        // The height comes from the tree's own style, so the limit follows the style in use. With
        // an indicator of 16 pixels, a row needs at least 20.
        const int indicator = tree->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, tree);
        for (int i : {0, 1, tree->topLevelItemCount() - 1}) {
            const QRect row = tree->visualItemRect(tree->topLevelItem(i));
            QVERIFY2(row.height() >= indicator + 4, qPrintable(QStringLiteral("row %1: %2 px").arg(i).arg(row.height())));
        }
        // The first row must begin inside the viewport and not be cut off at its upper edge.
        QVERIFY(tree->visualItemRect(tree->topLevelItem(0)).top() >= 0);
    }
}

void TestSetPages::timeStampDialogFromPage()
{
    TimeStampPage page;
    auto *button = child<QPushButton>(&page, "cmdTimestampsSettings");
    // The settings button depends on the time stamp box, so the dialog cannot be opened while
    // stamps are off.
    QVERIFY(!button->isEnabled());
    child<QCheckBox>(&page, "chkTimestamps")->setChecked(true);
    QVERIFY(button->isEnabled());

    core::BackupSetRecord record;
    // Nothing but the box was touched, so these are the defaults that a new set stores.
    page.fillRecord(record);
    QCOMPARE(record.UseTimeStamp, core::kYes);
    QCOMPARE(record.Accurancy, qint16(3));
    QCOMPARE(record.TimeStampFormat, QStringLiteral("mmmm dd, yyyy# (hh.mm)"));
    QCOMPARE(record.FormatIndex, qint16(3));
    QCOMPARE(record.DeleteBackups, qint16(0));
    QCOMPARE(record.KeepVersions, qint16(7));
    QCOMPARE(record.KeepQuantity, qint16(30));
    QCOMPARE(record.KeepPeriodAccurancy, qint16(0));

    const TimeStampSettings before = page.settings();
    // Has to be set up before the click: the click opens a modal dialog and returns only after
    // that dialog is closed, which the function passed here does.
    onModal([](QWidget *dialog) {
        child<QComboBox>(dialog, "cmbAccurancy")->setCurrentIndex(2);
        child<QPushButton>(dialog, "cmdCancel")->click();
    });
    button->click();
    // The accuracy was changed in the dialog before cancelling, so equal settings show that the
    // dialog's changes reach the page only through OK.
    QCOMPARE(page.settings(), before);

    onModal([](QWidget *dialog) {
        child<QComboBox>(dialog, "cmbAccurancy")->setCurrentIndex(2);
        child<QRadioButton>(dialog, "optRemoveVersions_1")->setChecked(true);
        child<QLineEdit>(dialog, "txtVersions")->setText(QStringLiteral("10"));
        child<QPushButton>(dialog, "cmdOK")->click();
    });
    button->click();
    page.fillRecord(record);
    // Only the accuracy was chosen, yet the format changed with it: its index went from 3 to 0.
    // Formats belong to an accuracy, so the old one is not kept.
    QCOMPARE(record.Accurancy, qint16(2));
    QCOMPARE(record.TimeStampFormat, QStringLiteral("-yyyy_mm_dd-#-hh-"));
    QCOMPARE(record.FormatIndex, qint16(0));
    QCOMPARE(record.DeleteBackups, qint16(1));
    QCOMPARE(record.KeepVersions, qint16(10));
    // The dialog did not touch this value, so it keeps its default of 30 while KeepVersions moves
    // from 7 to 10.
    QCOMPARE(record.KeepQuantity, qint16(30));
}

// Choices live in the pages' members: a translation file that carries captions for every control
// (also for names that once held values) changes captions only.
void TestSetPages::translationKeepsValues()
{
    // The object name matches the FRMWIZARD prefix of the translation tags below. The pages are
    // children of this widget, so the translation reaches them through it, and it deletes them at
    // the end.
    QWidget host;
    host.setObjectName(QStringLiteral("frmWizard"));
    auto *files = new FilesPage(&host);
    auto *stamps = new TimeStampPage(&host);
    auto *archive = new ArchivePage(&host);
    auto *schedule = new SchedulePage(PageMode::Wizard, &host);

    files->StickIconOntoListView(QStringLiteral("/data"));
    child<QCheckBox>(stamps, "chkTimestamps")->setChecked(true);
    // Differs from the defaults seen in timeStampDialogFromPage, such as accuracy 1 instead of 3,
    // so settings that fell back to their defaults would be noticed.
    TimeStampSettings settings;
    settings.accuracy = 1;
    settings.format = QStringLiteral("dd mmmm yyyy");
    settings.formatIndex = 2;
    settings.deleteRule = 1;
    settings.keepVersions = 4;
    stamps->setSettings(settings);
    child<QRadioButton>(archive, "optCompressionType_1")->setChecked(true);
    child<QLineEdit>(archive, "txtZIPName")->setText(QStringLiteral("docs.zip"));
    child<QCheckBox>(schedule, "chkScheduler")->setChecked(true);
    child<QCheckBox>(schedule, "chkRepeat")->setChecked(true);
    child<QRadioButton>(schedule, "optRepeat_1")->setChecked(true);
    tickEntry(child<QTreeWidget>(schedule, "tvScheduleWeek"), 0);

    // All four pages write into the same record, each its own part, so one comparison covers the
    // whole set.
    const auto fill = [&] {
        core::BackupSetRecord record;
        files->fillRecord(record);
        stamps->fillRecord(record);
        archive->fillRecord(record);
        schedule->fillRecord(record);
        return record;
    };
    const core::BackupSetRecord before = fill();

    // A tag joins the form's and the control's name in upper case and drops the control's
    // underscore: optRepeat_1 is found as OPTREPEAT1. Entries such as "yyyy", "0" and "9" look
    // like values, and would alter the record if a page read its choices from captions.
    const QStringList items = {
        QStringLiteral("\t\t<FRMWIZARD_CHKTIMESTAMPS>Zeitstempel</FRMWIZARD_CHKTIMESTAMPS>"),
        QStringLiteral("\t\t<FRMWIZARD_LBLTSFORMAT>yyyy</FRMWIZARD_LBLTSFORMAT>"),
        QStringLiteral("\t\t<FRMWIZARD_LBLTSACCURANCY>0</FRMWIZARD_LBLTSACCURANCY>"),
        QStringLiteral("\t\t<FRMWIZARD_LBLSTEP>9</FRMWIZARD_LBLSTEP>"),
        QStringLiteral("\t\t<FRMWIZARD_OPTCOMPRESSIONTYPE1>Ein Archiv</FRMWIZARD_OPTCOMPRESSIONTYPE1>"),
        QStringLiteral("\t\t<FRMWIZARD_OPTREPEAT1>Woechentlich</FRMWIZARD_OPTREPEAT1>"),
        QStringLiteral("\t\t<FRMWIZARD_LBLPASSWORDMATCH>x</FRMWIZARD_LBLPASSWORDMATCH>"),
        QStringLiteral("\t\t<FRMWIZARD_CMDADD>Hinzufuegen</FRMWIZARD_CMDADD>"),
    };
    const QString file =
        QStringLiteral("<LANGUAGE_GROUP xml:lang=\"de\">\r\n\t<LANGUAGE_NAME>Deutsch</LANGUAGE_NAME>\r\n"
                       "\t<TRANSLATION_ITEMS>\r\n")
        + items.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\t</TRANSLATION_ITEMS>\r\n</LANGUAGE_GROUP>\r\n");
    // The file must be in place before ChangeLanguage runs, and the name passed there has to equal
    // the LANGUAGE_NAME in the file.
    m_home->home().write(QString::fromLatin1(modLanguages::kLocalizationFileName), file.toUtf8());
    modLanguages::LanguageEngine().ChangeLanguage(&host, QStringLiteral("Deutsch"));

    // Shows that the translation really was applied. Without this, the comparison below would also
    // pass if the file had never been read.
    QCOMPARE(child<QCheckBox>(stamps, "chkTimestamps")->text(), QStringLiteral("Zeitstempel"));
    QCOMPARE(child<QRadioButton>(schedule, "optRepeat_1")->text(), QStringLiteral("Woechentlich"));
    QCOMPARE(fill(), before);
    QCOMPARE(stamps->settings(), settings);
}

// Widgets need a full QApplication, which this macro creates, unlike the variant without a GUI.
// The moc include below supplies the meta-object code for the class declared in this .cpp file.
QTEST_MAIN(TestSetPages)
#include "tst_setpages.moc"
