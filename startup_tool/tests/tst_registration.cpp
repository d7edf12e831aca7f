/*
 * Tests which programs of a folder are listed and proposed, and what adding or removing a name
 * does to the log-on entries of the current account and of all accounts. The tests that change
 * entries make a TestHome first, run a command, then check the message and the entry files on
 * disk. Where a change has to fail for lack of rights or on a read-only place, RefusingAutostart
 * is put between the command and the real lists once the starting entries are written. The data
 * tables choose the command through an enum that run() turns into a call.
 */
#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "core/testsupport/TestHome.h"
#include "platform/Autostart.h"
#include "startup_tool/Registration.h"
#include "startup_tool/tests/ProgramFolderFixture.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

using bootlatchtest::allUsersEntry;
using bootlatchtest::entryText;
using bootlatchtest::readText;
using bootlatchtest::ScopedVariable;
using bootlatchtest::userEntry;
using bootlatchtest::writeProgram;
using Icon = core::MessageBox::Icon;
using Scope = platform::Autostart::Scope;

namespace
{

// These texts are compared in full after a success. After an add that could not clear the other
// list, the warning begins with the same sentence and goes on from there.
const QString kAddedForCurrentUser =
    QStringLiteral("This program has been added to the startup list for the current account.");
const QString kAddedForAllUsers =
    QStringLiteral("This program has been added to the startup list for the all accounts.");
const QString kRemoved = QStringLiteral("This program has been removed from the startup list for all accounts.");

/// The real log-on lists, with one operation of one scope refused as a user without the rights
/// would see it.
class RefusingAutostart final : public platform::Autostart
{
public:
    // The real lists are fetched in the initializer, before this object takes their place. In the
    // other order the reference could lead back to this object, and a call passed on would never
    // end.
    RefusingAutostart()
        : m_real(platform::autostart())
    {
        platform::setAutostartForTesting(this);
    }
    // Withdraws the pointer to this object, so that none is left behind when a test returns early
    // from a failed check.
    ~RefusingAutostart() override { platform::setAutostartForTesting(nullptr); }
    // The destructor of a copy would end the replacement while the first object is still in use.
    RefusingAutostart(const RefusingAutostart &) = delete;
    RefusingAutostart &operator=(const RefusingAutostart &) = delete;

    Outcome add(Scope scope, const QString &name, const QString &program, const QString &label) override
    {
        // Comparing a scope with an empty optional gives false, so nothing is refused until a test
        // sets the member. A refused call does not reach the real lists, and their files stay as
        // they were.
        return scope == refusedAdd ? refusal(scope) : m_real.add(scope, name, program, label);
    }
    Outcome remove(Scope scope, const QString &name) override
    {
        return scope == refusedRemove ? refusal(scope) : m_real.remove(scope, name);
    }
    // Questions are answered by the real lists even while changes are refused, so what is said
    // about an entry left behind rests on the file that is there.
    bool starts(Scope scope, const QString &name) const override { return m_real.starts(scope, name); }
    QString unstartable(const QString &program) const override { return m_real.unstartable(program); }

    // Adding and removing are refused separately: an add to one list can succeed while the removal
    // from the other fails, which is the half-done case the messages must describe.
    std::optional<Scope> refusedAdd;
    std::optional<Scope> refusedRemove;
    /// What the refused place says.
    QString reason = QStringLiteral("Permission denied");
    // Passed on in the refusal. With true the tests expect the advice to use administrator rights;
    // whatStillStartsIsSaid sets it to false and expects the message to end without that advice.
    bool forbidden = true;

private:
    Outcome refusal(Scope scope) const
    {
        // Both made-up places end in "place", so a test can look for "place (Permission denied)"
        // whichever scope was refused.
        return Outcome(
            {Refusal{scope == Scope::CurrentUser ? QStringLiteral("/user/place") : QStringLiteral("/system/place"),
                     reason,
                     forbidden}});
    }

    // Refers to lists that this object does not own and that must outlive it.
    platform::Autostart &m_real;
};

enum class Command
{
    AddForCurrentUser,
    AddForAllUsers,
    Remove,
};

// The path is not used for Remove. That case leaves the switch for the last return, so a new
// enumerator without a case of its own would end up removing the name as well.
bootlatch::Message run(Command command, const QString &name, const QString &path)
{
    switch (command) {
    case Command::AddForCurrentUser:
        return bootlatch::addForCurrentUser(name, path);
    case Command::AddForAllUsers:
        return bootlatch::addForAllUsers(name, path);
    case Command::Remove:
        break;
    }
    return bootlatch::removeFromBoth(name);
}

// Looks in the autostart folder of the user and in that of all users, hidden files included, so a
// leftover under an unexpected name is noticed too. A folder that does not exist adds nothing; the
// tests compare the result with an empty list.
QStringList entriesBelow(const testsupport::TestHome &home)
{
    QStringList found;
    for (const QString &folder : {home.configHome(), home.configDir()}) {
        for (const QString &name : QDir(folder + QStringLiteral("/autostart")).entryList(QDir::Files | QDir::Hidden)) {
            found << folder + QLatin1Char('/') + name;
        }
    }
    return found;
}

} // namespace

// Needed because the data tables keep their values as QVariant. The macro has to stand outside any
// namespace, so it comes after the unnamed one has been closed.
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(platform::Autostart::Scope)

class TestRegistration : public QObject
{
    Q_OBJECT

private slots:
    void programListHoldsTheExecutableFilesIgnoringCase();
    void proposal_data();
    void proposal();
    void nameAndPath_data();
    void nameAndPath();
    void commandsLeaveTheNameInOneList();
    void execLineIsQuoted_data();
    void execLineIsQuoted();
    void refusedChangeIsReported_data();
    void refusedChangeIsReported();
    void refusedInputs_data();
    void refusedInputs();
    void everySystemFolderIsCleared_data();
    void everySystemFolderIsCleared();
    void ownProgramIsNeverProposed_data();
    void ownProgramIsNeverProposed();
    void pathThatNoStarterReadsBack_data();
    void pathThatNoStarterReadsBack();
    void realCauseIsSaid_data();
    void realCauseIsSaid();
    void whatStillStartsIsSaid_data();
    void whatStillStartsIsSaid();
};

// The order ignores case: "beta" comes before "Gamma", which a comparison by character code would
// turn round. Links count as what they lead to, so "zeta" is listed for the program behind it and
// "delta" is left out like the folder behind it. The file written without the right to run is left
// out too.
void TestRegistration::programListHoldsTheExecutableFilesIgnoringCase()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    writeProgram(folder, QStringLiteral("beta"), 1);
    writeProgram(folder, QStringLiteral("Alpha.EXE"), 1);
    writeProgram(folder, QStringLiteral("alpha"), 1);
    writeProgram(folder, QStringLiteral("Gamma"), 1);
    writeProgram(folder, QStringLiteral("notes.txt"), 1, false);
    QDir(folder).mkdir(QStringLiteral("tools"));
    QFile::link(folder + QStringLiteral("/beta"), folder + QStringLiteral("/zeta"));
    QFile::link(folder + QStringLiteral("/tools"), folder + QStringLiteral("/delta"));

    QCOMPARE(bootlatch::programFiles(folder),
             (QStringList{QStringLiteral("alpha"),
                          QStringLiteral("Alpha.EXE"),
                          QStringLiteral("beta"),
                          QStringLiteral("Gamma"),
                          QStringLiteral("zeta")}));
    // A folder that does not exist gives an empty list, the same as a folder without programs.
    QCOMPARE(bootlatch::programFiles(folder + QStringLiteral("/missing")), QStringList());
}

void TestRegistration::proposal_data()
{
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<int>("proposed");

    struct Case
    {
        const char *name;
        QList<qint64> sizes;
        int proposed;
    };
    // The sizes belong to p0, p1 and so on, and the result is an index into the list. For 10, 300,
    // 20 it is 1. For 5, 30, 30 it is 1 and not 2, so a later file must be strictly larger to win.
    // Without any program it is -1, which callers must check before using it as an index.
    const Case cases[] = {
        {"largest", {10, 300, 20}, 1},
        {"largest last", {10, 20, 300}, 2},
        {"equal sizes: first listed", {5, 30, 30}, 1},
        {"all empty: first", {0, 0, 0}, 0},
        {"one", {7}, 0},
        {"no program", {}, -1},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.sizes << c.proposed;
    }
}

void TestRegistration::proposal()
{
    QFETCH(QList<qint64>, sizes);
    QFETCH(int, proposed);
    QTemporaryDir dir;
    // Names in list order, and in reverse order of creation so the file system's order is no help.
    for (qsizetype i = sizes.size() - 1; i >= 0; --i) {
        // One digit after the "p" keeps the list order equal to the order of the sizes. From ten
        // files on, "p10" would sort before "p2" as text and the expected index would no longer
        // fit.
        writeProgram(dir.path(), QStringLiteral("p%1").arg(i), sizes.at(i));
    }
    // A larger file that is no program is never proposed.
    writeProgram(dir.path(), QStringLiteral("data.bin"), 4096, false);

    const QStringList entries = bootlatch::programFiles(dir.path());
    // Checked before the index: if "data.bin" were listed, it would stand in front of "p0" and
    // shift every position by one.
    QCOMPARE(entries.size(), sizes.size());
    QCOMPARE(bootlatch::proposedIndex(dir.path(), entries), proposed);
}

void TestRegistration::nameAndPath_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("name");

    struct Case
    {
        const char *row;
        const char *entry;
        const char *name;
    };
    // One ".exe" at the end is cut, whatever its case: "a.exe.b.exe" becomes "a.exe.b", while
    // "tool.exe.d" does not end in it and stays whole. From ".exe" nothing is left, and the
    // commands turn an empty name down, as refusedInputs shows.
    const Case cases[] = {
        {"no extension", "korvane", "korvane"},
        {"upper-case extension", "Setup.EXE", "Setup"},
        {"only the trailing one goes", "a.exe.b.exe", "a.exe.b"},
        {"inside the name", "tool.exe.d", "tool.exe.d"},
        {"blanks", "My Tool.exe", "My Tool"},
        {"extension only", ".exe", ""},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.row) << QString::fromUtf8(c.entry) << QString::fromUtf8(c.name);
    }
}

void TestRegistration::nameAndPath()
{
    QFETCH(QString, entry);
    QFETCH(QString, name);
    QCOMPARE(bootlatch::nameFor(entry), name);
    // The path is the file itself: no ".exe" is added or required.
    QCOMPARE(bootlatch::pathFor(QStringLiteral("/opt/korvane"), entry), QStringLiteral("/opt/korvane/") + entry);
}

// Takes one name through both lists in a single home, each step starting from the files the last
// one left. An add to one list must also take the name out of the other, so after each add exactly
// one of the two files exists.
void TestRegistration::commandsLeaveTheNameInOneList()
{
    testsupport::TestHome home;
    const QString name = QStringLiteral("Korvane");
    const QString user = userEntry(home, name);
    const QString all = allUsersEntry(home, name);
    // The same text is expected in both lists; only the folder of the file differs.
    const QString text = entryText(name, QStringLiteral("\"/opt/korvane/korvane\""));

    bootlatch::Message message = bootlatch::addForCurrentUser(name, QStringLiteral("/opt/korvane/korvane"));
    QCOMPARE(message.icon, Icon::NoIcon);
    QCOMPARE(message.text, kAddedForCurrentUser);
    QCOMPARE(readText(user), text);
    QVERIFY(!QFile::exists(all));

    message = bootlatch::addForAllUsers(name, QStringLiteral("/opt/korvane/korvane"));
    QCOMPARE(message.icon, Icon::NoIcon);
    QCOMPARE(message.text, kAddedForAllUsers);
    QCOMPARE(readText(all), text);
    QVERIFY(!QFile::exists(user));

    // Adding for this user again takes the entry out of the all-users list.
    bootlatch::addForCurrentUser(name, QStringLiteral("/opt/korvane/korvane"));
    QCOMPARE(readText(user), text);
    QVERIFY(!QFile::exists(all));

    bootlatch::addForAllUsers(name, QStringLiteral("/opt/korvane/korvane"));
    // Goes to the lists directly, since the add commands would clear the other entry. Only this
    // way are there two entries for removeFromBoth to take out.
    platform::autostart().add(Scope::CurrentUser, name, QStringLiteral("/opt/korvane/korvane"), name);
    message = bootlatch::removeFromBoth(name);
    QCOMPARE(message.icon, Icon::NoIcon);
    QCOMPARE(message.text, kRemoved);
    QCOMPARE(entriesBelow(home), QStringList());

    // A name in neither list gives the same message.
    QCOMPARE(bootlatch::removeFromBoth(name).text, kRemoved);
}

void TestRegistration::execLineIsQuoted_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec");

    struct Case
    {
        const char *name;
        QString path;
        QString exec;
    };
    // Always quoted; '"', '$' and '\' take a backslash inside the quotes, and the string escapes
    // double that backslash.
    const Case cases[] = {
        {"blanks", QStringLiteral("/opt/My Apps/korvane"), QStringLiteral("\"/opt/My Apps/korvane\"")},
        {"double quote", QStringLiteral("/opt/a\"b"), QStringLiteral("\"/opt/a\\\\\"b\"")},
        {"dollar", QStringLiteral("/opt/$HOME/k"), QStringLiteral("\"/opt/\\\\$HOME/k\"")},
        {"backslash", QStringLiteral("/opt/a\\b"), QStringLiteral("\"/opt/a\\\\\\\\b\"")},
        {"no .exe added", QStringLiteral("/opt/tools/prog"), QStringLiteral("\"/opt/tools/prog\"")},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.path << c.exec;
    }
}

void TestRegistration::execLineIsQuoted()
{
    QFETCH(QString, path);
    QFETCH(QString, exec);
    testsupport::TestHome home;

    QCOMPARE(bootlatch::addForCurrentUser(QStringLiteral("entry"), path).text, kAddedForCurrentUser);
    // The whole file is compared, so a change to any other line of the entry shows up here as
    // well.
    QCOMPARE(readText(userEntry(home, QStringLiteral("entry"))), entryText(QStringLiteral("entry"), exec));
}

// refuseAdd chooses the operation that fails, and refused the list in which it fails. When the add
// fails, both old entries must survive, so the other list may be cleared only after the new entry
// has been written. When a removal fails, the part that did succeed stays done and the message
// says so.
void TestRegistration::refusedChangeIsReported_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<bool>("refuseAdd");
    QTest::addColumn<Scope>("refused");
    QTest::addColumn<bool>("userEntryAfter");
    QTest::addColumn<bool>("allUsersEntryAfter");
    QTest::addColumn<QString>("reported");

    // Each row starts with the name in both lists.
    QTest::newRow("all-users write refused: the user's entry survives")
        << Command::AddForAllUsers << true << Scope::AllUsers << true << true
        << QStringLiteral("The program could not be added to the startup list for all accounts");
    QTest::newRow("user write refused: the all-users entry survives")
        << Command::AddForCurrentUser << true << Scope::CurrentUser << true << true
        << QStringLiteral("The program could not be added to the startup list for the current account");
    // The program was added, so the text opens with the sentence for success, but the icon is a
    // warning because the name now stands in both lists.
    QTest::newRow("added for the user, all-users entry stays")
        << Command::AddForCurrentUser << false << Scope::AllUsers << true << true
        << kAddedForCurrentUser + QStringLiteral(" Its entry for all accounts could not be removed");
    QTest::newRow("added for all users, user entry stays")
        << Command::AddForAllUsers << false << Scope::CurrentUser << true << true
        << kAddedForAllUsers + QStringLiteral(" Its entry for the current account could not be removed");
    QTest::newRow("removed for the user only")
        << Command::Remove << false << Scope::AllUsers << false << true
        << QStringLiteral("This program's entry for the current account has been removed, but its entry for all "
                          "accounts could not be removed");
    QTest::newRow("removed for all users only")
        << Command::Remove << false << Scope::CurrentUser << true << false
        << QStringLiteral("This program's entry for all accounts has been removed, but its entry for the current "
                          "account could not be removed");
}

void TestRegistration::refusedChangeIsReported()
{
    QFETCH(Command, command);
    QFETCH(bool, refuseAdd);
    QFETCH(Scope, refused);
    QFETCH(bool, userEntryAfter);
    QFETCH(bool, allUsersEntryAfter);
    QFETCH(QString, reported);
    testsupport::TestHome home;
    const QString name = QStringLiteral("Korvane");
    const QString before = entryText(name, QStringLiteral("\"/old/korvane\""));
    platform::autostart().add(Scope::CurrentUser, name, QStringLiteral("/old/korvane"), name);
    platform::autostart().add(Scope::AllUsers, name, QStringLiteral("/old/korvane"), name);

    // Put in place after the two old entries were written to the real lists. The line below sets
    // one of its two members and leaves the other empty, so a single operation in a single scope
    // fails.
    RefusingAutostart lists;
    (refuseAdd ? lists.refusedAdd : lists.refusedRemove) = refused;
    // The new path differs from the old one, so the file's text tells an entry that was kept from
    // one that was replaced.
    const bootlatch::Message message = run(command, name, QStringLiteral("/new/korvane"));

    QCOMPARE(message.icon, Icon::Warning);
    // Only the beginning is compared here, because the place and the reason follow in the same
    // text.
    QVERIFY2(message.text.startsWith(reported), qPrintable(message.text));
    // The place is named with the system's reason, and more rights are asked for as that was it.
    QVERIFY2(message.text.contains(QStringLiteral("place (Permission denied)")), qPrintable(message.text));
    // The advice is expected because forbidden keeps its default of true in this test.
    QVERIFY2(message.text.endsWith(QStringLiteral("with administrator rights (for example through pkexec) and try "
                                                  "again.")),
             qPrintable(message.text));
    QCOMPARE(QFile::exists(userEntry(home, name)), userEntryAfter);
    QCOMPARE(QFile::exists(allUsersEntry(home, name)), allUsersEntryAfter);
    // An entry that failed to be replaced still starts the old program.
    if (refuseAdd) {
        // The list that refused the add is the one whose file must still hold the old text. For
        // the other list it is enough that the entry exists.
        const QString kept = refused == Scope::AllUsers ? allUsersEntry(home, name) : userEntry(home, name);
        QCOMPARE(readText(kept), before);
    }
}

void TestRegistration::refusedInputs_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reported");

    const QString noName = QStringLiteral("Please enter the name under which the program is to be listed.");
    const QString noPath = QStringLiteral("Please enter the file of the program to run.");
    const QString badName = QStringLiteral("The name cannot be \".\" or \"..\" and cannot contain \"/\".");
    const QString path = QStringLiteral("/opt/k");
    QTest::newRow("empty name") << Command::AddForCurrentUser << QString() << path << noName;
    // Remove needs a name but no path, so its rows leave the path empty and must still get the
    // message about the name.
    QTest::newRow("empty name, remove") << Command::Remove << QString() << QString() << noName;
    QTest::newRow("empty path") << Command::AddForAllUsers << QStringLiteral("k") << QString() << noPath;
    QTest::newRow("parent folder") << Command::AddForCurrentUser << QStringLiteral("..") << path << badName;
    QTest::newRow("this folder") << Command::AddForAllUsers << QStringLiteral(".") << path << badName;
    // The name becomes part of the entry's file name. With "../../escaped" the file would land
    // outside the autostart folder, so a "/" is refused and not replaced by something else.
    QTest::newRow("climbs out") << Command::AddForCurrentUser << QStringLiteral("../../escaped") << path << badName;
    QTest::newRow("absolute") << Command::AddForAllUsers << QStringLiteral("/tmp/escaped") << path << badName;
    // Removal keeps to the same rule for names as adding, as it would otherwise go after a file
    // outside the list.
    QTest::newRow("parent folder, remove") << Command::Remove << QStringLiteral("..") << QString() << badName;
}

void TestRegistration::refusedInputs()
{
    QFETCH(Command, command);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, reported);
    testsupport::TestHome home;
    const bootlatch::Message message = run(command, name, path);
    QCOMPARE(message.icon, Icon::Warning);
    QCOMPARE(message.text, reported);
    // Input is checked before anything is written, so a refused command leaves no file in either
    // list.
    QCOMPARE(entriesBelow(home), QStringList());
    // The row with an absolute name aims at this file, which lies outside the test's home and
    // would not be found by entriesBelow.
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/escaped.desktop")));
}

// Makes nine rows, each of the three commands with an old entry in the first folder, in the
// second, and in both.
void TestRegistration::everySystemFolderIsCleared_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<bool>("inFirst");
    QTest::addColumn<bool>("inSecond");

    struct Case
    {
        const char *command;
        Command value;
    };
    const Case commands[] = {
        {"remove", Command::Remove},
        {"add for this user", Command::AddForCurrentUser},
        {"add for all users", Command::AddForAllUsers},
    };
    for (const Case &c : commands) {
        QTest::addRow("%s, entry in the first folder", c.command) << c.value << true << false;
        QTest::addRow("%s, entry in the second folder", c.command) << c.value << false << true;
        QTest::addRow("%s, entry in both", c.command) << c.value << true << true;
    }
}

// Every folder of XDG_CONFIG_DIRS is read at log-on, so an entry left in any of them still starts
// the program for every account.
void TestRegistration::everySystemFolderIsCleared()
{
    QFETCH(Command, command);
    QFETCH(bool, inFirst);
    QFETCH(bool, inSecond);
    testsupport::TestHome home;
    const QString first = home.file(QStringLiteral("first"));
    const QString second = home.file(QStringLiteral("second"));
    // Set after the home has been made, so these two folders, and not the home's own, are the ones
    // the command works on. The order matters: the first folder is where an entry for all accounts
    // gets written.
    ScopedVariable dirs("XDG_CONFIG_DIRS", first + QLatin1Char(':') + second);
    const QString name = QStringLiteral("Korvane");
    const QString firstEntry = first + QStringLiteral("/autostart/Korvane.desktop");
    const QString secondEntry = second + QStringLiteral("/autostart/Korvane.desktop");
    const QString old = entryText(name, QStringLiteral("\"/old/korvane\""));
    // Pairs each flag with its file. The folder is made first because QFile does not create
    // folders, and the file is closed at the end of each round, so its text is on disk before the
    // command runs.
    for (const auto &[wanted, entry] : {std::pair{inFirst, firstEntry}, std::pair{inSecond, secondEntry}}) {
        if (wanted) {
            QDir().mkpath(QFileInfo(entry).path());
            QFile file(entry);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old.toUtf8());
        }
    }

    const bootlatch::Message message = run(command, name, QStringLiteral("/new/korvane"));

    const QString expected = command == Command::Remove              ? kRemoved
                             : command == Command::AddForCurrentUser ? kAddedForCurrentUser
                                                                     : kAddedForAllUsers;
    QCOMPARE(message.text, expected);
    QCOMPARE(message.icon, Icon::NoIcon);
    QCOMPARE(QFile::exists(userEntry(home, name)), command == Command::AddForCurrentUser);
    // An entry for all accounts is written to the first folder even if the old one was in the
    // second. The second folder must be empty after all three commands.
    QCOMPARE(QFile::exists(firstEntry), command == Command::AddForAllUsers);
    QVERIFY(!QFile::exists(secondEntry));
    if (command == Command::AddForAllUsers) {
        // Where an old entry was in the first folder, its existence alone would prove nothing; the
        // text shows that the new program took its place.
        QCOMPARE(readText(firstEntry), entryText(name, QStringLiteral("\"/new/korvane\"")));
    }
}

// The program itself belongs in the list, but it must not be the proposal. When it stands alone,
// nothing is proposed, which the table writes as an empty name.
void TestRegistration::ownProgramIsNeverProposed_data()
{
    QTest::addColumn<bool>("otherProgram");
    QTest::addColumn<bool>("undecodable");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("proposed");

    // This program is linked in as "bootlatch" and is larger than any other file.
    const QString self = QStringLiteral("bootlatch");
    const QString other = QStringLiteral("korvane");
    QTest::newRow("another program beside it") << true << false << QStringList{self, other} << other;
    QTest::newRow("alone") << false << false << QStringList{self} << QString();
    QTest::newRow("beside a name that is not UTF-8") << true << true << QStringList{self, other} << other;
    QTest::newRow("alone beside a name that is not UTF-8") << false << true << QStringList{self} << QString();
}

void TestRegistration::ownProgramIsNeverProposed()
{
    QFETCH(bool, otherProgram);
    QFETCH(bool, undecodable);
    QFETCH(QStringList, listed);
    QFETCH(QString, proposed);
    QTemporaryDir dir;
    const QString folder = dir.path();
    // The link makes the running test appear in the folder as a program, so its size competes with
    // that of the file written below.
    QVERIFY(QFile::link(QCoreApplication::applicationFilePath(), folder + QStringLiteral("/bootlatch")));
    if (otherProgram) {
        writeProgram(folder, QStringLiteral("korvane"), 900);
    }
    if (undecodable) {
#ifndef Q_OS_UNIX
        QSKIP("File names are UTF-16 text here: every one can be listed.");
#else
        // "korvane" and a byte no UTF-8 text holds, the largest program of the folder.
        const QByteArray path = QFile::encodeName(folder) + QByteArrayLiteral("/korvane\xff");
        // Uses the system call because the name has to reach the disk as raw bytes, and the byte
        // 0xff cannot come from encoding a QString as UTF-8. Mode 0755 makes the file a program,
        // and O_EXCL fails if the name is already there.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0755);
        QVERIFY(fd >= 0);
        // Sets the size to 1 << 20, that is 1048576 bytes, without writing any. Next to the 900
        // bytes of "korvane" it would win by size if it were considered.
        QCOMPARE(::ftruncate(fd, 1 << 20), 0);
        ::close(fd);
#endif
    }

    QStringList leftOut;
    // The second argument collects the names that cannot be listed. Other tests here leave it out.
    const QStringList entries = bootlatch::programFiles(folder, &leftOut);
    QCOMPARE(entries, listed);
    const int index = bootlatch::proposedIndex(folder, entries);
    // An index below zero means no proposal and must not be used to read the list, so it is turned
    // into an empty name first.
    QCOMPARE(index < 0 ? QString() : entries.at(index), proposed);
    // A file that cannot be listed is named, with the reason.
    QCOMPARE(leftOut.size(), undecodable ? 1 : 0);
    const QString note = bootlatch::leftOutNote(leftOut);
    QCOMPARE(note.isEmpty(), !undecodable);
    if (undecodable) {
        // Only an opening quote is looked for, because the byte that cannot be decoded comes
        // between "korvane" and whatever closes the name.
        QVERIFY2(note.contains(QStringLiteral("\"korvane")) && note.contains(QStringLiteral("not valid UTF-8")),
                 qPrintable(note));
    }
}

void TestRegistration::pathThatNoStarterReadsBack_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("path");

    // The sign is refused wherever it stands in the path, in a folder as well as in the file name,
    // and both with and without a letter that would make it a field code.
    QTest::newRow("folder with %, this user") << Command::AddForCurrentUser << QStringLiteral("/opt/100%/korvane");
    QTest::newRow("folder with %, all users") << Command::AddForAllUsers << QStringLiteral("/opt/100%/korvane");
    QTest::newRow("file name with %") << Command::AddForCurrentUser << QStringLiteral("/opt/korvane/50%off");
    QTest::newRow("field code") << Command::AddForAllUsers << QStringLiteral("/opt/korvane/k%u");
}

// GLib looks for the program under the Exec line's text before it expands "%%", so it never finds
// such a file; dex does not expand "%%" at all. An entry written anyway would start nothing.
void TestRegistration::pathThatNoStarterReadsBack()
{
    QFETCH(Command, command);
    QFETCH(QString, path);
    testsupport::TestHome home;
    const QString name = QStringLiteral("Korvane");
    const QString before = entryText(name, QStringLiteral("\"/old/korvane\""));
    // Only the user's list gets an old entry. A command for all accounts would normally take it
    // away, so finding it unchanged shows that the refusal came before either list was touched.
    platform::autostart().add(Scope::CurrentUser, name, QStringLiteral("/old/korvane"), name);

    const bootlatch::Message message = run(command, name, path);

    QCOMPARE(message.icon, Icon::Warning);
    QVERIFY2(message.text.contains(QStringLiteral("\"%\"")), qPrintable(message.text));
    // A warning alone is not enough: the text must not claim at the same time that the program was
    // added.
    QVERIFY2(!message.text.contains(QStringLiteral("has been added")), qPrintable(message.text));
    // The entry that starts the program now stays as it was.
    QCOMPARE(readText(userEntry(home, name)), before);
    QVERIFY(!QFile::exists(allUsersEntry(home, name)));
}

void TestRegistration::realCauseIsSaid_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("reported");

    // The expected text stops just before the folder, which belongs to the test's home and is
    // checked separately.
    QTest::newRow("this user") << Command::AddForCurrentUser
                               << QStringLiteral("The program could not be added to the startup list for the current "
                                                 "account: its entry could not be written in ");
    QTest::newRow("all users") << Command::AddForAllUsers
                               << QStringLiteral("The program could not be added to the startup list for all "
                                                 "accounts: its entry could not be written in ");
}

// A name too long for a file name is refused for an administrator too: more rights are no answer.
void TestRegistration::realCauseIsSaid()
{
    QFETCH(Command, command);
    QFETCH(QString, reported);
    testsupport::TestHome home;
    // Three hundred letters are more than the 255 bytes that common file systems allow for a name,
    // even before the ending is added. The system itself refuses the file, so no RefusingAutostart
    // is needed here.
    const QString name(300, QLatin1Char('K'));

    const bootlatch::Message message = run(command, name, QStringLiteral("/opt/korvane/korvane"));

    QCOMPARE(message.icon, Icon::Warning);
    QVERIFY2(message.text.startsWith(reported), qPrintable(message.text));
    // Each command must name the folder it tried to write to, the user's own or the one for all
    // accounts.
    const QString folder = command == Command::AddForCurrentUser ? home.configHome() : home.configDir();
    QVERIFY2(message.text.contains(folder + QStringLiteral("/autostart (File name too long)")),
             qPrintable(message.text));
    // The counterpart of refusedChangeIsReported, where the cause was a lack of rights and the
    // advice had to be there.
    QVERIFY2(!message.text.contains(QStringLiteral("administrator")), qPrintable(message.text));
    // Hidden files count as well, so a half-written file left by the failed add would be found
    // here.
    QCOMPARE(entriesBelow(home), QStringList());
    // Removing it finds nothing to remove: no file of that name can exist.
    QCOMPARE(bootlatch::removeFromBoth(name).text, kRemoved);
}

void TestRegistration::whatStillStartsIsSaid_data()
{
    QTest::addColumn<Scope>("refused");
    QTest::addColumn<QByteArray>("leftBehind");
    QTest::addColumn<QString>("consequence");

    // The second text is the first plus one line, so the expected message can differ only because
    // of "Hidden=true".
    const QByteArray starts = "[Desktop Entry]\nType=Application\nName=Korvane\nExec=\"/old/korvane\"\n";
    const QByteArray hidden = starts + "Hidden=true\n";
    // The end of the message depends on whose entry is left: for all users' entry it speaks of
    // every account, for the user's own of this account. A hidden entry stays on disk too, yet is
    // reported as no longer starting.
    QTest::newRow("all users' entry stays")
        << Scope::AllUsers << starts << QStringLiteral(" It still starts for every account.");
    QTest::newRow("all users' entry stays, hidden")
        << Scope::AllUsers << hidden << QStringLiteral(" It no longer starts at log-on.");
    QTest::newRow("user's entry stays") << Scope::CurrentUser << starts
                                        << QStringLiteral(" It still starts for this account.");
}

// The first entry of a name decides at log-on, the user's own before all users', and one with
// "Hidden=true" starts nothing: the message says what the entries left behind start.
void TestRegistration::whatStillStartsIsSaid()
{
    QFETCH(Scope, refused);
    QFETCH(QByteArray, leftBehind);
    QFETCH(QString, consequence);
    testsupport::TestHome home;
    const QString name = QStringLiteral("Korvane");
    // The entry is written only to the list that will refuse its removal. The other list is empty,
    // so what still starts is decided by this file alone.
    const QString kept = refused == Scope::CurrentUser ? userEntry(home, name) : allUsersEntry(home, name);
    QDir().mkpath(QFileInfo(kept).path());
    QFile file(kept);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(leftBehind);
    // QFile buffers what is written. Without closing it here, the command could read an empty or
    // partial entry and draw the wrong conclusion from it.
    file.close();
    RefusingAutostart lists;
    lists.refusedRemove = refused;
    // Stands for a cause that more rights would not cure.
    lists.forbidden = false;
    lists.reason = QStringLiteral("Read-only file system");

    const bootlatch::Message message = bootlatch::removeFromBoth(name);

    QCOMPARE(message.icon, Icon::Warning);
    // The place, the reason and the consequence are compared as one piece at the end, so advice
    // about administrator rights between or after them would fail the test.
    QVERIFY2(message.text.endsWith(QStringLiteral("place (Read-only file system).") + consequence),
             qPrintable(message.text));
}

// Creates a QCoreApplication without a display, which applicationFilePath() needs in
// ownProgramIsNeverProposed.
QTEST_GUILESS_MAIN(TestRegistration)
#include "tst_registration.moc"
