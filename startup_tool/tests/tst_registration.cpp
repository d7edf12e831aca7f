#include <optional>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/testsupport/TestHome.h"
#include "platform/Autostart.h"
#include "startup_tool/Registration.h"
#include "startup_tool/tests/ProgramFolderFixture.h"

using bootlatchtest::allUsersEntry;
using bootlatchtest::entryText;
using bootlatchtest::readText;
using bootlatchtest::userEntry;
using bootlatchtest::writeProgram;
using Icon = core::MessageBox::Icon;
using Scope = platform::Autostart::Scope;

namespace
{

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
    RefusingAutostart()
        : m_real(platform::autostart())
    {
        platform::setAutostartForTesting(this);
    }
    ~RefusingAutostart() override { platform::setAutostartForTesting(nullptr); }
    RefusingAutostart(const RefusingAutostart &) = delete;
    RefusingAutostart &operator=(const RefusingAutostart &) = delete;

    bool add(Scope scope, const QString &name, const QString &program, const QString &label) override
    {
        return scope != refusedAdd && m_real.add(scope, name, program, label);
    }
    bool remove(Scope scope, const QString &name) override
    {
        return scope != refusedRemove && m_real.remove(scope, name);
    }

    std::optional<Scope> refusedAdd;
    std::optional<Scope> refusedRemove;

private:
    platform::Autostart &m_real;
};

enum class Command
{
    AddForCurrentUser,
    AddForAllUsers,
    Remove,
};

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
};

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
        writeProgram(dir.path(), QStringLiteral("p%1").arg(i), sizes.at(i));
    }
    // A larger file that is no program is never proposed.
    writeProgram(dir.path(), QStringLiteral("data.bin"), 4096, false);

    const QStringList entries = bootlatch::programFiles(dir.path());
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

void TestRegistration::commandsLeaveTheNameInOneList()
{
    testsupport::TestHome home;
    const QString name = QStringLiteral("Korvane");
    const QString user = userEntry(home, name);
    const QString all = allUsersEntry(home, name);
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
    // double that backslash; '%' is doubled.
    const Case cases[] = {
        {"blanks", QStringLiteral("/opt/My Apps/korvane"), QStringLiteral("\"/opt/My Apps/korvane\"")},
        {"double quote", QStringLiteral("/opt/a\"b"), QStringLiteral("\"/opt/a\\\\\"b\"")},
        {"dollar", QStringLiteral("/opt/$HOME/k"), QStringLiteral("\"/opt/\\\\$HOME/k\"")},
        {"percent", QStringLiteral("/opt/100%/k"), QStringLiteral("\"/opt/100%%/k\"")},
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
    QCOMPARE(readText(userEntry(home, QStringLiteral("entry"))), entryText(QStringLiteral("entry"), exec));
}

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

    RefusingAutostart lists;
    (refuseAdd ? lists.refusedAdd : lists.refusedRemove) = refused;
    const bootlatch::Message message = run(command, name, QStringLiteral("/new/korvane"));

    QCOMPARE(message.icon, Icon::Warning);
    QVERIFY2(message.text.startsWith(reported), qPrintable(message.text));
    QCOMPARE(QFile::exists(userEntry(home, name)), userEntryAfter);
    QCOMPARE(QFile::exists(allUsersEntry(home, name)), allUsersEntryAfter);
    // An entry that failed to be replaced still starts the old program.
    if (refuseAdd) {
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
    QTest::newRow("empty name, remove") << Command::Remove << QString() << QString() << noName;
    QTest::newRow("empty path") << Command::AddForAllUsers << QStringLiteral("k") << QString() << noPath;
    QTest::newRow("parent folder") << Command::AddForCurrentUser << QStringLiteral("..") << path << badName;
    QTest::newRow("this folder") << Command::AddForAllUsers << QStringLiteral(".") << path << badName;
    QTest::newRow("climbs out") << Command::AddForCurrentUser << QStringLiteral("../../escaped") << path << badName;
    QTest::newRow("absolute") << Command::AddForAllUsers << QStringLiteral("/tmp/escaped") << path << badName;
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
    QCOMPARE(entriesBelow(home), QStringList());
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/escaped.desktop")));
}

QTEST_GUILESS_MAIN(TestRegistration)
#include "tst_registration.moc"
