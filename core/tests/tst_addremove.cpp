/*
 * Checks how autostart entries are written, quoted, refused and removed, how the program's own
 * entry follows its stored switch, and how the registry-style helpers keep values. Each test
 * builds its own TestHome, calls AddRemove or modGeneral, and reads the resulting .desktop files
 * or values back, the files through the small helpers at the top. AddToRun and RemoveFromRun act
 * on the user's autostart folder, AddToRun2 and RemoveFromRun2 on the one for all users, so the
 * tests look at the two paths separately.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include "core/AddRemove.h"
#include "core/RegistryAccess.h"
#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "core/modErrHandler.h"
#include "core/modTrevisol.h"
#include "core/testsupport/TestHome.h"

namespace
{

QString userEntry(const testsupport::TestHome &home, const QString &name)
{
    return home.configHome() + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

// Uses configDir() where userEntry uses configHome(): the two kinds of entry lie in separate
// trees, so a test can tell them apart even under the same name.
QString allUsersEntry(const testsupport::TestHome &home, const QString &name)
{
    return home.configDir() + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

// A file that cannot be opened reads as empty text, so a missing entry shows up as a failed
// comparison in the caller.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Takes the first line that starts with "Exec=" and cuts those five characters, so Exec="/x" gives
// "/x" with its quotes. Escapes stay as they are in the file; nothing is decoded. A missing file,
// or one without such a line, gives an empty string.
QString execLine(const QString &path)
{
    for (const QString &line : readText(path).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Exec="))) {
            return line.mid(5);
        }
    }
    return QString();
}

// Lists files and folders recursively, inner names relative to the folder asked for: a file b in
// folder a gives "a" and "a/b". Comparing two such lists shows whether a call created or removed
// something, but not whether it changed a file's content. A folder that does not exist gives an
// empty list.
QStringList filesBelow(const QString &folder)
{
    QStringList names;
    QDir dir(folder);
    // Hidden is needed so that names with a leading dot count too, such as ".desktop", the file
    // that an empty entry name would lead to.
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        names << info.fileName();
        if (info.isDir()) {
            for (const QString &inner : filesBelow(info.filePath())) {
                names << info.fileName() + QLatin1Char('/') + inner;
            }
        }
    }
    return names;
}

} // namespace

class TestAddRemove : public QObject
{
    Q_OBJECT

private slots:
    void entryIsWrittenWhole();
    void execLineIsQuoted_data();
    void execLineIsQuoted();
    void entriesAreRemoved();
    void allUsersFolderIsTheFirstAbsoluteConfigDir();
    void namesThatLeaveTheFolderAreRefused_data();
    void namesThatLeaveTheFolderAreRefused();
    void syncStartupEntryFollowsTheSwitch();
    void registryHelpers();
};

void TestAddRemove::entryIsWrittenWhole()
{
    testsupport::TestHome home;
    AddRemove().AddToRun(QStringLiteral("Korvane-1"), QStringLiteral("/usr/bin/korvane"));
    // Comparing the whole text pins the order of the keys, the quotes around the program and the
    // final line break, and shows that no further key is written.
    QCOMPARE(readText(userEntry(home, QStringLiteral("Korvane-1"))),
             QStringLiteral("[Desktop Entry]\nType=Application\nName=Korvane-1\nExec=\"/usr/bin/korvane\"\n"));

    // Adding again replaces the program; a name with a backslash is escaped in Name=.
    AddRemove().AddToRun(QStringLiteral("Korvane-1"), QStringLiteral("/opt/korvane"));
    QCOMPARE(execLine(userEntry(home, QStringLiteral("Korvane-1"))), QStringLiteral("\"/opt/korvane\""));
    AddRemove().AddToRun(QStringLiteral("a\\b"), QStringLiteral("/x"));
    // The file name keeps the single backslash, an ordinary character there on Unix, while the
    // Name= line holds two.
    QVERIFY(readText(userEntry(home, QStringLiteral("a\\b"))).contains(QStringLiteral("\nName=a\\\\b\n")));
}

// Two escaping steps follow one another, and their order matters. For /opt/a"b the quoting gives
// /opt/a\"b, then the string escape doubles the backslash to /opt/a\\"b. For /opt/a\b the first
// step gives two backslashes and the second turns them into four.
void TestAddRemove::execLineIsQuoted_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");

    struct Case
    {
        const char *name;
        QString program;
        QString exec;
    };
    // Inside the quotes '"', '`', '$' and '\' take a backslash; the string escapes then double every
    // backslash, '%' is doubled and a line break is written as "\n".
    const Case cases[] = {
        {"blank", QStringLiteral("/opt/My Apps/korvane"), QStringLiteral("\"/opt/My Apps/korvane\"")},
        {"double quote", QStringLiteral("/opt/a\"b"), QStringLiteral("\"/opt/a\\\\\"b\"")},
        {"dollar", QStringLiteral("/opt/$HOME/k"), QStringLiteral("\"/opt/\\\\$HOME/k\"")},
        {"backtick", QStringLiteral("/opt/`id`"), QStringLiteral("\"/opt/\\\\`id\\\\`\"")},
        {"backslash becomes four", QStringLiteral("/opt/a\\b"), QStringLiteral("\"/opt/a\\\\\\\\b\"")},
        {"percent", QStringLiteral("/opt/100%/k"), QStringLiteral("\"/opt/100%%/k\"")},
        {"line break", QStringLiteral("/opt/a\nb"), QStringLiteral("\"/opt/a\\nb\"")},
        {"shell characters stay quoted",
         QStringLiteral("/opt/a;b|c&d<e>f*?#()~'"),
         QStringLiteral("\"/opt/a;b|c&d<e>f*?#()~'\"")},
        {"unicode", QStringLiteral("/opt/Sicherung für Ünïcode/k"), QStringLiteral("\"/opt/Sicherung für Ünïcode/k\"")},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.program << c.exec;
    }
}

void TestAddRemove::execLineIsQuoted()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    // The function runs once for each data row, so each row gets its own TestHome although all of
    // them use the entry name "entry".
    testsupport::TestHome home;

    AddRemove().AddToRun2(QStringLiteral("entry"), program);
    QCOMPARE(execLine(allUsersEntry(home, QStringLiteral("entry"))), exec);
}

// Uses the same name "one" in both folders, so that a removal reaching into the wrong folder would
// be noticed.
void TestAddRemove::entriesAreRemoved()
{
    testsupport::TestHome home;
    AddRemove entries;
    entries.AddToRun(QStringLiteral("one"), QStringLiteral("/bin/one"));
    entries.AddToRun2(QStringLiteral("one"), QStringLiteral("/bin/one"));
    QVERIFY(QFile::exists(userEntry(home, QStringLiteral("one"))));
    QVERIFY(QFile::exists(allUsersEntry(home, QStringLiteral("one"))));

    entries.RemoveFromRun(QStringLiteral("one"));
    QVERIFY(!QFile::exists(userEntry(home, QStringLiteral("one"))));
    QVERIFY(QFile::exists(allUsersEntry(home, QStringLiteral("one"))));
    entries.RemoveFromRun2(QStringLiteral("one"));
    QVERIFY(!QFile::exists(allUsersEntry(home, QStringLiteral("one"))));

    // Removing what is not there changes nothing.
    const QStringList before = filesBelow(home.path());
    entries.RemoveFromRun2(QStringLiteral("never-added"));
    entries.RemoveFromRun(QStringLiteral("never-added"));
    QCOMPARE(filesBelow(home.path()), before);
}

// Only one folder of the search list receives the entry: the first that is an absolute path.
// Relative and empty pieces are passed over, and later absolute folders stay untouched.
void TestAddRemove::allUsersFolderIsTheFirstAbsoluteConfigDir()
{
    testsupport::TestHome home;
    const QString first = home.file(QStringLiteral("first"));
    const QString second = home.file(QStringLiteral("second"));
    // Split at the colons this gives "relative/dir", an empty piece, first and second, so first is
    // the third piece but the first usable one.
    qputenv("XDG_CONFIG_DIRS", (QStringLiteral("relative/dir::") + first + QLatin1Char(':') + second).toUtf8());

    AddRemove().AddToRun2(QStringLiteral("k"), QStringLiteral("/bin/k"));
    QVERIFY(QFile::exists(first + QStringLiteral("/autostart/k.desktop")));
    QVERIFY(!QFile::exists(second + QStringLiteral("/autostart/k.desktop")));
}

void TestAddRemove::namesThatLeaveTheFolderAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << QStringLiteral("../escaped");
    QTest::newRow("absolute") << QStringLiteral("/tmp/escaped");
    QTest::newRow("subfolder") << QStringLiteral("sub/escaped");
    QTest::newRow("empty") << QString();
    // The NUL is added as a QChar to keep it inside the string. A C file call would stop reading
    // there and see only "cut", a different name from the one asked for.
    QTest::newRow("NUL") << (QStringLiteral("cut") + QChar(0) + QStringLiteral("x"));
}

void TestAddRemove::namesThatLeaveTheFolderAreRefused()
{
    QFETCH(QString, name);
    testsupport::TestHome home;
    // The refusal is checked by the unchanged tree, as the calls return nothing that the test
    // looks at. The absolute name would land outside the home and needs its own check below.
    const QStringList before = filesBelow(home.path());

    AddRemove().AddToRun(name, QStringLiteral("/bin/evil"));
    AddRemove().AddToRun2(name, QStringLiteral("/bin/evil"));
    QCOMPARE(filesBelow(home.path()), before);
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/escaped.desktop")));
}

// Walks the switch through unset, on, off, on with a blocked folder, and on with unreadable
// settings. The steps build on each other: the entry that must survive the last step is the one
// written by the successful sync just before it.
void TestAddRemove::syncStartupEntryFollowsTheSwitch()
{
    testsupport::TestHome home;
    // Built from branding() and not from a literal, so the expected file name and settings name
    // follow the product name in force.
    const QString name = modTrevisol::branding().ProductNameText + QStringLiteral("-1");
    // The program's own entry is the user's: no administrator rights are needed.
    const QString entry = userEntry(home, name);

    // No stored switch: nothing is added, and a leftover entry goes.
    AddRemove().AddToRun(name, QStringLiteral("/old/path"));
    QVERIFY(modGeneral::SyncStartupEntry().ok());
    QVERIFY(!QFile::exists(entry));

    core::Settings::set(core::Settings::Key::chkRunAtStart, QStringLiteral("1"));
    // The switch lives under the application name product name & "-1".
    QCOMPARE(modGeneral::GetRegSetting(name, QStringLiteral("Settings"), QStringLiteral("chkRunAtStart"), QString()),
             QStringLiteral("1"));
    QVERIFY(modGeneral::SyncStartupEntry().ok());
    // The program written is the running test itself. Only the quotes are added here, so the
    // comparison holds for a path without characters that Exec= escapes.
    QCOMPARE(execLine(entry), QLatin1Char('"') + QCoreApplication::applicationFilePath() + QLatin1Char('"'));
    // The desktop lists the entry under the product name alone.
    QVERIFY2(readText(entry).contains(QStringLiteral("\nName=") + modTrevisol::branding().ProductNameText
                                      + QLatin1Char('\n')),
             qPrintable(readText(entry)));
    // Switching on must not write an entry for all users as well.
    QVERIFY(!QFile::exists(allUsersEntry(home, name)));

    core::Settings::set(core::Settings::Key::chkRunAtStart, QStringLiteral("0"));
    QVERIFY(modGeneral::SyncStartupEntry().ok());
    QVERIFY(!QFile::exists(entry));

    // An autostart folder that cannot be created is a failure, not a silent success.
    core::Settings::set(core::Settings::Key::chkRunAtStart, QStringLiteral("1"));
    // The folder has to go first, because the next line puts a plain file under the same name.
    QVERIFY(QDir(home.configHome() + QStringLiteral("/autostart")).removeRecursively());
    // A file in the folder's place makes creating the folder fail for every user, even the
    // superuser, whom permission bits would not stop.
    home.write(QStringLiteral("config/autostart"), "in the way");
    QVERIFY(!modGeneral::SyncStartupEntry().ok());
    QVERIFY(QFile::remove(home.configHome() + QStringLiteral("/autostart")));
    // With the obstacle gone the same call succeeds, so the failure before it left nothing behind
    // that blocks a retry. It also writes the entry that is looked for further down.
    QVERIFY(modGeneral::SyncStartupEntry().ok());

    // A switch that cannot be read leaves the entry as it is and the error for the caller.
    QFile::remove(home.configHome() + QStringLiteral("/korvane/machine.conf"));
    // A folder under the settings file's name makes reading fail, which is different from a
    // missing switch: a missing one removes the entry, as the first step showed.
    QVERIFY(QDir().mkpath(home.configHome() + QStringLiteral("/korvane/machine.conf")));
    QVERIFY(!modGeneral::SyncStartupEntry().ok());
    QVERIFY(QFile::exists(entry));
    // The details of the failure are left in the process's error object, with a number counted
    // from the registry base.
    QCOMPARE(modErrHandler::Err().Number, modGeneral::kErrRegistryBase + 5);
}

void TestAddRemove::registryHelpers()
{
    testsupport::TestHome home;
    AddRemove helper;
    const quint32 hklm = core::registry::kHkeyLocalMachine;

    helper.doSaveSetCustom(QStringLiteral("Prod"),
                           QStringLiteral("Options"),
                           QStringLiteral("Colour"),
                           QStringLiteral("blue"));
    // Saved as Prod, Options and Colour but read in other letter case: names are matched without
    // regard to case.
    QCOMPARE(helper.GetStringSettingCustom(QStringLiteral("prod"),
                                           QStringLiteral("OPTIONS"),
                                           QStringLiteral("colour"),
                                           QStringLiteral("dflt")),
             QStringLiteral("blue"));
    // A value of a single blank reads back as the default, just like a section that was never
    // written.
    helper.doSaveSetCustom(QStringLiteral("Prod"),
                           QStringLiteral("Options"),
                           QStringLiteral("Colour"),
                           QStringLiteral(" "));
    QCOMPARE(helper.GetStringSettingCustom(QStringLiteral("Prod"),
                                           QStringLiteral("Options"),
                                           QStringLiteral("Colour"),
                                           QStringLiteral("dflt")),
             QStringLiteral("dflt"));
    QCOMPARE(helper.GetStringSettingCustom(QStringLiteral("Prod"),
                                           QStringLiteral("Missing"),
                                           QStringLiteral("x"),
                                           QStringLiteral("dflt")),
             QStringLiteral("dflt"));

    // AddToList writes two values under the key that ends in the given name; they are read back
    // through GetString to pin the key path and the value names.
    helper.AddToList(QStringLiteral("Korvane"), QStringLiteral("/usr/bin/korvane --uninstall"));
    const QString uninstall = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvane");
    QCOMPARE(helper.GetString(hklm, uninstall, QStringLiteral("DisplayName")), QStringLiteral("Korvane"));
    QCOMPARE(helper.GetString(hklm, uninstall, QStringLiteral("UninstallString")),
             QStringLiteral("/usr/bin/korvane --uninstall"));
    helper.RemoveFromList(QStringLiteral("Korvane"));
    // Reading a value that does not exist gives an empty string, so this is how a removed key
    // shows.
    QCOMPARE(helper.GetString(hklm, uninstall, QStringLiteral("DisplayName")), QString());

    // A key with a subkey stays; its values can still be deleted one by one.
    helper.SaveString(hklm, QStringLiteral("Software\\Test"), QStringLiteral("v"), QStringLiteral("1"));
    helper.SaveString(hklm, QStringLiteral("Software\\Test\\Sub"), QStringLiteral("w"), QStringLiteral("2"));
    // The key has a subkey, so this call must change nothing: both the value v and the subkey's w
    // are still read afterwards.
    helper.DeleteKey(hklm, QStringLiteral("Software\\Test"));
    QCOMPARE(helper.GetString(hklm, QStringLiteral("Software\\Test"), QStringLiteral("v")), QStringLiteral("1"));
    helper.DeleteValue(hklm, QStringLiteral("software\\test"), QStringLiteral("V"));
    QCOMPARE(helper.GetString(hklm, QStringLiteral("Software\\Test"), QStringLiteral("v")), QString());
    QCOMPARE(helper.GetString(hklm, QStringLiteral("Software\\Test\\Sub"), QStringLiteral("w")), QStringLiteral("2"));
    // Same path and value name under another root: the roots are kept apart, so nothing is found.
    QCOMPARE(helper.GetString(0x80000000u, QStringLiteral("Software\\Test\\Sub"), QStringLiteral("w")), QString());
}

QTEST_GUILESS_MAIN(TestAddRemove)
#include "tst_addremove.moc"
