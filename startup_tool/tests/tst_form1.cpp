/*
 * Drives the real window through its widgets, found by object name, and checks the fields, what is
 * visible, the message boxes and the entry files on disk. Every test starts from a new TestHome
 * and a small folder of programs whose sizes and permissions are chosen to exercise the list and
 * the proposal. Message boxes are read back from core::MessageBox::shown(), and a FakeShell
 * records program starts in the test that causes them. The object names in the form and the
 * strings here must therefore stay in step.
 */
#include <memory>

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "core/Prompts.h"
#include "core/testsupport/FakeShell.h"
#include "core/testsupport/TestHome.h"
#include "startup_tool/Form1.h"
#include "startup_tool/tests/ProgramFolderFixture.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

using bootlatchtest::writeProgram;

namespace
{

// A missing field gives "", which fails the comparisons here, as they all expect some text.
QString text(const QWidget &window, const char *name)
{
    if (const auto *field = window.findChild<QLineEdit *>(QLatin1String(name))) {
        return field->text();
    }
    return QString();
}

// Null when no push button has that name. The callers use the result without a check, so the name
// must match the form.
QPushButton *button(const QWidget &window, const char *name)
{
    return window.findChild<QPushButton *>(QLatin1String(name));
}

} // namespace

// Qt Test runs each private slot as a test, except init and cleanup, which it calls before and
// after each of them.
class TestForm1 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void opensSmallWithTheLargestProgramProposed();
    void advancedGrowsTheWindowOnce();
    void pickingFromTheListFillsTheFields();
    void buttonsWorkOnTheFieldsAndSayWhatHappened();
    void hiddenButtonStartsACopyThroughPkexec();
    void namesWhatItCannotList();

private:
    // Held by pointer so that init can build a new home for each test and cleanup can end it
    // before the next one.
    std::unique_ptr<testsupport::TestHome> m_home;
    QString m_folder;
};

void TestForm1::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    m_folder = m_home->file(QStringLiteral("bin"));
    writeProgram(m_folder, QStringLiteral("bootlatch"), 100);
    writeProgram(m_folder, QStringLiteral("korvane"), 900);
    writeProgram(m_folder, QStringLiteral("Extract.EXE"), 900);
    // The largest file of all, but not executable: it would be proposed if the list did not leave
    // it out.
    writeProgram(m_folder, QStringLiteral("readme.txt"), 5000, false);
}

void TestForm1::cleanup()
{
    m_home.reset();
}

void TestForm1::opensSmallWithTheLargestProgramProposed()
{
    Form1 window(m_folder);
#ifdef Q_OS_WIN
    QCOMPARE(window.windowTitle(), QStringLiteral("VISTA - Bootlatch"));
#else
    // Nothing speaks of Windows where the tool runs elsewhere.
    QCOMPARE(window.windowTitle(), QStringLiteral("Bootlatch"));
    QVERIFY(!window.findChild<QLabel *>(QStringLiteral("Label1"))->text().contains(QStringLiteral("Vista")));
#endif
    // Equal sizes: the first in the list's order wins.
    QCOMPARE(text(window, "txtName"), QStringLiteral("Extract"));
    // The path keeps the ".EXE" that the name has lost, since it must still name the file.
    QCOMPARE(text(window, "txtPath"), m_folder + QStringLiteral("/Extract.EXE"));

    const auto *list = window.findChild<QListWidget *>(QStringLiteral("File1"));
    QVERIFY(list != nullptr);
    QStringList listed;
    for (int i = 0; i < list->count(); ++i) {
        listed << list->item(i)->text();
    }
    // A plain comparison by character code would put "Extract.EXE" first, because capitals come
    // before small letters. readme.txt is absent for want of the execute permission.
    QCOMPARE(listed,
             (QStringList{QStringLiteral("bootlatch"), QStringLiteral("Extract.EXE"), QStringLiteral("korvane")}));

    for (const char *name : {"Command1", "Command2", "Command3"}) {
        QVERIFY(button(window, name)->font().bold());
    }
    // Running it with administrator rights is explained for this platform.
    QVERIFY(
        window.findChild<QLabel *>(QStringLiteral("Label1"))->text().contains(QStringLiteral("administrator rights")));
#ifndef Q_OS_WIN
    // Only the lists for all users need the rights, and programs here are no EXE files.
    for (const char *name : {"Label1", "Label6"}) {
        const QString label = window.findChild<QLabel *>(QLatin1String(name))->text();
        QVERIFY2(label.contains(QStringLiteral("for all users")) && !label.contains(QStringLiteral("must")),
                 qPrintable(label));
    }
    QVERIFY(!window.findChild<QLabel *>(QStringLiteral("Label5"))->text().contains(QStringLiteral("EXE")));
#endif
    // Nothing was left out of the list, so nothing says so.
    const auto *leftOut = window.findChild<QLabel *>(QStringLiteral("lblLeftOut"));
    // QVERIFY leaves the test when it fails, so the use of leftOut further down never meets a null
    // pointer.
    QVERIFY(leftOut != nullptr);

    window.show();
    // Children of a window that is not shown are never visible, so without this wait the negative
    // checks below would prove nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(button(window, "Command1")->isVisible());
    QVERIFY(!button(window, "Command4")->isVisible());
    QVERIFY(!list->isVisible());
    QVERIFY(!window.findChild<QLineEdit *>(QStringLiteral("txtName"))->isVisible());
    QVERIFY(!leftOut->isVisible());
}

void TestForm1::advancedGrowsTheWindowOnce()
{
    Form1 window(m_folder);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize small = window.size();
    QPushButton *advanced = button(window, "Command5");

    QTest::mouseClick(advanced, Qt::LeftButton);
    const QSize grown = window.size();
    // Only the height may change: the uncovered part lies below the buttons.
    QCOMPARE(grown.width(), small.width());
    QVERIFY(grown.height() > small.height());
    QCOMPARE(advanced->text(), QStringLiteral("Advanced >>"));
    const auto *list = window.findChild<QListWidget *>(QStringLiteral("File1"));
    QVERIFY(list->isVisible());
    // Everything below fits: the list ends inside the window.
    QVERIFY(list->geometry().bottom() < window.height());

    // The second click must neither grow the window again nor fold it back: same size, list still
    // visible.
    QTest::mouseClick(advanced, Qt::LeftButton);
    QCOMPARE(window.size(), grown);
    QVERIFY(list->isVisible());
}

void TestForm1::pickingFromTheListFillsTheFields()
{
    Form1 window(m_folder);
    auto *list = window.findChild<QListWidget *>(QStringLiteral("File1"));
    auto *name = window.findChild<QLineEdit *>(QStringLiteral("txtName"));
    // No program in the folder leads to this name, so an unwanted refill of the fields would show.
    name->setText(QStringLiteral("typed"));

    // Taking the focus picks nothing.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Uncovers the list first, because a hidden widget does not take the focus and the next check
    // would then be empty.
    QTest::mouseClick(button(window, "Command5"), Qt::LeftButton);
    list->setFocus();
    QCOMPARE(name->text(), QStringLiteral("typed"));

    // Row 2 is "korvane" in the order bootlatch, Extract.EXE, korvane. Changing the current row is
    // enough to fill the fields; no click is needed.
    list->setCurrentRow(2);
    QCOMPARE(name->text(), QStringLiteral("korvane"));
    QCOMPARE(text(window, "txtPath"), m_folder + QStringLiteral("/korvane"));
}

void TestForm1::buttonsWorkOnTheFieldsAndSayWhatHappened()
{
    Form1 window(m_folder);
    window.findChild<QLineEdit *>(QStringLiteral("txtName"))->setText(QStringLiteral("Korvane"));
    window.findChild<QLineEdit *>(QStringLiteral("txtPath"))->setText(QStringLiteral("/opt/My Apps/korvane"));
    const QString user = bootlatchtest::userEntry(*m_home, QStringLiteral("Korvane"));
    const QString all = bootlatchtest::allUsersEntry(*m_home, QStringLiteral("Korvane"));
    // The space in the path is why the expected Exec value stands in quotes.
    const QString entry =
        bootlatchtest::entryText(QStringLiteral("Korvane"), QStringLiteral("\"/opt/My Apps/korvane\""));

    // The order of the clicks matters. Command1 writes the user's entry, Command3 writes the one
    // for all users and must take the user's away, and Command2 then finds only the all-users
    // entry to remove.
    button(window, "Command1")->click();
    QCOMPARE(bootlatchtest::readText(user), entry);
    button(window, "Command3")->click();
    QCOMPARE(bootlatchtest::readText(all), entry);
    QVERIFY(!QFile::exists(user));
    button(window, "Command2")->click();
    QVERIFY(!QFile::exists(all));

    const QList<core::MessageBox::Shown> shown = core::MessageBox::shown();
    QCOMPARE(shown.size(), 3);
    QStringList texts;
    for (const core::MessageBox::Shown &box : shown) {
        QCOMPARE(box.title, QStringLiteral("Bootlatch"));
        // No warning even for the first click, although there was no all-users entry to remove.
        QCOMPARE(box.icon, core::MessageBox::Icon::NoIcon);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        texts << box.text;
    }
    QCOMPARE(texts,
             (QStringList{QStringLiteral("This program has been added to the startup list for the current account."),
                          QStringLiteral("This program has been added to the startup list for the all accounts."),
                          QStringLiteral("This program has been removed from the startup list for all accounts.")}));

    // A refused input is said, and nothing is written.
    window.findChild<QLineEdit *>(QStringLiteral("txtName"))->setText(QStringLiteral(".."));
    button(window, "Command1")->click();
    QCOMPARE(core::MessageBox::shown().last().icon, core::MessageBox::Icon::Warning);
    // The file an entry called ".." would get: the two dots followed by ".desktop".
    QVERIFY(!QFile::exists(m_home->configHome() + QStringLiteral("/autostart/...desktop")));
}

void TestForm1::hiddenButtonStartsACopyThroughPkexec()
{
    QTemporaryDir bin;
    // The search path holds one empty folder, so a pkexec installed on the machine cannot be
    // found. The old value comes back when the test ends.
    bootlatchtest::ScopedVariable path("PATH", bin.path());
    bootlatchtest::ScopedVariable display("DISPLAY", QStringLiteral(":3"));
    // A null text unsets the variable, so no XAUTHORITY setting appears among the arguments below.
    bootlatchtest::ScopedVariable authority("XAUTHORITY", QString());
    testsupport::FakeShell shell;
    Form1 window(m_folder);
    QPushButton *hidden = button(window, "Command4");

    // Without pkexec nothing starts and the user is told why.
    hidden->click();
    QVERIFY(shell.started.isEmpty());
    QCOMPARE(core::MessageBox::shown().size(), 1);
    QCOMPARE(core::MessageBox::shown().first().icon, core::MessageBox::Icon::Warning);
    QVERIFY(core::MessageBox::shown().first().text.startsWith(QStringLiteral("pkexec was not found")));

    // The execute permission is what the search looks for; the content does not matter, as the
    // fake shell only records the start. The second click finds the file because the search runs
    // anew each time.
    writeProgram(bin.path(), QStringLiteral("pkexec"), 1);
    hidden->click();
    QCOMPARE(shell.started.size(), 1);
    QCOMPARE(shell.started.first().program, bin.path() + QStringLiteral("/pkexec"));
    // The order is part of the contract: env takes leading NAME=value arguments as settings and
    // the first one without "=" as the program.
    QCOMPARE(
        shell.started.first().arguments,
        (QStringList{QStringLiteral("env"), QStringLiteral("DISPLAY=:3"), QCoreApplication::applicationFilePath()}));
    QCOMPARE(shell.started.first().workingFolder, m_folder);
    // Still the one box from the first click: a successful start shows none.
    QCOMPARE(core::MessageBox::shown().size(), 1);
}

// A file whose name is not UTF-8 can be neither listed nor registered: the window says so where
// it opens, not only below "Advanced >>".
void TestForm1::namesWhatItCannotList()
{
#ifndef Q_OS_UNIX
    QSKIP("File names are UTF-16 text here: every one can be listed.");
#else
    // In UTF-8 the byte 0xe9 opens a sequence of three bytes. Nothing follows it here, so the name
    // cannot be decoded.
    const QByteArray path = QFile::encodeName(m_folder) + QByteArrayLiteral("/Korvane\xe9");
    // Uses the system call because the raw byte has to reach the disk unchanged. O_EXCL makes it
    // fail if the file already exists, and 0755 makes the file executable.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0755);
    QVERIFY(fd >= 0);
    ::close(fd);
    Form1 window(m_folder);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const auto *leftOut = window.findChild<QLabel *>(QStringLiteral("lblLeftOut"));
    QVERIFY(leftOut != nullptr);
    QVERIFY(leftOut->isVisible());
    // The comparison stops before the undecodable character, so it does not depend on how that one
    // is displayed.
    QVERIFY2(leftOut->text().startsWith(QStringLiteral("Not listed: \"Korvane")), qPrintable(leftOut->text()));
    QVERIFY(leftOut->text().contains(QStringLiteral("not valid UTF-8")));
    // The texts still fit: the window grew with the note.
    QVERIFY(leftOut->geometry().bottom() < button(window, "Command1")->geometry().top());
    // Only the three programs from init are listed; the new file appears in the note alone.
    QCOMPARE(window.findChild<QListWidget *>(QStringLiteral("File1"))->count(), 3);
#endif
}

// Supplies main() with the application object that widgets need. The .moc file is included below
// because the class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
