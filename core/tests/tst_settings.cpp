/*
 * Runs the settings code against INI files below a test home and checks which store a value lands
 * in, how it is encoded there and what a caller gets when reading or writing fails. Each test body
 * builds its own TestHome before it touches a setting. Values are mostly written through one layer
 * (Settings, modGeneral, core::registry or a bare QSettings) and read back through another, so a
 * disagreement between layers shows up. The error record, the shared start-up state, the
 * notification settings and the active settings location are process-wide, so a test sets what it
 * depends on and does so before the call it checks.
 */
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

#include "core/Prompts.h"
#include "core/RegistryAccess.h"
#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "core/SharedState.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/modTrevisol.h"
#include "core/testsupport/TestHome.h"
#include "platform/SettingsLocation.h"

using core::Settings;

namespace
{

const QString kSection = QStringLiteral("Settings");

// Only builds the path and creates nothing. The tests open this file directly, so the path has to
// match where the settings code keeps its machine-wide store. It does not apply while a
// FlakySettingsLocation is active, because that one uses its own folder.
QString machineFile(const testsupport::TestHome &home)
{
    return home.configHome() + QStringLiteral("/korvane/machine.conf");
}

QString userFile(const testsupport::TestHome &home)
{
    return home.configHome() + QStringLiteral("/korvane/user.conf");
}

// Taken from the branding at each call, so expected texts and key paths follow the product name
// the settings code itself uses.
QString product()
{
    return modTrevisol::branding().ProductNameText;
}

// Settings files in a folder of the test, whose machine-wide writes can be made to fail a number
// of times: such a write goes to a path below a plain file, which no user (not even root) can
// create.
class FlakySettingsLocation final : public platform::SettingsLocation
{
public:
    // Registers this object as the active location by plain pointer, so it has to stay alive for
    // as long as settings are accessed.
    explicit FlakySettingsLocation(const QString &folder)
        : m_folder(folder)
    {
        // The folder has to exist before the blocker is opened, because QFile creates a missing
        // file but not its parent folders.
        QDir().mkpath(folder);
        QFile blocker(folder + QStringLiteral("/blocker"));
        // Opening for writing is enough to create the empty file; QFile closes it when the
        // constructor ends.
        blocker.open(QIODevice::WriteOnly);
        platform::setSettingsLocationForTesting(this);
    }
    // Clears the registered pointer, so that later settings accesses do not call into a destroyed
    // object.
    ~FlakySettingsLocation() override { platform::setSettingsLocationForTesting(nullptr); }

    std::unique_ptr<QSettings> open(platform::SettingsHive hive, bool forWriting) override
    {
        // Reads and per-user writes pass through without using up the count. With failingWrites at
        // 1, the first machine-wide open for writing is refused and the second reaches the real
        // file.
        if (hive == platform::SettingsHive::LocalMachine && forWriting && failingWrites > 0) {
            --failingWrites;
            // Constructing this QSettings raises no error. The failure appears when the value is
            // written out, and QSettings then reports it through status().
            return std::make_unique<QSettings>(m_folder + QStringLiteral("/blocker/machine.conf"),
                                               QSettings::IniFormat);
        }
        const QString name =
            hive == platform::SettingsHive::LocalMachine ? QStringLiteral("machine.conf") : QStringLiteral("user.conf");
        return std::make_unique<QSettings>(m_folder + QLatin1Char('/') + name, QSettings::IniFormat);
    }

    // Number of machine-wide writes still to be refused; it counts down to 0. A test sets it
    // before the write and resets it before reading the results.
    int failingWrites = 0;

private:
    QString m_folder;
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data runs first and fills
// the table, and the slot of the same name without that ending then runs once per row.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void keysRoundTripAndKeepTheirDefaults_data();
    void keysRoundTripAndKeepTheirDefaults();
    void namesIgnoreLetterCase();
    void passwordsAreStoredScrambled();
    void machineWideFtpPasswordMoved();
    void storeFilesAreOwnerOnly();
    void getRegSettingErrors_data();
    void getRegSettingErrors();
    void permissionPrompt_data();
    void permissionPrompt();
    void regGetKeyAndNotificationValues();
};

// Column names and types have to agree with the QFETCH lines of the test that reads them.
void TestSettings::keysRoundTripAndKeepTheirDefaults_data()
{
    QTest::addColumn<Settings::Key>("key");
    QTest::addColumn<QString>("expectedDefault");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("storedIn"); // which file holds it

    struct Case
    {
        const char *name;
        Settings::Key key;
        const char *expectedDefault;
        QString value;
        const char *storedIn;
    };
    // Apart from the empty-text row, the value differs from the default, so a read that fell back
    // to the default would be noticed. In the empty-text row both are empty, and there the ok flag
    // is what shows that the read worked.
    const Case cases[] = {
        {"chkSplash", Settings::Key::chkSplash, "0", QStringLiteral("1"), "machine"},
        {"txtPort", Settings::Key::txtPort, "25", QStringLiteral("2525"), "machine"},
        {"txtFTPPort", Settings::Key::txtFTPPort, "21", QStringLiteral("2121"), "machine"},
        {"txtFTPFolder", Settings::Key::txtFTPFolder, "/", QStringLiteral("/pub/ünïcode"), "machine"},
        {"empty text round-trips", Settings::Key::txtServer, "", QString(), "machine"},
        {"chkRunAtStart", Settings::Key::chkRunAtStart, "0", QStringLiteral("1"), "machine"},
        {"Language", Settings::Key::Language, "English", QStringLiteral("Deutsch"), "user"},
        {"showHelp", Settings::Key::showHelp, "1", QStringLiteral("0"), "user"},
        {"Encoding", Settings::Key::Encoding, "MIME", QStringLiteral("UUEncode"), "user"},
        {"TranslationHost",
         Settings::Key::TranslationHost,
         "translations.korvane.example",
         QStringLiteral("127.0.0.1:8080"),
         "machine"},
    };
    for (const Case &c : cases) {
        // Fields go in by position, in the order of addColumn. Three of the columns are QString,
        // so swapping two of them would raise no type error and would just compare the wrong
        // texts.
        QTest::newRow(c.name) << c.key << QString::fromLatin1(c.expectedDefault) << c.value
                              << QString::fromLatin1(c.storedIn);
    }
}

void TestSettings::keysRoundTripAndKeepTheirDefaults()
{
    QFETCH(Settings::Key, key);
    QFETCH(QString, expectedDefault);
    QFETCH(QString, value);
    QFETCH(QString, storedIn);
    testsupport::TestHome home;

    // Never written: no store file at all, then a store whose section exists.
    QCOMPARE(Settings::get(key), expectedDefault);
    // A default given by the caller takes precedence over the key's built-in one while nothing is
    // stored.
    QCOMPARE(Settings::get(key, QStringLiteral("caller's")), QStringLiteral("caller's"));
    Settings::set(Settings::Key::chkLog, QStringLiteral("1"));
    Settings::set(Settings::Key::IgnorePermissionDeniedError, QStringLiteral("0"));
    // A row for chkLog would find the "1" written just above instead of its default.
    if (key != Settings::Key::chkLog) {
        QCOMPARE(Settings::get(key), expectedDefault);
    }

    Settings::set(key, value);
    // Starts as false, so the check below passes only if get() itself sets it.
    bool ok = false;
    QCOMPARE(Settings::get(key, &ok), value);
    QVERIFY(ok);
    QCOMPARE(modErrHandler::Err().Number, 0);

    // The other store does not see it.
    const QString other = storedIn == QLatin1String("machine") ? userFile(home) : machineFile(home);
    // Reads the file with a bare QSettings, bypassing the code under test. A store that was never
    // created has no keys and passes. The keys come back as full paths, so they are joined and
    // searched for the setting's name.
    QSettings otherStore(other, QSettings::IniFormat);
    QVERIFY(!otherStore.allKeys().join(QLatin1Char(' ')).contains(Settings::name(key)));
}

void TestSettings::namesIgnoreLetterCase()
{
    testsupport::TestHome home;

    // Stored under an all-lower-case name. The reads below ask for txtPort, and since 587 differs
    // from the default 25, a miss could not pass unnoticed.
    modGeneral::SaveRegSetting(product(), kSection, QStringLiteral("txtport"), QStringLiteral("587"));
    QCOMPARE(modGeneral::GetRegSetting(product(), kSection, QStringLiteral("txtPort"), QStringLiteral("25")),
             QStringLiteral("587"));
    QCOMPARE(Settings::get(Settings::Key::txtPort), QStringLiteral("587"));
    // Application name and section in another case, with blanks around them, address the same key.
    QCOMPARE(modGeneral::GetRegSetting(QStringLiteral("  ") + product().toUpper(),
                                       QStringLiteral("settings "),
                                       QStringLiteral("TXTPORT"),
                                       QString()),
             QStringLiteral("587"));

    // A write in yet another spelling replaces the value instead of adding a second one.
    modGeneral::SaveRegSetting(product(), QStringLiteral("SETTINGS"), QStringLiteral("TxtPort"), QStringLiteral("465"));
    QCOMPARE(Settings::get(Settings::Key::txtPort), QStringLiteral("465"));
    QSettings machine(machineFile(home), QSettings::IniFormat);
    QStringList portKeys;
    for (const QString &k : machine.allKeys()) {
        // The leading slash makes the whole last path segment match, so a key that merely ends in
        // the same letters is not counted. Two spellings stored side by side would give a count of
        // 2.
        if (k.endsWith(QLatin1String("/txtport"), Qt::CaseInsensitive)) {
            portKeys << k;
        }
    }
    QCOMPARE(portKeys.size(), 1);

    // The per-user store alike.
    modGeneral::SaveSetting(product(), kSection, QStringLiteral("language"), QStringLiteral("Français"));
    QCOMPARE(Settings::get(Settings::Key::Language), QStringLiteral("Français"));
    QCOMPARE(
        modGeneral::GetSetting(product().toLower(), QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE"), QString()),
        QStringLiteral("Français"));

    // The column number becomes part of the key name, as the read of backupsetcolumn3 shows.
    // Column 4 is never written and therefore yields its default of 2500.
    Settings::setBackupSetColumn(3, QStringLiteral("1800"));
    QCOMPARE(modGeneral::GetSetting(product(), kSection, QStringLiteral("backupsetcolumn3"), QString()),
             QStringLiteral("1800"));
    QCOMPARE(Settings::backupSetColumn(3), QStringLiteral("1800"));
    QCOMPARE(Settings::backupSetColumn(4), QStringLiteral("2500"));
}

void TestSettings::passwordsAreStoredScrambled()
{
    testsupport::TestHome home;
    // The letter outside ASCII checks that scrambling can be undone for such characters too.
    const QString typed = QStringLiteral("s3cret|Wört");

    Settings::set(Settings::Key::txtPassword2, typed);
    QCOMPARE(Settings::get(Settings::Key::txtPassword2), typed);
    // GetRegSetting returns the text as it is stored, while Settings::get returns it unscrambled.
    // Comparing the two shows that the conversion belongs to Settings.
    const QString stored = modGeneral::GetRegSetting(product(), kSection, QStringLiteral("txtPassword2"), QString());
    QVERIFY(!stored.isEmpty());
    QVERIFY(stored != typed);

    // The default FTP password has one place, the per-user store, which the FTP dialog and the
    // preferences both read and write.
    QCOMPARE(Settings::store(Settings::Key::txtFTPPassword), Settings::Store::PerUser);
    Settings::set(Settings::Key::txtFTPPassword, typed);
    QCOMPARE(Settings::get(Settings::Key::txtFTPPassword), typed);
    const QString storedFtp = modGeneral::GetSetting(product(), kSection, QStringLiteral("txtFTPPassword"), QString());
    QVERIFY(!storedFtp.isEmpty());
    QVERIFY(storedFtp != typed);
    // The default "none" tells a missing key from one stored with empty text, which an empty
    // default could not do.
    QCOMPARE(modGeneral::GetRegSetting(product(), kSection, QStringLiteral("txtFTPPassword"), QStringLiteral("none")),
             QStringLiteral("none"));
    // Both files exist by now: txtPassword2 went to the machine-wide store and txtFTPPassword to
    // the per-user one. The search uses the ASCII part of the password, which looks the same in
    // the file however the other letters are encoded.
    for (const QString &path : {machineFile(home), userFile(home)}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains("s3cret"), qPrintable(path));
    }
}

// A default FTP password that a user's machine-wide store still holds is moved to the
// per-user store the first time it is read, and leaves nothing behind.
void TestSettings::machineWideFtpPasswordMoved()
{
    testsupport::TestHome home;
    QString scrambled = QStringLiteral("old-s3cret");
    // Changes the string in place, so from here on the variable holds the stored form, and the
    // per-user store is expected to hold exactly this text after the move.
    modGeneral::ToggleCharHighBit(scrambled);
    modGeneral::SaveRegSetting(product(), kSection, QStringLiteral("txtFTPPassword"), scrambled);
    // This first read is what triggers the move, so the checks of both stores have to follow it.
    // The last read in this test then finds the password in the per-user store.
    QCOMPARE(Settings::get(Settings::Key::txtFTPPassword), QStringLiteral("old-s3cret"));
    QCOMPARE(modGeneral::GetSetting(product(), kSection, QStringLiteral("txtFTPPassword"), QString()), scrambled);
    QCOMPARE(modGeneral::GetRegSetting(product(), kSection, QStringLiteral("txtFTPPassword"), QString()), QString());
    QCOMPARE(Settings::get(Settings::Key::txtFTPPassword), QStringLiteral("old-s3cret"));
}

void TestSettings::storeFilesAreOwnerOnly()
{
    testsupport::TestHome home;
    // chkMin goes to the machine-wide file and Language to the per-user one, so both files exist
    // when their permissions are compared.
    Settings::set(Settings::Key::chkMin, QStringLiteral("1"));
    Settings::set(Settings::Key::Language, QStringLiteral("English"));
    Settings::set(Settings::Key::chkMin, QStringLiteral("0")); // a rewrite keeps the permissions

    // Qt reports the rights of the file's owner and of the current user as separate flags, so both
    // pairs are expected. The comparison is exact: an added execute, group or other bit fails it.
    const QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    QCOMPARE(QFile::permissions(machineFile(home)), ownerOnly);
    QCOMPARE(QFile::permissions(userFile(home)), ownerOnly);
    QCOMPARE(QFile::permissions(home.configHome() + QStringLiteral("/korvane"))
                 & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
}

// Each row names a way for GetRegSetting to fail and the error it has to record. The setUp text
// selects how the store is prepared: "folder", "list", "bytes", or empty for no preparation.
void TestSettings::getRegSettingErrors_data()
{
    QTest::addColumn<QString>("appName");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<qint32>("number");
    QTest::addColumn<QString>("description");

    struct Case
    {
        const char *name;
        QString appName;
        QString section;
        QString key;
        const char *setUp;
        qint32 number;
        const char *description;
    };
    // The list and bytes rows store their value under product(), so this name has to address the
    // same application or those rows would find nothing.
    const QString app = QStringLiteral("Korvane");
    const QString s = QStringLiteral("Settings");
    const QString k = QStringLiteral("chkMin");
    // Blank arguments count as empty, and the order of the checks matters. The second row leaves
    // all three blank and expects the AppName error; the blank section row also has an empty key
    // but expects the Section error. The store errors share a base number plus an offset, for
    // example -2147219504 + 5 = -2147219499.
    const Case cases[] = {
        {"empty application", QString(), s, k, "", -2147220504, "AppName may not be empty"},
        {"blank application first",
         QStringLiteral("   "),
         QString(),
         QString(),
         "",
         -2147220504,
         "AppName may not be empty"},
        {"blank section", app, QStringLiteral(" "), QString(), "", -2147220503, "Section may not be empty"},
        {"blank key", app, s, QStringLiteral("  "), "", -2147220502, "Key may not be empty"},
        {"unreadable store", app, s, k, "folder", -2147219504 + 5, "Could not open registry section"},
        {"value that is a text list", app, s, k, "list", -2147219504 + 7, "Registry data not a string"},
        {"value that is binary", app, s, k, "bytes", -2147219504 + 3, "Registry data not a string"},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.appName << c.section << c.key << QString::fromLatin1(c.setUp) << c.number
                              << QString::fromLatin1(c.description);
    }
}

void TestSettings::getRegSettingErrors()
{
    QFETCH(QString, appName);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, setUp);
    QFETCH(qint32, number);
    QFETCH(QString, description);
    testsupport::TestHome home;

    if (setUp == QLatin1String("folder")) {
        // A folder in the file's place cannot be opened as a file by any user, whereas permission
        // bits would not stop root.
        QVERIFY(QDir().mkpath(machineFile(home)));
    } else if (!setUp.isEmpty()) {
        QDir().mkpath(home.configHome() + QStringLiteral("/korvane"));
        // Lives only in this block: its destructor writes the value to disk before GetRegSetting
        // reads the store.
        QSettings raw(machineFile(home), QSettings::IniFormat);
        // The list has two entries because a list with a single text is read back from an INI file
        // as plain text, which would not be an error.
        const QVariant value = setUp == QLatin1String("list")
                                   ? QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")})
                                   : QVariant(QByteArray("\x01\x02"));
        raw.setValue(QStringLiteral("SOFTWARE/%1/%2/%3/%4")
                         .arg(modTrevisol::branding().CompanyNameText,
                              product(),
                              QStringLiteral("Settings"),
                              QStringLiteral("chkMin")),
                     value);
    }

    // Starts as true, so the check shows that the failing call cleared it. The caller's default
    // has to come back on failure as well.
    bool ok = true;
    QCOMPARE(modGeneral::GetRegSetting(appName, section, key, QStringLiteral("dflt"), &ok), QStringLiteral("dflt"));
    QVERIFY(!ok);
    QCOMPARE(modErrHandler::Err().Number, number);
    QCOMPARE(modErrHandler::Err().Description, description);
}

// Each row gives the number of refused writes, the buttons pressed in turn, and the expected
// number of boxes, stored value and ignore flag.
void TestSettings::permissionPrompt_data()
{
    QTest::addColumn<int>("failingWrites");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<bool>("startedMinimized");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("ignoreFlag");

    struct Case
    {
        const char *name;
        int failingWrites;
        QList<int> answers;
        bool startedMinimized;
        int boxes;
        bool stored;
        const char *ignoreFlag;
    };
    // A count of 5 is more than a row uses up, so its writes never succeed. In "retry then abort"
    // the first write fails, Retry leads to a second failure, and Abort ends it: two boxes and
    // nothing stored. In "retry repeats the write" the count is 1, so the attempt after Retry
    // succeeds.
    const Case cases[] = {
        {"write succeeds: no box", 0, {}, false, 0, true, "0"},
        {"abort gives up", 5, {QMessageBox::Abort}, false, 1, false, "0"},
        {"retry repeats the write", 1, {QMessageBox::Retry}, false, 1, true, "0"},
        {"retry then abort", 5, {QMessageBox::Retry, QMessageBox::Abort}, false, 2, false, "0"},
        {"ignore silences later boxes", 5, {QMessageBox::Ignore}, false, 1, false, "1"},
        {"hidden start shows nothing", 5, {}, true, 0, false, "0"},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.failingWrites << c.answers << c.startedMinimized << c.boxes << c.stored
                              << QString::fromLatin1(c.ignoreFlag);
    }
}

void TestSettings::permissionPrompt()
{
    QFETCH(int, failingWrites);
    QFETCH(QList<int>, answers);
    QFETCH(bool, startedMinimized);
    QFETCH(int, boxes);
    QFETCH(bool, stored);
    QFETCH(QString, ignoreFlag);
    testsupport::TestHome home;
    // Declared after home, so it is destroyed first and is unregistered before the home that
    // contains its folder goes away.
    FlakySettingsLocation location(home.file(QStringLiteral("stores")));
    location.failingWrites = failingWrites;
    // Set in every row, because the value is shared and would otherwise carry over from the row
    // before.
    core::shared().StartedMinimized = startedMinimized;
    // The answers have to be in place before the write, since the boxes come up inside
    // Settings::set. They are used in the order given, which the "retry then abort" row depends
    // on.
    for (int answer : answers) {
        core::MessageBox::setNextAnswer(static_cast<QMessageBox::StandardButton>(answer));
    }

    // One call covers the whole exchange: the first attempt, the boxes and the repeated attempts.
    Settings::set(Settings::Key::chkNoShow, QStringLiteral("1"));

    const QList<core::MessageBox::Shown> shown = core::MessageBox::shown();
    QCOMPARE(shown.size(), boxes);
    // Rows without a box have an empty list, on which first() must not be called.
    if (boxes > 0) {
        QCOMPARE(shown.first().title, QStringLiteral("Permission Denied"));
        QCOMPARE(shown.first().icon, core::MessageBox::Icon::NoIcon);
        QCOMPARE(shown.first().buttons, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        QVERIFY(shown.first().text.startsWith(
            product() + QStringLiteral(" requires read/write access to the system registry and hard drive")));
        QVERIFY(shown.first().text.endsWith(
            QStringLiteral("account.\r\n\r\nIf you would like to prevent this error message from being displayed "
                           "again, please press 'Ignore'.")));
    }
    // Rows that gave up still have refusals left; clearing them keeps those from affecting the
    // checks. A value that was not stored reads as the default "0".
    location.failingWrites = 0;
    QCOMPARE(Settings::get(Settings::Key::chkNoShow), stored ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(Settings::get(Settings::Key::IgnorePermissionDeniedError), ignoreFlag);

    // After Ignore, refused writes pass silently.
    if (ignoreFlag == QLatin1String("1")) {
        // The box answered with Ignore is still in the list and would be counted. One new refusal
        // is then set up, so the write below really fails and the silence is due to the flag.
        core::MessageBox::clearShown();
        location.failingWrites = 1;
        Settings::set(Settings::Key::chkNoShow, QStringLiteral("1"));
        QCOMPARE(core::MessageBox::shown().size(), 0);
    }
}

// Loads the notification settings twice, first from an empty store and then with values written
// through the registry layer.
void TestSettings::regGetKeyAndNotificationValues()
{
    testsupport::TestHome home;
    const QString company = modTrevisol::branding().CompanyNameText;
    const QString keyPath =
        QStringLiteral("Software\\") + company + QLatin1Char('\\') + product() + QStringLiteral("\\Settings");

    // Nothing stored: every value with a default takes it.
    modGeneral::notificationSettings() = modGeneral::NotificationSettings{};
    // The settings object is shared, so it is reset beforehand; otherwise a value left from
    // earlier could pass for a default.
    modGeneral::LoadNotificationSettings();
    // A reference, not a copy: the checks after the second load see the new values through it.
    const modGeneral::NotificationSettings &n = modGeneral::notificationSettings();
    QCOMPARE(n.NotificationSubject, product() + QStringLiteral(" Notification"));
    QVERIFY(!n.NotificationBody.isEmpty());
    QCOMPARE(n.SMTPPort, QStringLiteral("25"));
    QCOMPARE(n.smtpEncoding, qint16(0));
    QCOMPARE(n.smtpPriority, qint16(1));
    QCOMPARE(n.UseNotification, false);

    const quint32 hkcu = core::registry::kHkeyCurrentUser;
    // QVERIFY leaves the enclosing function on failure, which here is the lambda. A failed write
    // marks the test as failed, but the lines after the call still run.
    const auto put = [&](const char *name, const QString &value) {
        QVERIFY(core::registry::write(platform::SettingsHive::CurrentUser,
                                      core::registry::splitPath(keyPath),
                                      QLatin1String(name),
                                      value));
    };
    // Both the text "True" and the number "1" have to be read as true.
    put("UseNotification", QStringLiteral("True"));
    put("smtpAuthenticate", QStringLiteral("1"));
    put("SMTP_Server", QStringLiteral("mail.example"));
    put("SMTPPort", QStringLiteral("2525"));
    put("smtpPriority", QStringLiteral("3"));
    put("smtpEncoding", QStringLiteral("not a number"));
    // The text continues after a null character; what comes back has to end before it, as "a@b".
    put("NotificationTo", QStringLiteral("a@b") + QChar(0) + QStringLiteral("junk"));

    QCOMPARE(modGeneral::RegGetKey(hkcu, keyPath, QStringLiteral("smtp_server")).toString(),
             QStringLiteral("mail.example"));
    QCOMPARE(modGeneral::RegGetKey(hkcu, keyPath, QStringLiteral("missing")).toString(), QString());
    // The same path and name under a different root yields empty text, although the current user's
    // store holds a value there.
    QCOMPARE(modGeneral::RegGetKey(0x80000003u, keyPath, QStringLiteral("SMTP_Server")).toString(), QString());

    modGeneral::LoadNotificationSettings();
    QCOMPARE(n.UseNotification, true);
    QCOMPARE(n.smtpAuthenticate, true);
    QCOMPARE(n.SMTP_Server, QStringLiteral("mail.example"));
    QCOMPARE(n.SMTPPort, QStringLiteral("2525"));
    QCOMPARE(n.smtpPriority, qint16(3));
    QCOMPARE(n.smtpEncoding, qint16(0)); // unreadable number: its default, and start-up goes on
    QCOMPARE(n.NotificationTo, QStringLiteral("a@b"));
}

// Creates a QCoreApplication, so real widgets cannot be shown; the message boxes are answered from
// the prepared answers instead. The moc file is included below because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
