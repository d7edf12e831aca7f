/*
 * Drives the destination dialogs and the page that lists them as a user would: text goes into
 * named controls, buttons are clicked, and the outcome is read from the dialog's item, the page's
 * rows, the settings and the recorded message boxes. A destination travels from dialog to row to
 * BackupSetRecord and back, and the tests check both directions. Settings, hooks and recorded
 * messages outlive a single test, so init and cleanup renew them around each one. A dialog opened
 * by the page blocks the call that opens it, so its answer has to be armed with onModal
 * beforehand.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include "core/Prompts.h"
#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "editor/DestinationsPage.h"
#include "editor/EditorHooks.h"
#include "editor/frmAddFTP.h"
#include "editor/frmEmailAdd.h"
#include "editor/frmLanAdd.h"
#include "editor/tests/EditorTestSupport.h"
#include "mail/MailMessage.h"

using core::Settings;
using namespace editor;
using editortest::child;
using editortest::onModal;
using editortest::shownTexts;

namespace
{

// setText puts the value in whole and is not held back by a validator, so text such as "abc"
// reaches the port box and it is the check behind OK that gets tested.
void type(const QWidget *window, const char *box, const QString &text)
{
    child<QLineEdit>(window, box)->setText(text);
}

// click() runs the connected handlers before it returns, so a caller can look at the result and
// the message boxes on the next line.
void clickOk(QWidget *dialog)
{
    child<QPushButton>(dialog, "cmdOK")->click();
}

} // namespace

// Qt Test calls init and cleanup around each test function and also around each row of a _data
// table, so no row sees the settings or messages of the one before it.
class TestDestinations final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ftpDefaultsOnFreshSettings();
    void ftpTagAndFirstDefaults();
    void ftpPasswordDefaultStaysPrivate();
    void requiredFields_data();
    void requiredFields();
    void unsafeFieldsRefused_data();
    void unsafeFieldsRefused();
    void emailDialog();
    void hooksDisabledUntilInstalled();
    void pageToRecord();
    void detailsRewritesSelectedRow();
    void thirtyFirstRefused();
    void emailWithoutMailSettings();

private:
    // Held by pointer so that init can build a new folder each time and cleanup can drop it before
    // the next one is made.
    std::unique_ptr<editortest::Home> m_home;
};

void TestDestinations::init()
{
    m_home = std::make_unique<editortest::Home>();
}

// Runs after a failed test too. The hooks must be taken out because those set in
// hooksDisabledUntilInstalled refer to local variables of that test, which are gone by now.
void TestDestinations::cleanup()
{
    setFtpFolderBrowser({});
    setTestMailSender({});
    m_home.reset();
}

// With nothing stored, the host is the one required FTP field left empty; port and folder come
// filled in. makeDialog relies on this when it types only a host to get an acceptable dialog.
void TestDestinations::ftpDefaultsOnFreshSettings()
{
    frmAddFTP dialog;
    QCOMPARE(child<QLineEdit>(&dialog, "txtFTPPort")->text(), QStringLiteral("21"));
    QCOMPARE(child<QLineEdit>(&dialog, "txtFTPFolder")->text(), QStringLiteral("/"));
    QCOMPARE(child<QLineEdit>(&dialog, "txtFTPHost")->text(), QString());
    QCOMPARE(child<QLineEdit>(&dialog, "txtFTPPassword")->echoMode(), QLineEdit::Password);
    QVERIFY(child<QCheckBox>(&dialog, "chkFTPPassive")->isChecked());
}

void TestDestinations::ftpTagAndFirstDefaults()
{
    {
        frmAddFTP dialog;
        type(&dialog, "txtFTPHost", QStringLiteral("ftp.example.org"));
        type(&dialog, "txtFTPPort", QStringLiteral("0021")); // carried as typed
        type(&dialog, "txtFTPFolder", QStringLiteral("/backups"));
        child<QCheckBox>(&dialog, "chkFTPPassive")->setChecked(false);
        clickOk(&dialog);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.item().kind, QStringLiteral("FTP"));
        QCOMPARE(dialog.item().details, QStringLiteral("ftp.example.org"));
        // Six fields are joined by five separators: host, port, user name, password, folder,
        // passive. The user name and password are empty here but keep their places, hence the
        // three separators in a row between 0021 and /backups. Dropping empty fields would shift
        // the folder to another index.
        QCOMPARE(dialog.item().tag(), QStringLiteral("ftp.example.org~!~0021~!~~!~~!~/backups~!~0"));
    }
    QCOMPARE(Settings::get(Settings::Key::txtFTPHost), QStringLiteral("ftp.example.org"));
    QCOMPARE(Settings::get(Settings::Key::txtFTPFolder), QStringLiteral("/backups"));
    QCOMPARE(Settings::get(Settings::Key::txtFTPPassive), QStringLiteral("0"));
    // The blank user name was not kept as a default, so the fallback passed in comes back. That
    // leaves the place free for "bob" below.
    QCOMPARE(Settings::get(Settings::Key::txtFTPUsername, QStringLiteral("none")), QStringLiteral("none"));

    // A second destination leaves the first values as the defaults.
    {
        frmAddFTP dialog;
        QCOMPARE(child<QLineEdit>(&dialog, "txtFTPHost")->text(), QStringLiteral("ftp.example.org"));
        QVERIFY(!child<QCheckBox>(&dialog, "chkFTPPassive")->isChecked());
        type(&dialog, "txtFTPHost", QStringLiteral("other.example.org"));
        type(&dialog, "txtFTPUsername", QStringLiteral("bob"));
        clickOk(&dialog);
    }
    // Defaults are settled field by field, not for the dialog as a whole: the host already had a
    // value and keeps it, while the user name had none and takes the first one typed.
    QCOMPARE(Settings::get(Settings::Key::txtFTPHost), QStringLiteral("ftp.example.org"));
    QCOMPARE(Settings::get(Settings::Key::txtFTPUsername), QStringLiteral("bob"));
}

// The first password typed becomes the default FTP password: in its one place, the per-user
// store, only scrambled, where the preferences show and change it too; it reaches neither the
// machine-wide store nor the status log.
void TestDestinations::ftpPasswordDefaultStaysPrivate()
{
    // Both logs are switched on so that a password written to the log would be found by the search
    // of status.log below.
    core::shared().LogEnabled = true;
    core::shared().FtpLogEnabled = true;
    const QString password = QStringLiteral("PlainSecret7");
    {
        frmAddFTP dialog;
        type(&dialog, "txtFTPHost", QStringLiteral("h"));
        type(&dialog, "txtFTPPassword", password);
        clickOk(&dialog);
        // The row carries the password scrambled in field 3, counted from 0. A copy is scrambled
        // so that the plain text remains for the comparisons that follow.
        QString scrambled = password;
        QCOMPARE(dialog.item().field(3), modGeneral::ToggleCharHighBit(scrambled));
    }
    const Settings::Key key = Settings::Key::txtFTPPassword;
    // Reads the stored text directly, since Settings::get already returns the password in plain
    // form and could not show whether it was scrambled on disk.
    QString stored = modGeneral::GetSetting(Settings::applicationName(key),
                                            QStringLiteral("Settings"),
                                            Settings::name(key),
                                            QString());
    QVERIFY(!stored.isEmpty());
    QVERIFY(stored != password);
    QCOMPARE(modGeneral::UntoggleCharHighBit(stored), password);
    QCOMPARE(Settings::get(key), password); // what the preferences show
    for (const QString &file : {QStringLiteral("config/korvane/machine.conf"),
                                QStringLiteral("config/korvane/user.conf"),
                                QStringLiteral("status.log")}) {
        // The search is for the plain password as UTF-8 bytes; on a failure the file name is
        // printed, as the loop alone would not tell which file held it.
        QVERIFY2(!m_home->home().read(file).contains(password.toUtf8()), qPrintable(file));
    }

    {
        frmAddFTP next;
        QCOMPARE(child<QLineEdit>(&next, "txtFTPPassword")->text(), password);
    }
    // A password changed in the preferences is the one new destinations get.
    Settings::set(key, QStringLiteral("Changed8"));
    frmAddFTP changed;
    QCOMPARE(child<QLineEdit>(&changed, "txtFTPPassword")->text(), QStringLiteral("Changed8"));
}

// Each row changes one box of an otherwise default dialog. An empty refusal means that OK must
// accept the value; any other text is the exact message that must appear.
void TestDestinations::requiredFields_data()
{
    QTest::addColumn<QString>("dialogName");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("refusal");
    const QString ftp = QStringLiteral("Please complete all the FTP fields");
    QTest::newRow("ftp without host") << "frmAddFTP"
                                      << "txtFTPHost" << QString() << ftp;
    QTest::newRow("ftp without port") << "frmAddFTP"
                                      << "txtFTPPort" << QString() << ftp;
    QTest::newRow("ftp host of blanks") << "frmAddFTP"
                                        << "txtFTPHost" << QStringLiteral("  ") << ftp;
    // The message has a place for the refused text, so each row fills in its own value. The rows
    // sit on both sides of the limits: 0 and 65536 are refused, 65535 is accepted, and 0021 passes
    // as 21. Blanks count as a missing port and get the other message.
    const QString notAPort = kNotAnFtpPort;
    QTest::newRow("ftp port abc") << "frmAddFTP"
                                  << "txtFTPPort" << QStringLiteral("abc") << notAPort.arg(QStringLiteral("abc"));
    QTest::newRow("ftp port 0") << "frmAddFTP"
                                << "txtFTPPort" << QStringLiteral("0") << notAPort.arg(QStringLiteral("0"));
    QTest::newRow("ftp port 65536") << "frmAddFTP"
                                    << "txtFTPPort" << QStringLiteral("65536") << notAPort.arg(QStringLiteral("65536"));
    QTest::newRow("ftp port 21x") << "frmAddFTP"
                                  << "txtFTPPort" << QStringLiteral("21x") << notAPort.arg(QStringLiteral("21x"));
    QTest::newRow("ftp port of blanks") << "frmAddFTP"
                                        << "txtFTPPort" << QStringLiteral("  ") << ftp;
    QTest::newRow("ftp port 65535") << "frmAddFTP"
                                    << "txtFTPPort" << QStringLiteral("65535") << QString();
    QTest::newRow("ftp port with leading zeros") << "frmAddFTP"
                                                 << "txtFTPPort" << QStringLiteral("0021") << QString();
    QTest::newRow("email of blanks") << "frmEmailAdd"
                                     << "txtEmail" << QStringLiteral("  ")
                                     << QStringLiteral("Please complete all the Email Destination fields");
    // This address is 250 + 13 = 263 characters long. The row puts a good address in front of it,
    // so checking only the first of the list would let it through, and the message expected is the
    // one for the long address alone.
    const QString tooLong = QString(250, QLatin1Char('a')) + QStringLiteral("@korvane.test");
    QTest::newRow("email address too long for a mail server")
        << "frmEmailAdd"
        << "txtEmail" << QStringLiteral("ok@korvane.test; ") + tooLong << MailMessage::RecipientProblem(tooLong);
    QTest::newRow("email list of addresses")
        << "frmEmailAdd"
        << "txtEmail" << QStringLiteral("a@korvane.test; b@korvane.test") << QString();
    QTest::newRow("folder of blanks") << "frmLanAdd"
                                      << "txtFolderBackup" << QStringLiteral(" ")
                                      << QStringLiteral("Please specify a valid directory name.");
    QTest::newRow("folder not checked for existence")
        << "frmLanAdd"
        << "txtFolderBackup" << QStringLiteral("/no/such/folder") << QString();
}

namespace
{

// The FTP dialog gets a host so that the box under test is the sole reason for a refusal; a row
// about the host itself simply overwrites it. Any name other than the first two gives the folder
// dialog.
std::unique_ptr<QDialog> makeDialog(const QString &name)
{
    if (name == QLatin1String("frmAddFTP")) {
        auto dialog = std::make_unique<frmAddFTP>();
        type(dialog.get(), "txtFTPHost", QStringLiteral("host"));
        return dialog;
    }
    if (name == QLatin1String("frmEmailAdd")) {
        return std::make_unique<frmEmailAdd>();
    }
    return std::make_unique<frmLanAdd>();
}

} // namespace

// The dialog is never shown or executed: clicking OK sets its result directly. Comparing the whole
// list of messages also catches a second message, or one shown for an accepted value.
void TestDestinations::requiredFields()
{
    QFETCH(QString, dialogName);
    QFETCH(QString, box);
    QFETCH(QString, value);
    QFETCH(QString, refusal);
    const std::unique_ptr<QDialog> dialog = makeDialog(dialogName);
    type(dialog.get(), box.toLatin1().constData(), value);
    clickOk(dialog.get());
    QCOMPARE(dialog->result() == QDialog::Accepted, refusal.isEmpty());
    QCOMPARE(shownTexts(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
}

// Each value is typed correctly but cannot be stored: a separator inside a field would split it in
// two, and a line break would end the line in the set file.
void TestDestinations::unsafeFieldsRefused_data()
{
    QTest::addColumn<QString>("dialogName");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("value");
    QTest::newRow("folder with the separator") << "frmLanAdd"
                                               << "txtFolderBackup" << QStringLiteral("/a~!~b");
    QTest::newRow("ftp folder with the separator") << "frmAddFTP"
                                                   << "txtFTPFolder" << QStringLiteral("/x~!~y");
    QTest::newRow("ftp password with a line feed") << "frmAddFTP"
                                                   << "txtFTPPassword" << QStringLiteral("a\nb");
    // The scrambler flips the high bit of each character: FE becomes 7E, A1 becomes 21 and FE
    // becomes 7E, which reads ~!~. The password looks harmless as typed, so the check has to cover
    // its scrambled form.
    QTest::newRow("ftp password that scrambles into the separator")
        << "frmAddFTP"
        << "txtFTPPassword" << QStringLiteral("\u00fe\u00a1\u00fe");
    QTest::newRow("subject with a carriage return") << "frmEmailAdd"
                                                    << "txtSub" << QStringLiteral("a\rb");
}

void TestDestinations::unsafeFieldsRefused()
{
    QFETCH(QString, dialogName);
    QFETCH(QString, box);
    QFETCH(QString, value);
    const std::unique_ptr<QDialog> dialog = makeDialog(dialogName);
    if (dialogName == QLatin1String("frmLanAdd")) {
        type(dialog.get(), "txtFolderBackup", QStringLiteral("/ok"));
    }
    type(dialog.get(), box.toLatin1().constData(), value);
    clickOk(dialog.get());
    // Rejected is also the result of a dialog that was never closed, so this line only proves that
    // OK did not accept. The message list then shows that the refusal came from the check on field
    // contents.
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(shownTexts(), QStringList{kUnsafeDestinationField});
    // Nothing of a refused FTP row becomes a default.
    QCOMPARE(Settings::get(Settings::Key::txtFTPHost), QString());
}

void TestDestinations::emailDialog()
{
    {
        frmEmailAdd dialog;
        // The default subject is built from the current branding, so the expected text is built
        // from it too instead of being spelled out.
        QCOMPARE(child<QLineEdit>(&dialog, "txtSub")->text(),
                 modTrevisol::branding().ProductNameText + QStringLiteral(" - Backup Files"));
        type(&dialog, "txtEmail", QStringLiteral("me@example.org"));
        clickOk(&dialog);
        QCOMPARE(dialog.item().kind, QStringLiteral("EMAIL"));
        // The body as the set file can hold it: one line.
        QCOMPARE(dialog.item().fields,
                 (QStringList{QStringLiteral("me@example.org"),
                              modTrevisol::branding().ProductNameText + QStringLiteral(" - Backup Files"),
                              QStringLiteral("Body")}));
    }
    QCOMPARE(Settings::get(Settings::Key::txtEmailTo), QStringLiteral("me@example.org"));

    // Opening a row for a change stores its address, also when the change is cancelled.
    frmEmailAdd change;
    // LoadDetails itself writes the address, replacing the one stored above. This differs from the
    // FTP defaults, where the first value stays.
    change.LoadDetails(emailItem(QStringLiteral("old@example.org"), QStringLiteral("S"), QStringLiteral("B")));
    change.reject();
    QCOMPARE(Settings::get(Settings::Key::txtEmailTo), QStringLiteral("old@example.org"));
}

void TestDestinations::hooksDisabledUntilInstalled()
{
    {
        frmAddFTP ftp;
        QVERIFY(!child<QPushButton>(&ftp, "cmdBrowse")->isEnabled());
        frmEmailAdd mail;
        QVERIFY(!child<QPushButton>(&mail, "cmdSend")->isEnabled());
    }
    FtpBrowseRequest seen;
    bool flagDuringBrowse = false;
    // The shared flag is true only while the browser runs, so it has to be copied inside the
    // callback; after the click it must be false again. The returned folder is what ends up in the
    // folder box.
    setFtpFolderBrowser([&](QWidget *, const FtpBrowseRequest &request) -> std::optional<QString> {
        seen = request;
        flagDuringBrowse = core::shared().FtpBrowseRequested;
        return QStringLiteral("/picked");
    });
    int sent = 0;
    // The sender only counts its calls and hands back no TestMail, so no mail is sent.
    setTestMailSender([&](QWidget *) -> modMail::TestMail * {
        ++sent;
        return nullptr;
    });

    // New dialogs are built after the hooks are set, since those above were constructed without
    // them.
    frmAddFTP ftp;
    auto *browse = child<QPushButton>(&ftp, "cmdBrowse");
    QVERIFY(browse->isEnabled());
    // Browsing needs a host, just as OK does, and a click without one is answered with the same
    // message.
    browse->click(); // no host yet
    QCOMPARE(shownTexts(), QStringList{QStringLiteral("Please complete all the FTP fields")});
    type(&ftp, "txtFTPHost", QStringLiteral("ftp.example.org"));
    type(&ftp, "txtFTPPassword", QStringLiteral("pw"));
    browse->click();
    QCOMPARE(seen.host, QStringLiteral("ftp.example.org"));
    QCOMPARE(seen.password, QStringLiteral("pw"));
    QVERIFY(seen.passive);
    QVERIFY(flagDuringBrowse);
    QVERIFY(!core::shared().FtpBrowseRequested);
    QCOMPARE(child<QLineEdit>(&ftp, "txtFTPFolder")->text(), QStringLiteral("/picked"));

    frmEmailAdd mail;
    child<QPushButton>(&mail, "cmdSend")->click();
    QCOMPARE(sent, 1);
}

void TestDestinations::pageToRecord()
{
    // The page refuses an email destination while the mail server is not set, and the stored
    // address fills the dialog that is accepted unchanged further down.
    Settings::set(Settings::Key::txtEmailTo, QStringLiteral("to@example.org"));
    Settings::set(Settings::Key::txtServer, QStringLiteral("smtp.example.org"));
    DestinationsPage page(PageMode::Wizard);
    QVERIFY(!page.validate());
    QCOMPARE(shownTexts(), QStringList{QStringLiteral("Please add at least one destination.")});

    // Armed before the trigger, which returns only once the dialog has closed. The same pairing is
    // used for each destination below, and every onModal answers just one dialog.
    onModal([](QWidget *dialog) {
        type(dialog, "txtFolderBackup", QStringLiteral("/mnt/backup"));
        clickOk(dialog);
    });
    child<QAction>(&page, "mnuLocalLANFolder")->trigger();
    const QString password = QStringLiteral("pässwörd");
    onModal([password](QWidget *dialog) {
        type(dialog, "txtFTPHost", QStringLiteral("ftp.example.org"));
        type(dialog, "txtFTPUsername", QStringLiteral("anna"));
        type(dialog, "txtFTPPassword", password);
        clickOk(dialog);
    });
    child<QAction>(&page, "mnuFTPLocation")->trigger();
    onModal([](QWidget *dialog) {
        clickOk(dialog);
    });
    child<QAction>(&page, "mnuEmailAddress")->trigger();
    // Cancel adds nothing.
    onModal([](QWidget *dialog) {
        child<QPushButton>(dialog, "cmdCancel")->click();
    });
    child<QAction>(&page, "mnuLocalLANFolder")->trigger();

    QVERIFY(page.validate());
    // The buttons are numbered from 0 and the record from 1, so optRotation_1 is stored as
    // RotationType 2.
    child<QRadioButton>(&page, "optRotation_1")->setChecked(true);
    core::BackupSetRecord record;
    page.fillRecord(record);
    // Rows are counted from 0 and destinations from 1: the row at index 0 becomes Dest[1]. The
    // types here are 1 for a folder, 2 for FTP and 3 for email.
    QCOMPARE(record.DestCount, qint16(3));
    QCOMPARE(record.RotationType, qint16(2));
    QCOMPARE(record.Dest[1].Type, qint16(1));
    QCOMPARE(record.Dest[1].LocalFolder, QStringLiteral("/mnt/backup"));
    QCOMPARE(record.Dest[2].Type, qint16(2));
    QCOMPARE(record.Dest[2].FTPHost, QStringLiteral("ftp.example.org"));
    QCOMPARE(record.Dest[2].FTPPort, QStringLiteral("21"));
    QCOMPARE(record.Dest[2].FTPUser, QStringLiteral("anna"));
    // The row holds the scrambled form and the record the plain one. Letters outside ASCII are
    // used because a second unscrambling, or a lossy conversion, would change them visibly.
    QCOMPARE(record.Dest[2].FTPPass, password); // unscrambled once
    QCOMPARE(record.Dest[2].FTPFolder, QStringLiteral("/"));
    QCOMPARE(record.Dest[2].FTPPassive, core::kYes);
    QCOMPARE(record.Dest[3].Type, qint16(3));
    QCOMPARE(record.Dest[3].EmailID, QStringLiteral("to@example.org"));

    // A stored set comes back as the same rows: passive "True" from the set, "1" from the dialog.
    DestinationsPage editor(PageMode::Editor);
    editor.loadRecord(record);
    const QList<DestinationItem> rows = editor.items();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).kind, QStringLiteral("LAN/Local Folder"));
    QCOMPARE(rows.at(1).field(5), QStringLiteral("True"));
    QCOMPARE(page.items().at(1).field(5), QStringLiteral("1"));
    QVERIFY(child<QRadioButton>(&editor, "optRotation_1")->isChecked());
    // Writing the reloaded rows out must give the same record again, so "True" and "1" both have
    // to end up as core::kYes.
    core::BackupSetRecord again;
    editor.fillRecord(again);
    QCOMPARE(again, record);
}

void TestDestinations::detailsRewritesSelectedRow()
{
    core::BackupSetRecord stored;
    stored.DestCount = 2;
    stored.Dest[1].Type = 1;
    stored.Dest[1].LocalFolder = QStringLiteral("/first");
    stored.Dest[2].Type = 2;
    stored.Dest[2].FTPHost = QStringLiteral("old.example.org");
    stored.Dest[2].FTPPort = QStringLiteral("21");
    stored.Dest[2].FTPPass = QStringLiteral("keep");
    stored.Dest[2].FTPPassive = core::kYes;
    DestinationsPage page(PageMode::Editor);
    page.loadRecord(stored);
    auto *list = child<QTreeWidget>(&page, "lvDestinations");
    auto *details = child<QPushButton>(&page, "cmdDestDetails");

    // Nothing selected: Details is disabled, and a click that reaches it anyway opens nothing.
    QVERIFY(!details->isEnabled());
    const editortest::ModalGuard noDialog;
    details->click();
    QCOMPARE(noDialog.closed(), 0);
    // Index 1 in the list is Dest[2] of the record, the FTP destination.
    list->setCurrentItem(list->topLevelItem(1));
    QVERIFY(details->isEnabled());
    bool passiveShown = false;
    QString passwordShown;
    // The references stay valid because details->click() does not return until the dialog has
    // closed, so both values are filled in before they are checked.
    onModal([&](QWidget *dialog) {
        passiveShown = child<QCheckBox>(dialog, "chkFTPPassive")->isChecked();
        passwordShown = child<QLineEdit>(dialog, "txtFTPPassword")->text();
        type(dialog, "txtFTPHost", QStringLiteral("new.example.org"));
        child<QCheckBox>(dialog, "chkFTPPassive")->setChecked(false);
        clickOk(dialog);
    });
    details->click();
    QVERIFY(passiveShown);
    // The plain password from the record passes through the scrambled row and must be readable
    // again in the dialog.
    QCOMPARE(passwordShown, QStringLiteral("keep"));
    QList<DestinationItem> rows = page.items();
    // Still two rows: accepting the dialog rewrites the selected row in place and leaves the first
    // one untouched.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).fields, QStringList{QStringLiteral("/first")});
    QCOMPARE(rows.at(1).details, QStringLiteral("new.example.org"));
    QCOMPARE(rows.at(1).field(5), QStringLiteral("0"));

    // A double click on a row opens it too; Remove takes the selected row away.
    list->setCurrentItem(list->topLevelItem(0));
    onModal([](QWidget *dialog) {
        type(dialog, "txtFolderBackup", QStringLiteral("/changed"));
        clickOk(dialog);
    });
    // The signal is emitted by hand, so no window has to be shown and no mouse position worked
    // out.
    emit list->itemDoubleClicked(list->topLevelItem(0), 0);
    QCOMPARE(page.items().at(0).fields, QStringList{QStringLiteral("/changed")});
    child<QPushButton>(&page, "cmdRemoveDest")->click();
    QCOMPARE(page.items().size(), 1);
    QCOMPARE(page.items().at(0).kind, QStringLiteral("FTP"));
    // clearSelection leaves the current item set, so this shows that the Details button follows
    // the selection and not the current item.
    list->clearSelection();
    QVERIFY(!details->isEnabled());
}

void TestDestinations::thirtyFirstRefused()
{
    core::BackupSetRecord stored;
    stored.DestCount = core::kMaxDestinations;
    // Fills every place from Dest[1] up to and including Dest[kMaxDestinations], so the page
    // starts exactly at its limit and one more row would be too many.
    for (int i = 1; i <= core::kMaxDestinations; ++i) {
        stored.Dest[static_cast<std::size_t>(i)].Type = 1;
        stored.Dest[static_cast<std::size_t>(i)].LocalFolder = QStringLiteral("/d%1").arg(i);
    }
    // With the mail settings in place, the email entry can only be refused because the list is
    // full, not for the reason tested in emailWithoutMailSettings.
    Settings::set(Settings::Key::txtEmailTo, QStringLiteral("to@example.org"));
    Settings::set(Settings::Key::txtServer, QStringLiteral("smtp.example.org"));
    DestinationsPage page(PageMode::Wizard);
    page.loadRecord(stored);
    // No dialog opens; one that did is closed at once and counted, so the test fails instead of
    // waiting on it.
    for (const char *entry : {"mnuLocalLANFolder", "mnuFTPLocation", "mnuEmailAddress"}) {
        // Cleared in each round so that the size of 1 counts the message of this menu entry alone.
        core::MessageBox::clearShown();
        const editortest::ModalGuard noDialog;
        child<QAction>(&page, entry)->trigger();
        QCOMPARE(noDialog.closed(), 0);
        QCOMPARE(core::MessageBox::shown().size(), 1);
        QVERIFY(core::MessageBox::shown().constFirst().text.contains(QStringLiteral("30")));
    }
    QCOMPARE(page.items().size(), core::kMaxDestinations);
    core::BackupSetRecord record;
    page.fillRecord(record);
    QCOMPARE(record.DestCount, qint16(core::kMaxDestinations));
}

void TestDestinations::emailWithoutMailSettings()
{
    // An address is stored but no server, so the address by itself must not be enough to add an
    // email destination.
    Settings::set(Settings::Key::txtEmailTo, QStringLiteral("to@example.org"));
    for (const PageMode mode : {PageMode::Wizard, PageMode::Editor}) {
        core::MessageBox::clearShown();
        DestinationsPage page(mode);
        child<QAction>(&page, "mnuEmailAddress")->trigger();
        QCOMPARE(core::MessageBox::shown().size(), 1);
        const core::MessageBox::Shown shown = core::MessageBox::shown().constFirst();
        QVERIFY(
            shown.text.endsWith(QStringLiteral("\nPlease enter email details before using this type of destination")));
        // Both modes end with the same request. The wizard puts a sentence in front of it, while
        // the editor shows it with the information icon; neither adds a row.
        QCOMPARE(shown.text.startsWith(QStringLiteral("SMTP email settings have not been entered yet.")),
                 mode == PageMode::Wizard);
        QCOMPARE(shown.icon == core::MessageBox::Icon::Information, mode == PageMode::Editor);
        QVERIFY(page.items().isEmpty());
    }
}

// Supplies a main with a QApplication, which the widgets need. The moc include after it is
// required because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestDestinations)
#include "tst_destinations.moc"
