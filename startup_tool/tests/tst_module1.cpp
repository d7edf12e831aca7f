/*
 * Tests how the command that starts a program with administrator rights is built and how it
 * reaches the shell. The rows of elevatedCommand_data drive elevatedCommand, which compares the
 * built command without starting it; startGoesThroughTheShell makes the start itself and reads
 * from a fake shell what was asked of it. Both point PATH at a temporary folder first, so whether
 * pkexec is found depends on the test and not on the machine.
 */
#include <QTemporaryDir>
#include <QTest>

#include "core/testsupport/FakeShell.h"
#include "startup_tool/Module1.h"
#include "startup_tool/tests/ProgramFolderFixture.h"

using bootlatchtest::ScopedVariable;

class TestModule1 : public QObject
{
    Q_OBJECT

private slots:
    void elevatedCommand_data();
    void elevatedCommand();
    void startGoesThroughTheShell();
};

void TestModule1::elevatedCommand_data()
{
    QTest::addColumn<bool>("withPkexec");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("authority");
    QTest::addColumn<QString>("programFile");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    const QString program = QStringLiteral("/opt/korvane/bootlatch");
    const QString env = QStringLiteral("env");
    QTest::newRow("display handed on")
        << true << QStringLiteral(":7") << QStringLiteral("/home/u/.Xauthority") << program
        << QStringList{env, QStringLiteral("DISPLAY=:7"), QStringLiteral("XAUTHORITY=/home/u/.Xauthority"), program}
        << QString();
    // With neither variable given, no assignment is passed, not even an empty one, while env still
    // stands in front of the program.
    QTest::newRow("no display") << true << QString() << QString() << program << QStringList{env, program} << QString();
    // The path is one argument whatever it holds: nothing of it is read by a shell.
    const QString odd = QStringLiteral("/opt/My Apps/it's \"$(id)\"; boot`latch`");
    QTest::newRow("blanks, quotes, shell characters")
        << true << QString() << QString() << odd << QStringList{env, odd} << QString();
    QTest::newRow("pkexec missing")
        << false << QString() << QString() << program << QStringList()
        << QStringLiteral("pkexec was not found, so no copy of this program can be started with administrator rights.");
    // env takes a leading argument that holds "=" for an assignment, so "/opt/a=b/bootlatch" would
    // set a variable and run nothing. Such a path has to be refused.
    QTest::newRow("a = in the path")
        << true << QString() << QString() << QStringLiteral("/opt/a=b/bootlatch") << QStringList()
        << QStringLiteral(
               "The path of this program contains \"=\", so it cannot be started with administrator rights.");
}

void TestModule1::elevatedCommand()
{
    QFETCH(bool, withPkexec);
    QFETCH(QString, display);
    QFETCH(QString, authority);
    QFETCH(QString, programFile);
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QTemporaryDir bin;
    if (withPkexec) {
        bootlatchtest::writeProgram(bin.path(), QStringLiteral("pkexec"), 1);
    }
    ScopedVariable path("PATH", bin.path());
    ScopedVariable displayVariable("DISPLAY", display);
    ScopedVariable authorityVariable("XAUTHORITY", authority);

    const core::Result<Module1::ElevatedStart> command = Module1::ElevatedCommand(programFile);
    // Compared on success too, where it must be empty. A row that expects an error never gets to
    // its arguments, as they are compared only when there is a command.
    QCOMPARE(command.error(), error);
    if (command) {
        QCOMPARE(command->program, bin.path() + QStringLiteral("/pkexec"));
        QCOMPARE(command->arguments, arguments);
    }
}

void TestModule1::startGoesThroughTheShell()
{
    QTemporaryDir bin;
    bootlatchtest::writeProgram(bin.path(), QStringLiteral("pkexec"), 1);
    ScopedVariable path("PATH", bin.path());
    ScopedVariable display("DISPLAY", QString());
    ScopedVariable authority("XAUTHORITY", QString());
    testsupport::FakeShell shell;

    QVERIFY(Module1::StartProcessAsAdministrator(QStringLiteral("/opt/k/bootlatch"), QStringLiteral("/opt/k")));
    QCOMPARE(shell.started.size(), 1);
    QCOMPARE(shell.started.first().program, bin.path() + QStringLiteral("/pkexec"));
    // The outer parentheses keep the macro from splitting the braced list at its comma.
    QCOMPARE(shell.started.first().arguments, (QStringList{QStringLiteral("env"), QStringLiteral("/opt/k/bootlatch")}));
    QCOMPARE(shell.started.first().workingFolder, QStringLiteral("/opt/k"));

    // From here the fake shell turns starts down, and that must come back as a failed status with
    // a text.
    shell.answer = false;
    const core::Status failed = Module1::StartProcessAsAdministrator(QStringLiteral("/opt/k/bootlatch"), QString());
    QVERIFY(!failed);
    QCOMPARE(failed.error(), QStringLiteral("pkexec could not be started."));
}

QTEST_GUILESS_MAIN(TestModule1)
#include "tst_module1.moc"
