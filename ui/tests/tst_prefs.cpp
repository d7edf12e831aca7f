/*
 * Drives the frmPrefs2 window the way a user would, finding each widget by its object name, and
 * checks what reaches the settings store, the mail client, the log, the autostart folder and the
 * message boxes. Each test row runs against a fresh TestHome made in init(), so what one row
 * stores is not there for the next. stored() reads the store past the window, which lets a test
 * tell a key that was never written from one holding an empty string. Message boxes, file dialogs
 * and the shell are scripted, so an answer has to be queued before the click that needs it.
 */
#include <memory>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "core/Prompts.h"
#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "core/testsupport/FakeShell.h"
#include "core/testsupport/SmtpTestServer.h"
#include "core/testsupport/TestHome.h"
#include "mail/modMail.h"
#include "platform/SystemVersion.h"
#include "ui/ChromeForms.h"
#include "ui/frmPrefs2.h"

using core::Settings;
using Key = core::Settings::Key;

namespace
{

// Given as the default on each read, so an absent key compares differently from a key stored as
// "". Checks that a field was cleared and checks that nothing was written both depend on this
// difference.
const QString kMissing = QStringLiteral("<missing>");

// The value as the store holds it (scrambled passwords stay scrambled), or kMissing.
QString stored(Key key)
{
    // A key lives in one of two stores, and Settings knows which. Reading from the wrong one would
    // give kMissing even after a correct write, so the choice is made per key here and not in the
    // tests.
    const QString section = QStringLiteral("Settings");
    if (Settings::store(key) == Settings::Store::PerUser) {
        return modGeneral::GetSetting(Settings::applicationName(key), section, Settings::name(key), kMissing);
    }
    return modGeneral::GetRegSetting(Settings::applicationName(key), section, Settings::name(key), kMissing);
}

// Finds a child by type and object name together, so a widget that changes its class is reported
// like one that was renamed. qFatal() ends the whole run; the callers can therefore use the result
// without a null check.
template <typename T>
T *control(const QWidget &window, const QString &name)
{
    T *found = window.findChild<T *>(name);
    if (found == nullptr) {
        qFatal("no control %s", qPrintable(name));
    }
    return found;
}

QLineEdit *edit(const QWidget &w, const char *name)
{
    return control<QLineEdit>(w, QLatin1String(name));
}
QCheckBox *box(const QWidget &w, const char *name)
{
    return control<QCheckBox>(w, QLatin1String(name));
}
QComboBox *combo(const QWidget &w, const char *name)
{
    return control<QComboBox>(w, QLatin1String(name));
}

// Gives three different answers: kMissing when the file cannot be opened, an empty string when it
// has no Exec line, and otherwise the text after the first "Exec=". Quotes are kept, so
// Exec="/opt/app" yields "/opt/app" with both quote marks.
QString execLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return kMissing;
    }
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Exec="))) {
            return line.mid(5);
        }
    }
    return QString();
}

// The check boxes that must be off when nothing is stored. chkAttachment belongs here although no
// test looks for a stored key of its own; presetsFillTheAccount() covers how it is cleared.
const char *const kBoxes[] = {"chkRunAtStart",
                              "chkSplash",
                              "chkMin",
                              "chkLog",
                              "chkLog2",
                              "chkNoShow",
                              "chkAlwaysExit",
                              "chkAuth",
                              "chkSSL",
                              "chkAttachment"};

} // namespace

// Qt Test runs the private slots and pairs each one with the _data slot of the same name, calling
// init() and cleanup() around each data row as well as around each plain test.
class TestPrefs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void emptyStoreShowsDefaultsAndWritesNothing();
    void buttonsAndFieldsHaveLetters();
    void eachControlWritesItsKey_data();
    void eachControlWritesItsKey();
    void passwordsAreStoredScrambled();
    void loggingSwitchesSetTheFlags();
    void presetsFillTheAccount_data();
    void presetsFillTheAccount();
    void browseReplacesTheFolderOnlyWhenChosen();
    void testWithIncompleteAccountShowsTheMessageAndThisWindow();
    void testSendsThroughTheMailClient();
    void testRefusesAnAddressNoServerTakes();
    void testReportsItsOutcome_data();
    void testReportsItsOutcome();
    void testCancelledByClosingTheWindow();
    void runAtStartCreatesAndRemovesTheUserEntry();
    void runAtStartRefusedIsReportedAndPutBack();
    void runAtStartOnVistaSendsTheUserToBootlatch_data();
    void runAtStartOnVistaSendsTheUserToBootlatch();
    void registeredFactoryOpensOneWindow();

private:
    // Replaced in init() and released in cleanup(). Windows must not outlive it, because they read
    // and write settings under this home.
    std::unique_ptr<testsupport::TestHome> m_home;
};

// The home comes first so that nothing after it works against an earlier row's folders. Form
// bookkeeping is reset before the chrome forms are registered, since the tests that call
// LoadForm() need the frmPrefs2 factory to be there afterwards.
void TestPrefs::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    modTrevisol::LoadBranding();
    modLanguages::RegisterDefaultMessages();
    modLanguages::ResetFormsForTesting();
    ui::RegisterChromeForms();
}

// Runs even when a check has failed and left the test early, which is why shared state is put back
// here. Windows built on the stack are already gone; those made through LoadForm() are deleted
// here, before the home goes.
void TestPrefs::cleanup()
{
    // Takes back the Windows version set by the Vista rows, which would otherwise change what the
    // run-at-start box does in later tests.
    platform::setWindowsVersionForTesting(std::nullopt);
    // A local copy of the list is walked, so a form that takes itself off the register while being
    // deleted cannot disturb the loop.
    const QList<QWidget *> forms = modLanguages::LoadedForms();
    for (QWidget *form : forms) {
        delete form;
    }
    m_home.reset();
}

void TestPrefs::emptyStoreShowsDefaultsAndWritesNothing()
{
    frmPrefs2 window;
    QCOMPARE(edit(window, "txtPort")->text(), QStringLiteral("25"));
    QCOMPARE(edit(window, "txtFTPPort")->text(), QStringLiteral("21"));
    QCOMPARE(edit(window, "txtFTPFolder")->text(), QStringLiteral("/"));
    for (const char *name : {"txtEmailFrom", "txtEmailTo", "txtServer", "txtPassword2", "txtFTPPassword"}) {
        QVERIFY2(edit(window, name)->text().isEmpty(), name);
    }
    // Placeholders are hints, not values.
    QVERIFY(!edit(window, "txtEmailFrom")->placeholderText().isEmpty());
    QVERIFY(!edit(window, "txtEmailTo")->placeholderText().isEmpty());
    // QString compares null and empty as equal, so this accepts either form of a blank server
    // field.
    QCOMPARE(combo(window, "Combo3")->currentText(), QString());
    QVERIFY(!combo(window, "Combo3")->lineEdit()->placeholderText().isEmpty());
    QCOMPARE(combo(window, "Combo2")->currentText(), QStringLiteral("MIME"));
    for (const char *name : kBoxes) {
        QVERIFY2(!box(window, name)->isChecked(), name);
    }
    QCOMPARE(window.windowTitle(), QStringLiteral("General Preferences"));

    // Opening the window stored nothing, so the mail client reads the same defaults.
    for (Key key : {Key::txtEmailFrom,
                    Key::txtEmailTo,
                    Key::txtServer,
                    Key::txtPort,
                    Key::txtFTPFolder,
                    Key::chkRunAtStart,
                    Key::Encoding}) {
        QCOMPARE(stored(key), kMissing);
    }
    const modMail::MailAccount account = modMail::GetMailAccount(true, QString());
    QCOMPARE(account.MailPort, QStringLiteral("25"));
    QVERIFY(account.MailFrom.isEmpty() && account.MailServer.isEmpty());

    // Names in the store ignore letter case: values written under other spellings are shown.
    const QString section = QStringLiteral("Settings");
    const QString application = Settings::applicationName(Key::txtPort);
    modGeneral::SaveRegSetting(application, section, QStringLiteral("txtport"), QStringLiteral("2525"));
    modGeneral::SaveRegSetting(application, section, QStringLiteral("txtFTPfolder"), QStringLiteral("/up"));
    // The two values were written behind the back of the open window, so a second window is built
    // to read them from the store.
    frmPrefs2 reopened;
    QCOMPARE(edit(reopened, "txtPort")->text(), QStringLiteral("2525"));
    QCOMPARE(edit(reopened, "txtFTPFolder")->text(), QStringLiteral("/up"));
    QCOMPARE(modMail::GetMailAccount(true, QString()).MailPort, QStringLiteral("2525"));
}

// A keyboard user reaches every switch, button and named field with Alt and its letter;
// tst_mnemonics checks that no letter is claimed twice.
void TestPrefs::buttonsAndFieldsHaveLetters()
{
    frmPrefs2 window;
    window.show();
    // Offenders are gathered and reported together at the end, so one run names all the controls
    // that still lack a letter.
    QStringList without;
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        // isVisibleTo() asks whether the button would show along with the window, which leaves out
        // buttons that are hidden on purpose.
        if (button->isVisibleTo(&window) && !button->text().contains(QLatin1Char('&'))) {
            without << button->objectName();
        }
    }
    for (const char *name : {"lblLanFolder",
                             "lblFTPHost",
                             "lblFTPUsername",
                             "lblFTPPassword",
                             "lblFTPFolder",
                             "lblEmailFrom",
                             "lblServer",
                             "lblEmailTo",
                             "lblUsername",
                             "lblPassword2"}) {
        auto *label = window.findChild<QLabel *>(QString::fromLatin1(name));
        QVERIFY2(label != nullptr, name);
        // A letter in a label is not enough: QLabel hands the focus to its buddy, so without one
        // Alt and the letter would lead nowhere.
        if (!label->text().contains(QLatin1Char('&')) || label->buddy() == nullptr) {
            without << label->objectName();
        }
    }
    QVERIFY2(without.isEmpty(), qPrintable(without.join(QLatin1Char(' '))));
}

// txtServer and Combo3 are two controls over one key, so each gets a row. The two password fields
// are left out because their stored text differs from what was typed, and chkRunAtStart because it
// also creates a file; both have tests of their own.
void TestPrefs::eachControlWritesItsKey_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Key>("key");
    const struct
    {
        const char *name;
        Key key;
    } cases[] = {
        {"txtEmailFrom", Key::txtEmailFrom},
        {"txtEmailTo", Key::txtEmailTo},
        {"txtPort", Key::txtPort},
        {"txtServer", Key::txtServer},
        {"Combo3", Key::txtServer},
        {"txtUsername", Key::txtUsername},
        {"txtFTPFolder", Key::txtFTPFolder},
        {"txtFTPHost", Key::txtFTPHost},
        {"txtFTPPort", Key::txtFTPPort},
        {"txtFTPUsername", Key::txtFTPUsername},
        {"txtLanFolder", Key::txtLanFolder},
        {"Combo2", Key::Encoding},
        {"chkAuth", Key::chkAuth},
        {"chkNoShow", Key::chkNoShow},
        {"chkAlwaysExit", Key::chkAlwaysExit},
        {"chkMin", Key::chkMin},
        {"chkSplash", Key::chkSplash},
        {"chkSSL", Key::chkSSL},
        {"chkLog", Key::chkLog},
        {"chkLog2", Key::chkLog2},
    };
    for (const auto &c : cases) {
        QTest::newRow(c.name) << QString::fromLatin1(c.name) << c.key;
    }
}

// The widget type decides the path: a check box is clicked on and off again, anything else is
// treated as text. Switching a box off must store "0" and not remove the key, or kMissing would
// come back.
void TestPrefs::eachControlWritesItsKey()
{
    QFETCH(QString, name);
    QFETCH(Key, key);
    frmPrefs2 window;
    if (auto *check = window.findChild<QCheckBox *>(name)) {
        QTest::mouseClick(check, Qt::LeftButton);
        QCOMPARE(stored(key), QStringLiteral("1"));
        QTest::mouseClick(check, Qt::LeftButton);
        QCOMPARE(stored(key), QStringLiteral("0"));
        return;
    }
    QLineEdit *field = window.findChild<QLineEdit *>(name);
    if (field == nullptr) {
        // The inner line edit of a combo box does not carry the combo's name, so the lookup above
        // misses it. lineEdit() is null for a combo that is not editable, so the Combo2 and Combo3
        // rows need both to stay editable.
        field = control<QComboBox>(window, name)->lineEdit();
    }
    // Some fields open with a default. Without this, typing into txtPort would give "25a b" and
    // not "a b".
    field->clear();
    // Every keystroke is written; clearing the field stores "".
    QTest::keyClicks(field, QStringLiteral("a b"));
    QCOMPARE(stored(key), QStringLiteral("a b"));
    // The remaining "a " ends in a blank on purpose: text has to be stored as typed, without
    // trimming.
    QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(stored(key), QStringLiteral("a "));
    field->clear();
    QCOMPARE(stored(key), QString());

    // Reopened, the window shows what was stored.
    field->setText(QStringLiteral("kept"));
    frmPrefs2 again;
    QLineEdit *shown = again.findChild<QLineEdit *>(name);
    if (shown == nullptr) {
        shown = control<QComboBox>(again, name)->lineEdit();
    }
    QCOMPARE(shown->text(), QStringLiteral("kept"));
}

// The sample mixes ASCII, accented Latin, Cyrillic, a bar and a blank, so a scrambling step that
// loses characters outside one byte or trips over a separator would not survive the round trip.
void TestPrefs::passwordsAreStoredScrambled()
{
    const QString typed = QStringLiteral("Pässwörd|ключ 1");
    {
        // The inner block destroys the first window before the store is read, so the values found
        // below have outlived it.
        frmPrefs2 window;
        QCOMPARE(edit(window, "txtPassword2")->echoMode(), QLineEdit::Password);
        QCOMPARE(edit(window, "txtFTPPassword")->echoMode(), QLineEdit::Password);
        edit(window, "txtPassword2")->setText(typed);
        edit(window, "txtFTPPassword")->setText(typed);
    }
    for (Key key : {Key::txtPassword2, Key::txtFTPPassword}) {
        QString raw = stored(key);
        // The plain text holds "ss" in the middle. Looking for that pair as well as comparing the
        // whole shows that the ASCII letters are changed too, not just the accented ones.
        QVERIFY(raw != typed && !raw.contains(QLatin1String("ss")));
        QCOMPARE(modGeneral::UntoggleCharHighBit(raw), typed);
    }
    frmPrefs2 reopened;
    QCOMPARE(edit(reopened, "txtPassword2")->text(), typed);
    QCOMPARE(edit(reopened, "txtFTPPassword")->text(), typed);
    // The mail client has to get the readable password, so the unscrambling must happen on its
    // path as well as in the window.
    QCOMPARE(modMail::GetMailAccount(true, QString()).MailPassword, typed);
}

// The switches act at once through core::shared(), with no restart and no closing of the window.
// The first half checks the two flags, the second what LogEvent() does with them.
void TestPrefs::loggingSwitchesSetTheFlags()
{
    frmPrefs2 window;
    core::SharedState &state = core::shared();
    QTest::mouseClick(box(window, "chkLog"), Qt::LeftButton);
    QVERIFY(state.LogEnabled);
    QVERIFY(!state.FtpLogEnabled);
    QTest::mouseClick(box(window, "chkLog2"), Qt::LeftButton);
    QVERIFY(state.FtpLogEnabled);
    // Each box sets its own flag alone.
    QTest::mouseClick(box(window, "chkLog"), Qt::LeftButton);
    QVERIFY(!state.LogEnabled);
    QVERIFY(state.FtpLogEnabled);

    // chkLog was switched off just above and chkLog2 is still on, so this click leaves both on for
    // the first line.
    QTest::mouseClick(box(window, "chkLog"), Qt::LeftButton);
    modGeneral::LogEvent(QStringLiteral("FTP: with both"));
    // With the FTP switch off, a line that begins with "FTP:" is dropped while a plain line still
    // gets through. The file is read straight after the calls, so the lines must be on disk by
    // then.
    QTest::mouseClick(box(window, "chkLog2"), Qt::LeftButton);
    modGeneral::LogEvent(QStringLiteral("FTP: general only"));
    modGeneral::LogEvent(QStringLiteral("plain line"));
    const QByteArray log = m_home->read(QStringLiteral("status.log"));
    QVERIFY(log.contains("FTP: with both"));
    QVERIFY(!log.contains("general only"));
    QVERIFY(log.contains("plain line"));
}

// The user column is separate from the address because the two differ for some services: Yahoo and
// AOL take the bare ACCOUNT, Gmail and Lycos the full address. Gmail is the one row with SSL and
// port 465.
void TestPrefs::presetsFillTheAccount_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("ssl");
    QTest::newRow("Gmail") << "Gmail"
                           << "smtp.gmail.com"
                           << "465"
                           << "ACCOUNT@gmail.com"
                           << "ACCOUNT@gmail.com" << true;
    QTest::newRow("Yahoo") << "Yahoo"
                           << "smtp.mail.yahoo.com"
                           << "25"
                           << "ACCOUNT@yahoo.com"
                           << "ACCOUNT" << false;
    QTest::newRow("Lycos") << "Lycos"
                           << "smtp.mail.lycos.com"
                           << "25"
                           << "ACCOUNT@lycos.com"
                           << "ACCOUNT@lycos.com" << false;
    QTest::newRow("AOL") << "AOL"
                         << "smtp.aol.com"
                         << "25"
                         << "ACCOUNT@aol.com"
                         << "ACCOUNT" << false;
}

void TestPrefs::presetsFillTheAccount()
{
    QFETCH(QString, entry);
    QFETCH(QString, server);
    QFETCH(QString, port);
    QFETCH(QString, address);
    QFETCH(QString, user);
    QFETCH(bool, ssl);
    // The store is filled with values the preset must replace, before the window is built to read
    // them. Fields that were blank or already right would let the test pass without the preset
    // doing anything.
    Settings::set(Key::txtServer, QStringLiteral("old.example"));
    Settings::set(Key::txtPassword2, QStringLiteral("old password"));
    // Starts from the opposite of what the row expects. Gmail goes from "0" to "1" and Yahoo from
    // "1" to "0", so a preset that leaves the box alone fails in both directions.
    Settings::set(Key::chkSSL, ssl ? QStringLiteral("0") : QStringLiteral("1"));
    Settings::set(Key::Encoding, QStringLiteral("UUEncode"));
    frmPrefs2 window;
    box(window, "chkAttachment")->setChecked(true);

    QComboBox *servers = combo(window, "Combo3");
    const int index = servers->findText(entry);
    QVERIFY(index >= 0);
    servers->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so it is emitted by hand. The index is set first because a real choice has also changed the
    // current entry by then.
    emit servers->activated(index);

    // The entry's label gives way to the host name: after choosing "Gmail" the field reads
    // smtp.gmail.com, and that text is what goes to the store.
    QCOMPARE(servers->currentText(), server);
    QCOMPARE(stored(Key::txtServer), server);
    QCOMPARE(edit(window, "txtServer")->text(), QStringLiteral("old.example")); // the plain field stays
    QCOMPARE(stored(Key::txtPort), port);
    QCOMPARE(stored(Key::txtEmailFrom), address);
    QCOMPARE(stored(Key::txtEmailTo), address);
    QCOMPARE(stored(Key::txtUsername), user);
    // The old password is emptied, so it is not kept for the new server. The key stays in the
    // store with an empty value; a removed key would read as kMissing and fail here.
    QCOMPARE(stored(Key::txtPassword2), QString());
    QVERIFY(edit(window, "txtPassword2")->text().isEmpty());
    QCOMPARE(stored(Key::chkAuth), QStringLiteral("1"));
    QCOMPARE(stored(Key::chkSSL), ssl ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(stored(Key::Encoding), QStringLiteral("MIME"));
    QVERIFY(!box(window, "chkAttachment")->isChecked());
}

void TestPrefs::browseReplacesTheFolderOnlyWhenChosen()
{
    Settings::set(Key::txtLanFolder, QStringLiteral("/kept"));
    frmPrefs2 window;
    QPushButton *browse = control<QPushButton>(window, QStringLiteral("cmdBrowse"));
    // An empty answer means that the dialog was cancelled. It is queued before the click because
    // the dialog is asked for while click() is still running.
    core::FileDialogs::setNextAnswer({QString()});
    browse->click();
    QCOMPARE(stored(Key::txtLanFolder), QStringLiteral("/kept"));
    core::FileDialogs::setNextAnswer({m_home->path()});
    browse->click();
    QCOMPARE(edit(window, "txtLanFolder")->text(), m_home->path());
    QCOMPARE(stored(Key::txtLanFolder), m_home->path());
}

void TestPrefs::testWithIncompleteAccountShowsTheMessageAndThisWindow()
{
    // Loaded through the form register and not built on the stack, since the last check asks the
    // register for the same window again. cleanup() deletes it.
    QPointer<QWidget> window = modLanguages::LoadForm(QStringLiteral("frmPrefs2"));
    QVERIFY(qobject_cast<frmPrefs2 *>(window) != nullptr);
    // LoadForm() creates the window without showing it. Starting hidden is what gives the
    // visibility check after the click its meaning.
    QVERIFY(!window->isVisible());
    edit(*window, "txtEmailFrom")->setText(QStringLiteral("me@korvane.test"));
    edit(*window, "txtServer")->setText(QStringLiteral("127.0.0.1"));
    // The recipient is missing.
    QPushButton *test = control<QPushButton>(*window, QStringLiteral("cmdTest"));
    test->click();
    const QList<core::MessageBox::Shown> shown = core::MessageBox::shown();
    // Exactly one message, and the button is usable again below, so the user can fill in the gap
    // and retry at once.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().text, QStringLiteral("You must fill out email server preferences before sending mail."));
    QVERIFY(window->isVisible());
    QVERIFY(test->isEnabled());
    QCOMPARE(modLanguages::LoadForm(QStringLiteral("frmPrefs2")), window.data());
}

// Sends a real message over SMTP to a local server. The fields are set through the widgets, so the
// account the mail client uses is the one the window has written to the store.
void TestPrefs::testSendsThroughTheMailClient()
{
    testsupport::SmtpTestServer server;
    QVERIFY2(server.start(), server.diagnostics().constData());
    QVERIFY(modGeneral::EnsureWorkingFolders());
    frmPrefs2 window;
    edit(window, "txtEmailFrom")->setText(QStringLiteral("me@korvane.test"));
    edit(window, "txtEmailTo")->setText(QStringLiteral("you@korvane.test"));
    combo(window, "Combo3")->setEditText(QStringLiteral("127.0.0.1"));
    edit(window, "txtPort")->setText(QString::number(server.port()));

    // Connected before the click so that no signal can slip by. The first argument is the success
    // flag and the second the text printed if the send failed.
    QSignalSpy finished(&modMail::MailSender::instance(), &modMail::MailSender::finished);
    QPushButton *test = control<QPushButton>(window, QStringLiteral("cmdTest"));
    test->click();
    // wait() counts just the signals that arrive from now on, so the send has to end in the event
    // loop and not inside click().
    QVERIFY(finished.wait(60000));
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(1).toString()));
    QVERIFY(finished.first().at(2).toBool());
    QVERIFY(test->isEnabled());
    const auto messages = server.messages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().recipients, QStringList{QStringLiteral("you@korvane.test")});
    QCOMPARE(messages.first().from, QStringLiteral("me@korvane.test"));
}

void TestPrefs::testRefusesAnAddressNoServerTakes()
{
    frmPrefs2 window;
    edit(window, "txtEmailFrom")->setText(QStringLiteral("me@korvane.test"));
    // 250 letters plus the 13 characters of "@korvane.test" make 263, over the limit of 254. A
    // good address stands before it, so one bad recipient in a list must stop the whole message.
    const QString tooLong = QString(250, QLatin1Char('a')) + QStringLiteral("@korvane.test");
    edit(window, "txtEmailTo")->setText(QStringLiteral("you@korvane.test, ") + tooLong);
    combo(window, "Combo3")->setEditText(QStringLiteral("127.0.0.1"));
    QSignalSpy finished(&modMail::MailSender::instance(), &modMail::MailSender::finished);
    control<QPushButton>(window, QStringLiteral("cmdTest"))->click();
    const QList<core::MessageBox::Shown> shown = core::MessageBox::shown();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().text.contains(QStringLiteral("longer than 254 characters")), qPrintable(shown.first().text));
    // The check must come before any connection: no server is listening, and MailSender never
    // reports a finished run.
    QVERIFY(finished.isEmpty());
}

void TestPrefs::testReportsItsOutcome_data()
{
    QTest::addColumn<bool>("serverUp");
    QTest::newRow("delivered") << true;
    QTest::newRow("refused: nothing listens") << false;
}

// The window that started the test shows how it goes and how it ended, with the reason; the
// run's cancel flag is not the test's.
void TestPrefs::testReportsItsOutcome()
{
    QFETCH(bool, serverUp);
    testsupport::SmtpTestServer server;
    quint16 port = 0;
    if (serverUp) {
        QVERIFY2(server.start(), server.diagnostics().constData());
        // The server picks its port, so the number has to be read after start() and typed into the
        // window later.
        port = server.port();
    } else {
        // Listening on port 0 makes the system pick a free port. The number is read before the
        // socket closes at the end of this block; after that nothing answers there and the
        // connection is refused.
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        port = gone.serverPort();
    }
    QVERIFY(modGeneral::EnsureWorkingFolders());
    frmPrefs2 window;
    edit(window, "txtEmailFrom")->setText(QStringLiteral("me@korvane.test"));
    edit(window, "txtEmailTo")->setText(QStringLiteral("you@korvane.test"));
    combo(window, "Combo3")->setEditText(QStringLiteral("127.0.0.1"));
    edit(window, "txtPort")->setText(QString::number(port));
    // Raised before the send starts. If the test mail obeyed this flag it would stop early, and
    // the delivered row would fail.
    core::shared().CancelRequested = true;

    QLabel *status = control<QLabel>(window, QStringLiteral("lblTestStatus"));
    QPushButton *test = control<QPushButton>(window, QStringLiteral("cmdTest"));
    test->click();
    // Read right after the click with no event loop in between, so the progress text has to be set
    // inside the click handler.
    QCOMPARE(status->text(), QStringLiteral("Connecting..."));
    // The box appears when the send has ended, so waiting for it also settles the status label and
    // the button, which are checked next.
    QTRY_VERIFY_WITH_TIMEOUT(!core::MessageBox::shown().isEmpty(), 30000);
    const core::MessageBox::Shown shown = core::MessageBox::shown().first();
    QCOMPARE(shown.text, status->text());
    QVERIFY(test->isEnabled());
    if (serverUp) {
        QCOMPARE(shown.text, QStringLiteral("The test message was sent."));
        QCOMPARE(shown.icon, core::MessageBox::Icon::Information);
        QCOMPARE(server.messages().size(), 1);
    } else {
        // Just the beginning is compared, which leaves the text after the address free to vary
        // with the reason the system gives.
        QVERIFY2(shown.text.startsWith(QStringLiteral("The test message was not sent: Could not connect to 127.0.0.1")),
                 qPrintable(shown.text));
        QCOMPARE(shown.icon, core::MessageBox::Icon::Warning);
    }
    // The flag must still be up: the test mail may neither obey it nor clear it, since it belongs
    // to another run. It is lowered afterwards because it is shared by the whole process.
    QVERIFY(core::shared().CancelRequested);
    core::shared().CancelRequested = false;
}

// A test mail has a cancel of its own: closing the window that started it.
void TestPrefs::testCancelledByClosingTheWindow()
{
    QTcpServer silent; // takes the connection and never greets
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    QVERIFY(modGeneral::EnsureWorkingFolders());
    // On the heap because the window deletes itself once closed, and a stack object would then be
    // destroyed twice. The QPointer turns null when that happens.
    QPointer<frmPrefs2> window = new frmPrefs2;
    window->show();
    edit(*window, "txtEmailFrom")->setText(QStringLiteral("me@korvane.test"));
    edit(*window, "txtEmailTo")->setText(QStringLiteral("you@korvane.test"));
    combo(*window, "Combo3")->setEditText(QStringLiteral("127.0.0.1"));
    edit(*window, "txtPort")->setText(QString::number(silent.serverPort()));
    QSignalSpy finished(&modMail::MailSender::instance(), &modMail::MailSender::finished);
    control<QPushButton>(*window, QStringLiteral("cmdTest"))->click();
    // Makes sure a send is under way before the window closes; otherwise the checks below would
    // say nothing about cancelling.
    QVERIFY(modMail::MailSender::instance().isBusy());

    // The cancel has to be complete when close() returns: one finished signal, marked as failed,
    // and a sender free for the next mail. No box appears, because the user chose to leave.
    window->close();
    QCOMPARE(finished.size(), 1);
    QVERIFY(!finished.first().at(0).toBool());
    QVERIFY(!modMail::MailSender::instance().isBusy());
    QVERIFY(core::MessageBox::shown().isEmpty());
    // The deletion may wait for the event loop, so this check keeps processing events until the
    // pointer is null.
    QTRY_VERIFY(window.isNull());
}

void TestPrefs::runAtStartCreatesAndRemovesTheUserEntry()
{
    const QString name = Settings::applicationName(Key::chkRunAtStart);
    // The per-user entry is named after the application that owns the key, so it is built from the
    // same call the window's setting uses.
    const QString entry = m_home->configHome() + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
    frmPrefs2 window;
    QCheckBox *runAtStart = box(window, "chkRunAtStart");
#ifndef Q_OS_WIN
    QVERIFY(!runAtStart->text().contains(QStringLiteral("Windows")));
#endif

    QTest::mouseClick(runAtStart, Qt::LeftButton);
    QVERIFY(runAtStart->isChecked());
    QCOMPARE(stored(Key::chkRunAtStart), QStringLiteral("1"));
    // The path is wrapped in quotes so that a program folder with a blank in its name is still
    // read as one argument.
    QCOMPARE(execLine(entry), QLatin1Char('"') + QCoreApplication::applicationFilePath() + QLatin1Char('"'));
    // Nothing goes to the all-users folder, which needs an administrator.
    QVERIFY(!QFile::exists(m_home->configDir() + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop")));
    QVERIFY(core::MessageBox::shown().isEmpty());

    frmPrefs2 reopened;
    QVERIFY(box(reopened, "chkRunAtStart")->isChecked());

    // The click goes to the first window while the second is still open. Switching off removes the
    // file and also writes "0", so the store and the folder keep saying the same.
    QTest::mouseClick(runAtStart, Qt::LeftButton);
    QVERIFY(!runAtStart->isChecked());
    QCOMPARE(stored(Key::chkRunAtStart), QStringLiteral("0"));
    QVERIFY(!QFile::exists(entry));
}

void TestPrefs::runAtStartRefusedIsReportedAndPutBack()
{
    // A file where the autostart folder belongs: the entry cannot be written.
    m_home->write(QStringLiteral("config/autostart"), "in the way");
    frmPrefs2 window;
    QCheckBox *runAtStart = box(window, "chkRunAtStart");
    QTest::mouseClick(runAtStart, Qt::LeftButton);

    // One message, not two: putting the box back after the failure must not set off the handler
    // again.
    QCOMPARE(core::MessageBox::shown().size(), 1);
    QCOMPARE(core::MessageBox::shown().first().icon, core::MessageBox::Icon::Warning);
    QVERIFY(!runAtStart->isChecked());
    // A refused entry leaves "0" in the store, unlike the Vista case below, where the key is never
    // written.
    QCOMPARE(stored(Key::chkRunAtStart), QStringLiteral("0"));
}

void TestPrefs::runAtStartOnVistaSendsTheUserToBootlatch_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

void TestPrefs::runAtStartOnVistaSendsTheUserToBootlatch()
{
    QFETCH(bool, ok);
    // Makes the platform layer report Vista on whatever system runs the test.
    platform::setWindowsVersionForTesting(platform::WindowsVersion{2, 6, 0});
    // Records what would be opened or started, so no file manager appears during the run. It has
    // to exist before the click.
    testsupport::FakeShell shell;
    frmPrefs2 window;
    QCheckBox *runAtStart = box(window, "chkRunAtStart");
    core::MessageBox::setNextAnswer(ok ? QMessageBox::Ok : QMessageBox::Cancel);
    QTest::mouseClick(runAtStart, Qt::LeftButton);

    const QList<core::MessageBox::Shown> shown = core::MessageBox::shown();
    // The first box asks whether to go on. OK leads to a second one with instructions, Cancel ends
    // there, hence 2 or 1.
    QCOMPARE(shown.size(), ok ? 2 : 1);
    QCOMPARE(shown.first().title, QStringLiteral("Vista Detected"));
    QVERIFY(shown.first().text.startsWith(QLatin1String("Windows Vista requires special administrative rights")));
    QCOMPARE(shown.first().buttons, QMessageBox::Ok | QMessageBox::Cancel);
    if (ok) {
        QCOMPARE(shown.at(1).title, QStringLiteral("Bootlatch"));
        QVERIFY(shown.at(1).text.contains(QLatin1String("folder.\r\n\r\nRight click on it")));
        QCOMPARE(shown.at(1).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // OK opens the program's own folder, and nothing is launched: running the tool is left to
        // the user, as the second box explains.
        QCOMPARE(shell.opened, QList<QUrl>{QUrl::fromLocalFile(modGeneral::ProgramFolder())});
    } else {
        QVERIFY(shell.opened.isEmpty());
    }
    QVERIFY(shell.started.isEmpty());
    // Nothing is stored and the box shows what is.
    QCOMPARE(stored(Key::chkRunAtStart), kMissing);
    QVERIFY(!runAtStart->isChecked());
    QVERIFY(!QFile::exists(m_home->configHome() + QStringLiteral("/autostart")));
}

// LoadForm() keeps one instance for each form name, so the second call must return the first
// window and not build another. cleanup() deletes it.
void TestPrefs::registeredFactoryOpensOneWindow()
{
    QVERIFY(modLanguages::HasFormFactory(QStringLiteral("frmPrefs2")));
    QWidget *first = modLanguages::LoadForm(QStringLiteral("frmPrefs2"));
    QVERIFY(qobject_cast<frmPrefs2 *>(first) != nullptr);
    QCOMPARE(modLanguages::LoadForm(QStringLiteral("frmPrefs2")), first);
}

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestPrefs)
#include "tst_prefs.moc"
