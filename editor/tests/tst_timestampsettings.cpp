/*
 * Drives the time-stamp settings dialog through its child widgets and compares the record it gives
 * back. A record goes in through setSettings(), the test changes boxes and fields, OK or Cancel
 * ends the dialog, and settings() returns either the new choice or the record that came in. The
 * sample texts in the format list are built from the start date and time in the shared state, so
 * init() fixes both before each test. Refused input is seen through the recorded message boxes.
 */
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/modLanguages.h"
#include "editor/frmTimeStampSettings.h"
#include "editor/tests/EditorTestSupport.h"

using editor::TimeStampSettings;
using editortest::child;

namespace
{

// Lets a test compare the whole list at once, so that a missing, extra or reordered entry fails.
QStringList items(const QComboBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) {
        texts << list->itemText(i);
    }
    return texts;
}

} // namespace

class TestTimeStampSettings final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void designValues();
    void accuracy_data();
    void accuracy();
    void samplesShownWhole_data();
    void samplesShownWhole();
    void keepLast_data();
    void keepLast();
    void storedPeriodRule();

private:
    // Held by pointer so that each test function, and each data row, gets a fresh Home: QtTest
    // calls init() and cleanup() around every row.
    std::unique_ptr<editortest::Home> m_home;
};

// The day 14 cannot be mistaken for a month, and 09 and 05 show that leading zeros are kept.
// Expected samples such as "-2026_12_14--09_05-" depend on these two values.
void TestTimeStampSettings::init()
{
    m_home = std::make_unique<editortest::Home>();
    core::shared().AppStartDate = QStringLiteral("14/12/2026");
    core::shared().AppStartTime = QStringLiteral("09:05:07");
}

// Runs even when a check has failed. Dropping the Home here matters: make_unique in the next
// init() builds the new one before the assignment would destroy the old one.
void TestTimeStampSettings::cleanup()
{
    m_home.reset();
}

// A default record means minute accuracy, the fourth format and no deletion. The 7 versions and 30
// days are filled in although the rule that uses them is off.
void TestTimeStampSettings::designValues()
{
    frmTimeStampSettings dialog;
    dialog.setSettings(TimeStampSettings{});
    QCOMPARE(child<QComboBox>(&dialog, "cmbAccurancy")->currentText(), QStringLiteral("minute"));
    QCOMPARE(child<QComboBox>(&dialog, "cmbTimestampFormat")->currentIndex(), 3);
    QVERIFY(child<QRadioButton>(&dialog, "optRemoveVersions_0")->isChecked());
    QVERIFY(!child<QLineEdit>(&dialog, "txtVersions")->isEnabled());
    QCOMPARE(child<QLineEdit>(&dialog, "txtVersions")->text(), QStringLiteral("7"));
    QCOMPARE(child<QLineEdit>(&dialog, "txtPeriod")->text(), QStringLiteral("30"));
    // The window is as tall as what it shows: no gap where the hidden period row sits.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // geometry() counts from the parent widget, so these comparisons rely on the controls sitting
    // directly in the dialog.
    const QRect buttons = child<QPushButton>(&dialog, "cmdOK")->geometry();
    const QRect keepLast = child<QLineEdit>(&dialog, "txtVersions")->geometry();
    // The limit follows the style's spacing: with 6 pixels it is 3 * 6 + 4 = 22.
    QVERIFY2(buttons.top() - keepLast.bottom() < 3 * dialog.layout()->spacing() + 4,
             qPrintable(
                 QStringLiteral("%1 px between the last row and the buttons").arg(buttons.top() - keepLast.bottom())));
    // The same limit holds below the buttons, so the spare height cannot have moved there either.
    QVERIFY(dialog.height() - buttons.bottom() < 3 * dialog.layout()->spacing() + 4);
    // Cancel hands back what came in.
    child<QComboBox>(&dialog, "cmbAccurancy")->setCurrentIndex(0);
    // The accuracy was just changed to month; after Cancel that change must not show in
    // settings().
    child<QPushButton>(&dialog, "cmdCancel")->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.settings(), TimeStampSettings{});
}

// In each row "selected" is the last entry of the list, which the dialog picks by itself after a
// change of accuracy, and "pattern" is the format stored for that entry.
void TestTimeStampSettings::accuracy_data()
{
    QTest::addColumn<int>("accuracy");
    QTest::addColumn<QStringList>("samples");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("pattern");
    // Taken from the system locale, so the expected texts follow the language of the machine.
    // Month 12 has to agree with the date set in init().
    const QString month = QLocale::system().standaloneMonthName(12, QLocale::LongFormat);
    QTest::newRow("month") << 0
                           << QStringList{QStringLiteral("-2026_12-"),
                                          QStringLiteral("2026 ") + month,
                                          month + QStringLiteral(" 2026")}
                           << 2 << QStringLiteral("mmmm yyyy");
    QTest::newRow("day") << 1
                         << QStringList{QStringLiteral("-2026_12_14-"),
                                        QStringLiteral("2026 ") + month + QStringLiteral(" 14"),
                                        QStringLiteral("14 ") + month + QStringLiteral(" 2026"),
                                        month + QStringLiteral(" 14, 2026")}
                         << 3 << QStringLiteral("mmmm dd, yyyy");
    // There is a single sample here, so the selection is 0. The # of the pattern does not appear
    // in the sample: "-yyyy_mm_dd-#-hh-" gives "-2026_12_14--09-".
    QTest::newRow("hour") << 2 << QStringList{QStringLiteral("-2026_12_14--09-")} << 0
                          << QStringLiteral("-yyyy_mm_dd-#-hh-");
    // In these patterns mm is the month, 12, in the date part and the minutes, 05, after hh. With
    // an English locale the chosen pattern gives "December 14, 2026 (09.05)".
    QTest::newRow("minute") << 3
                            << QStringList{QStringLiteral("-2026_12_14--09_05-"),
                                           QStringLiteral("2026 ") + month + QStringLiteral(" 14 (09.05)"),
                                           QStringLiteral("14 ") + month + QStringLiteral(" 2026 (09.05)"),
                                           month + QStringLiteral(" 14, 2026 (09.05)")}
                            << 3 << QStringLiteral("mmmm dd, yyyy# (hh.mm)");
}

void TestTimeStampSettings::accuracy()
{
    QFETCH(int, accuracy);
    QFETCH(QStringList, samples);
    QFETCH(int, selected);
    QFETCH(QString, pattern);
    TimeStampSettings start;
    // A QComboBox signals a change only when its index really changes, so the start must differ
    // from the row's accuracy: row 3 starts at 0, the others at 3.
    start.accuracy = accuracy == 3 ? 0 : 3; // choosing always rebuilds the list
    start.formatIndex = 0;
    // The pattern has to match formatIndex 0 for the starting record to be consistent.
    start.format = editor::timeStampPatterns(start.accuracy).constFirst();
    frmTimeStampSettings dialog;
    dialog.setSettings(start);
    child<QComboBox>(&dialog, "cmbAccurancy")->setCurrentIndex(accuracy);
    auto *formats = child<QComboBox>(&dialog, "cmbTimestampFormat");
    QCOMPARE(items(formats), samples);
    QCOMPARE(formats->currentIndex(), selected);
    child<QPushButton>(&dialog, "cmdOK")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const TimeStampSettings chosen = dialog.settings();
    QCOMPARE(chosen.accuracy, accuracy);
    QCOMPARE(chosen.formatIndex, selected);
    QCOMPARE(chosen.format, pattern);
    // From here on the fields the test never touched: they must come through OK with their
    // defaults.
    QCOMPARE(chosen.deleteRule, 0);
    QCOMPARE(chosen.keepVersions, 7);
    QCOMPARE(chosen.keepPeriod, 30);
    QCOMPARE(chosen.periodUnit, 0);
}

// The rows switch between lists of different width in both directions, as a box sized once for its
// first list would cut off longer samples.
void TestTimeStampSettings::samplesShownWhole_data()
{
    QTest::addColumn<int>("opened");
    QTest::addColumn<int>("chosen");
    QTest::newRow("month, then minute") << 0 << 3;
    QTest::newRow("hour, then day") << 2 << 1;
    QTest::newRow("minute, then month") << 3 << 0;
}

// The longest sample of the accuracy chosen after the window opened is shown whole.
void TestTimeStampSettings::samplesShownWhole()
{
    QFETCH(int, opened);
    QFETCH(int, chosen);
    TimeStampSettings start;
    start.accuracy = opened;
    start.formatIndex = 0;
    frmTimeStampSettings dialog;
    dialog.setSettings(start);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    child<QComboBox>(&dialog, "cmbAccurancy")->setCurrentIndex(chosen);
    auto *formats = child<QComboBox>(&dialog, "cmbTimestampFormat");
    // In the day and minute lists the comma makes the last sample one character longer than the
    // others with a month name.
    formats->setCurrentIndex(formats->count() - 1);
    // A box of the same style and font that fits these samples from the start.
    QComboBox fitted;
    fitted.setFont(formats->font());
    // With this policy the size hint follows the present entries, so it can serve as the width
    // needed.
    fitted.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    fitted.addItems(items(formats));
    // A new layout may only come with a later event, so the width is polled instead of read once.
    QTRY_VERIFY2(
        formats->width() >= fitted.sizeHint().width(),
        qPrintable(QStringLiteral("%1 px wide, %2 px needed").arg(formats->width()).arg(fitted.sizeHint().width())));
    QVERIFY(dialog.frameGeometry().width() <= 1280);
}

// Only whole numbers from 1 up are accepted; the refused rows cover zero, a sign, a fraction,
// letters and no input.
void TestTimeStampSettings::keepLast_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ten") << QStringLiteral("10") << true;
    QTest::newRow("one") << QStringLiteral("1") << true;
    QTest::newRow("zero would delete every version") << QStringLiteral("0") << false;
    QTest::newRow("negative") << QStringLiteral("-3") << false;
    QTest::newRow("fraction") << QStringLiteral("2.5") << false;
    QTest::newRow("text") << QStringLiteral("abc") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestTimeStampSettings::keepLast()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    frmTimeStampSettings dialog;
    dialog.setSettings(TimeStampSettings{});
    // Choosing this rule is what enables the versions field, which is off in a default record.
    child<QRadioButton>(&dialog, "optRemoveVersions_1")->setChecked(true);
    QVERIFY(child<QLineEdit>(&dialog, "txtVersions")->isEnabled());
    child<QLineEdit>(&dialog, "txtVersions")->setText(typed);
    child<QPushButton>(&dialog, "cmdOK")->click();
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    // One message for a refusal and none otherwise. This counts on the list of messages being
    // empty when the row starts.
    QCOMPARE(core::MessageBox::shown().size(), accepted ? 0 : 1);
    if (accepted) {
        QCOMPARE(dialog.settings().deleteRule, 1);
        QCOMPARE(dialog.settings().keepVersions, typed.toInt());
    } else {
        // A refused OK takes over nothing, not even the rule: deleteRule is still 0 although the
        // second radio button is checked.
        QCOMPARE(dialog.settings(), TimeStampSettings{});
    }
}

// The period rule (2) is loaded from a record and must survive OK unchanged. keepVersions is 0,
// which keepLast() shows to be refused under rule 1, but here it must not stop OK.
void TestTimeStampSettings::storedPeriodRule()
{
    TimeStampSettings stored;
    stored.deleteRule = 2;
    stored.keepPeriod = 12;
    stored.periodUnit = 1;
    stored.keepVersions = 0; // a value the rule in force does not use is carried as it is
    frmTimeStampSettings dialog;
    dialog.setSettings(stored);
    QVERIFY(child<QRadioButton>(&dialog, "optRemoveVersions_2")->isChecked());
    QVERIFY(child<QLineEdit>(&dialog, "txtPeriod")->isEnabled());
    QCOMPARE(child<QComboBox>(&dialog, "cmbPeriod")->currentIndex(), 1);
    child<QPushButton>(&dialog, "cmdOK")->click();
    // Comparing the whole record also covers the accuracy and the format, which nobody touched.
    QCOMPARE(dialog.settings(), stored);
}

QTEST_MAIN(TestTimeStampSettings)
#include "tst_timestampsettings.moc"
