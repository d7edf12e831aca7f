/*
 * Runs the language window against a temporary home folder and checks what its list, its three
 * buttons and its messages do. A test writes Localization.txt and the settings first, since the
 * window is built from them, then finds child widgets by object name and works them as a user
 * would. Results are read back from the settings, the file on disk, the requests seen by a local
 * server or shell, and the recorded message boxes. That record and the home are renewed around
 * each data row, so checks for exactly one message count that row alone.
 */
#include <memory>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "UiFakes.h"
#include "core/Prompts.h"
#include "core/Settings.h"
#include "core/modLanguages.h"
#include "core/testsupport/FakeShell.h"
#include "core/testsupport/FileSizeLimit.h"
#include "core/testsupport/HttpResponder.h"
#include "core/testsupport/TestHome.h"
#include "ui/ChromeForms.h"
#include "ui/LanguageFile.h"
#include "ui/frmLanguage.h"

using core::Settings;

namespace
{

// A file that cannot be opened gives a null array, which listsTheLanguagesOfTheFile takes to mean
// that no file exists; its first row would then fail on the names.
QByteArray fixture()
{
    QFile file(QFINDTESTDATA("data/Localization.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The name goes in as raw bytes, so a name outside ASCII has to be passed as UTF-8.
QByteArray group(const QByteArray &name)
{
    return "<LANGUAGE_GROUP>\r\n\t<LANGUAGE_NAME>" + name + "</LANGUAGE_NAME>\r\n\t<TRANSLATION_ITEMS>\r\n"
           + "\t</TRANSLATION_ITEMS>\r\n</LANGUAGE_GROUP>\r\n";
}

// Keeps the order and repeats of the list, so rows can check both. The window must have a child
// called Combo1, as the pointer is used unchecked.
QStringList listed(const frmLanguage &window)
{
    const auto *combo = window.findChild<QComboBox *>(QStringLiteral("Combo1"));
    QStringList names;
    for (int i = 0; i < combo->count(); ++i) {
        names.append(combo->itemText(i));
    }
    return names;
}

QComboBox *combo(const frmLanguage &window)
{
    return window.findChild<QComboBox *>(QStringLiteral("Combo1"));
}

// The lookup uses the object name and not the caption, so it still works after the captions have
// been translated.
QPushButton *button(const frmLanguage &window, const char *name)
{
    return window.findChild<QPushButton *>(QLatin1String(name));
}

/// Makes every write into the program folder fail for as long as it lives: the folder turns
/// read-only, and where that does not stop this process (run with administrator rights) a file
/// size limit of one byte does.
class WriteBlocker
{
public:
    // The old permissions are read while the members are initialised, before the body changes
    // them, so the destructor can put them back.
    explicit WriteBlocker(const QString &folder)
        : m_folder(folder)
        , m_permissions(QFile::permissions(folder))
    {
        // Read and execute rights remain, so files inside can still be read while none can be
        // created, renamed or removed.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        QFile probe(folder + QStringLiteral("/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            // The probe has to go before the test looks at the folder: download() accepts no file
            // there besides Localization.txt.
            probe.remove();
            m_limit = std::make_unique<testsupport::FileSizeLimit>(1);
        }
    }
    ~WriteBlocker()
    {
        // Does nothing where the permissions alone were enough and no limit was set.
        m_limit.reset();
        QFile::setPermissions(m_folder, m_permissions);
    }
    WriteBlocker(const WriteBlocker &) = delete;
    WriteBlocker &operator=(const WriteBlocker &) = delete;

private:
    QString m_folder;
    QFile::Permissions m_permissions;
    // Empty unless the probe could be created in spite of the permissions.
    std::unique_ptr<testsupport::FileSizeLimit> m_limit;
};

} // namespace

class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around every data row, not just once per test function.
    void init();
    void cleanup();

    void listsTheLanguagesOfTheFile_data();
    void listsTheLanguagesOfTheFile();
    void choosingALanguage_data();
    void choosingALanguage();
    void translateThisProgramOpensTheFile_data();
    void translateThisProgramOpensTheFile();
    void downloadAddress();
    void download_data();
    void download();
    void secondClickDuringADownloadDoesNothing();

private:
    std::unique_ptr<testsupport::TestHome> m_home;
};

void TestLanguage::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    modLanguages::RegisterDefaultMessages();
    ui::RegisterChromeForms();
    core::MessageBox::clearShown();
}

// Windows on a test's stack are already destroyed by now, even after a failed check, because that
// returns from the test function. Forms still loaded are deleted while the home folder exists.
void TestLanguage::cleanup()
{
    for (QWidget *form : modLanguages::LoadedForms()) {
        delete form;
    }
    m_home.reset();
}

void TestLanguage::listsTheLanguagesOfTheFile_data()
{
    QTest::addColumn<QByteArray>("file"); // a null array: no file at all
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("shown");
    const QString stored = QStringLiteral("Deutsch");
    QTest::newRow("file order") << fixture()
                                << QStringList({QStringLiteral("English"), stored, QStringLiteral("Français")})
                                << stored;
    // Names are not merged: English, Deutsch, English in the file gives three entries.
    QTest::newRow("duplicates listed twice")
        << QByteArray(group("English") + group("Deutsch") + group("English"))
        << QStringList({QStringLiteral("English"), stored, QStringLiteral("English")}) << stored;
    // The file names only Dansk, yet English comes first in the list, and the blank before Dansk
    // is kept. The stored Deutsch is shown although the list has no such entry.
    QTest::newRow("tags in any case, names unchanged; English built in")
        << QByteArray("<language_group><Language_Name> Dansk</language_name></Language_Group>")
        << QStringList({QStringLiteral("English"), QStringLiteral(" Dansk")}) << stored;
    // The third group has a complete name but no end, so reading stops there and Broken is not
    // listed.
    QTest::newRow("group without closing tag ends the list")
        << QByteArray(group("English") + group("Deutsch") + "<LANGUAGE_GROUP><LANGUAGE_NAME>Broken</LANGUAGE_NAME>")
        << QStringList({QStringLiteral("English"), stored}) << stored;
    // Here the group is closed but its name is not, so only this group is lost and Deutsch after
    // it is still found.
    QTest::newRow("group with an incomplete name is passed over")
        << QByteArray(group("English") + "<LANGUAGE_GROUP><LANGUAGE_NAME>Broken</LANGUAGE_GROUP>" + group("Deutsch"))
        << QStringList({QStringLiteral("English"), stored}) << stored;
    // The first start: no translation file, the language stored as English.
    QTest::newRow("no file") << QByteArray() << QStringList{QStringLiteral("English")} << QStringLiteral("English");
}

void TestLanguage::listsTheLanguagesOfTheFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, names);
    QFETCH(QString, shown);
    if (!file.isNull()) {
        m_home->write(QStringLiteral("Localization.txt"), file);
    }
    // Tests for null, as only the row without a file passes a null array. The setting must be
    // stored before the window is built, which shows it at once.
    Settings::set(Settings::Key::Language, file.isNull() ? QStringLiteral("English") : QStringLiteral("Deutsch"));
    frmLanguage window;
    QCOMPARE(listed(window), names);
    QCOMPARE(combo(window)->currentText(), shown);
    QCOMPARE(window.windowTitle(), QStringLiteral("Language Selection"));
}

void TestLanguage::choosingALanguage_data()
{
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("mainButton");
    QTest::addColumn<QString>("okButton");
    QTest::newRow("a language of the file") << QStringLiteral("Deutsch") << QStringLiteral("Deutsch")
                                            << QStringLiteral("Sichern") << QStringLiteral("Fertig");
    QTest::newRow("the design text picks nothing")
        << QString::fromLatin1(frmLanguage::kChooseLanguage) << QStringLiteral("English") << QStringLiteral("Backup")
        << QStringLiteral("OK");
}

void TestLanguage::choosingALanguage()
{
    QFETCH(QString, picked);
    QFETCH(QString, stored);
    QFETCH(QString, mainButton);
    QFETCH(QString, okButton);
    m_home->write(QStringLiteral("Localization.txt"), fixture());
    // The setting and the language in use are separate states; both start as English so that a
    // pick that does nothing leaves both unchanged.
    Settings::set(Settings::Key::Language, QStringLiteral("English"));
    modLanguages::CurrentLanguage() = QStringLiteral("English");
    // Open during the pick to show that a new language reaches other loaded windows too: its
    // button turns from Backup to Sichern.
    fakes::MainWindow main;
    frmLanguage window;

    // Setting the text from code does not emit activated, which Qt keeps for user actions, so the
    // signal is sent by hand. A text that is not in the list gives the index -1.
    combo(window)->setEditText(picked);
    emit combo(window)->activated(combo(window)->findText(picked));

    QCOMPARE(Settings::get(Settings::Key::Language), stored);
    QCOMPARE(Settings::store(Settings::Key::Language), Settings::Store::PerUser);
    QCOMPARE(modLanguages::CurrentLanguage(), stored);
    QCOMPARE(main.cmdBackup->text(), mainButton);
    QCOMPARE(button(window, "Command2")->text(), okButton);
}

void TestLanguage::translateThisProgramOpensTheFile_data()
{
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("told"); ///< the start of the one message shown
    QTest::newRow("translation file") << true << true << "The translation file is open in your text editor.";
    QTest::newRow("no program for text files") << true << false << "The translation file could not be opened";
    QTest::newRow("no translation file") << false << true << "There is no translation file yet";
}

// Whatever happens, the button says what it did or why it could not.
void TestLanguage::translateThisProgramOpensTheFile()
{
    QFETCH(bool, fileThere);
    QFETCH(bool, opens);
    QFETCH(QString, told);
    if (fileThere) {
        m_home->write(QStringLiteral("Localization.txt"), fixture());
    }
    testsupport::FakeShell shell;
    shell.answer = opens;
    frmLanguage window;
    QTest::mouseClick(button(window, "Command3"), Qt::LeftButton);
    // The shell is asked whenever the file exists, even if it then answers false; without a file
    // it must not be asked at all.
    const QList<QUrl> expected =
        fileThere ? QList<QUrl>({QUrl::fromLocalFile(m_home->file(QStringLiteral("Localization.txt")))})
                  : QList<QUrl>();
    QCOMPARE(shell.opened, expected);
    QCOMPARE(core::MessageBox::shown().size(), 1);
    QVERIFY2(core::MessageBox::shown().first().text.startsWith(told), qPrintable(core::MessageBox::shown().first().text));
}

// No host is stored here, so the setting's default goes into the address. download() checks the
// same path in the request itself.
void TestLanguage::downloadAddress()
{
    // No real server is built in: until an administrator sets one, the host is a reserved name.
    QCOMPARE(ui::languagefile::TranslationAddress(Settings::get(Settings::Key::TranslationHost), 23),
             QStringLiteral("http://translations.korvane.example/Languages/23/Localization.txt"));
}

void TestLanguage::download_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QByteArray>("stored"); // null: the old file stays
    QTest::addColumn<bool>("reported");
    QTest::addColumn<QString>("told"); ///< the start of the one message shown

    // The answer comes in three-byte pieces that cut the Greek name inside its characters; the
    // tag is written in lower case.
    QByteArray body = group("English") + group(QString::fromUtf8("Ελληνικά").toUtf8());
    // Only the opening tags match, so the closing ones stay in upper case and the two differ
    // within one group.
    body.replace("<TRANSLATION_ITEMS>", "<translation_items>");
    using testsupport::HttpResponder;
    const QString downloaded = QStringLiteral("Downloaded ");
    // The saved file is the answer with one more line end added.
    QTest::newRow("translation file") << HttpResponder::ok(body) << true << QByteArray(body + "\r\n") << false
                                      << downloaded;
    QTest::newRow("text before the first < dropped")
        << HttpResponder::ok("junk\r\n" + body) << true << QByteArray(body + "\r\n") << false << downloaded;
    // The transfer itself succeeds, so no warning is logged; the user is told and the old file is
    // kept.
    QTest::newRow("answer without translation items")
        << HttpResponder::ok("<html>Moved</html>") << true << QByteArray() << false
        << "The answer from the translation server holds no translations";
    // The body is a valid translation file, so only the status can be the reason for refusing it.
    QTest::newRow("error status") << HttpResponder::answerWith(404, "Not Found", body) << true << QByteArray() << true
                                  << "The translation file could not be downloaded";
    QTest::newRow("folder not writable") << HttpResponder::ok(body) << false << QByteArray() << true
                                         << "The downloaded translation file could not be saved";
}

void TestLanguage::download()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, writable);
    QFETCH(QByteArray, stored);
    QFETCH(bool, reported);
    QFETCH(QString, told);
    const QByteArray old = fixture();
    m_home->write(QStringLiteral("Localization.txt"), old);
    testsupport::HttpResponder server;
    server.reply = reply;
    // Greek letters take two bytes in UTF-8, so of two neighbouring cuts three bytes apart within
    // the name, one falls inside a letter. Decoding piece by piece would spoil it.
    server.pieceSize = 3;
    Settings::set(Settings::Key::TranslationHost, server.hostAndPort());
    frmLanguage window;
    if (reported) {
        // Must be set up before the click. Qt Test also fails the row if the warning never comes,
        // so this checks the logging as well.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("(?s)Method: frmLanguage\\.Command1_Click")));
    }

    {
        // The inner scope lifts the block before the folder is checked. The click returns only
        // when the download is over, so no waiting is needed.
        std::unique_ptr<WriteBlocker> blocked;
        if (!writable) {
            blocked = std::make_unique<WriteBlocker>(m_home->path());
        }
        QTest::mouseClick(button(window, "Command1"), Qt::LeftButton);
    }

    QVERIFY(server.lastRequest.startsWith("GET /Languages/23/Localization.txt HTTP/1.1\r\n"));
    const QByteArray expected = stored.isNull() ? old : stored;
    QCOMPARE(m_home->read(QStringLiteral("Localization.txt")), expected);
    // Neither a failed nor a finished download may leave a partial or temporary file behind.
    QCOMPARE(QDir(m_home->path()).entryList(QDir::Files), QStringList({QStringLiteral("Localization.txt")}));
    // The list must match the file now on disk: the new one after a success, otherwise the old
    // one.
    QCOMPARE(listed(window),
             ui::languagefile::LanguageChoices(ui::languagefile::LanguageNames(QString::fromUtf8(expected))));
    // The button always says what it did or why it could not.
    const QList<core::MessageBox::Shown> shown = core::MessageBox::shown();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().text.startsWith(told), qPrintable(shown.first().text));
}

void TestLanguage::secondClickDuringADownloadDoesNothing()
{
    m_home->write(QStringLiteral("Localization.txt"), fixture());
    testsupport::HttpResponder server;
    server.reply = testsupport::HttpResponder::ok(group("Suomi"));
    Settings::set(Settings::Key::TranslationHost, server.hostAndPort());
    frmLanguage window;
    bool busyMeanwhile = false;
    // Runs inside the first click, while the request is being answered, so the second click
    // arrives in mid-download. If it never ran, busyMeanwhile would stay false and the test would
    // fail.
    server.onRequest = [&] {
        busyMeanwhile = window.downloading();
        QTest::mouseClick(button(window, "Command1"), Qt::LeftButton);
    };
    QTest::mouseClick(button(window, "Command1"), Qt::LeftButton);
    QVERIFY(busyMeanwhile);
    QCOMPARE(server.requests, 1);
    QVERIFY(!window.downloading());
    // The answer holds only Suomi; English is added by the window.
    QCOMPARE(listed(window), QStringList({QStringLiteral("English"), QStringLiteral("Suomi")}));
    QCOMPARE(core::MessageBox::shown().size(), 1);
}

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
