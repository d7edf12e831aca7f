// The remote-folder browser: its rules, its logic against a real FTP server (pyftpdlib on
// 127.0.0.1) and its window.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "core/SharedState.h"
#include "core/testsupport/FtpTestServer.h"
#include "ftp/FtpBrowser.h"
#include "ftp/ListedNames.h"
#include "ftp/frmFTPBrowse.h"
#include "ftp/tests/FtpTestFixture.h"
#include "ftp/tests/ScriptedFtpFolders.h"

using ftp::FtpBrowseEntry;
using ftp::FtpBrowser;

namespace
{

/// Name and picture of every entry, as "name:picture".
QStringList shown(const FtpBrowser &browser)
{
    // The picture is the number the browser gives: 1 for the parent entry, 2 for a folder, 3 for a
    // text-like file and 4 for other files. The folder "backups" becomes "backups:2".
    QStringList result;
    for (const FtpBrowseEntry &entry : browser.entries()) {
        result << entry.name + QLatin1Char(':') + QString::number(entry.image);
    }
    return result;
}

/// A folder "/pub" of 50,000 entries; every other folder holds "later.txt".
QByteArray largeOrSmall(const QString &folder)
{
    // The path must match exactly, so "/pub/other" gets the short listing. One handler can thus
    // serve a slow first listing and a quick second one.
    if (folder != QLatin1String("/pub")) {
        return ScriptedFtpFolders::fileLine("later.txt");
    }
    QByteArray text;
    for (int i = 0; i < 50000; ++i) {
        text += ScriptedFtpFolders::fileLine("entry " + QByteArray::number(i) + ".dat");
    }
    return text;
}

/// Calls `act` once, in the first turn of the event loop after the server has sent the whole
/// first listing and its 226: the client then still has that listing to read and show.
class AfterFirstListing
{
public:
    AfterFirstListing(ScriptedFtpFolders &server, std::function<void()> act)
        : m_act(std::move(act))
    {
        // Takes over the server's onListed hook. Once set, m_due stays set, also when a second
        // listing raises the count to 2 before the timer has had its turn.
        server.onListed = [this, &server] {
            m_due = m_due || server.listings == 1;
        };
        // An interval of 0 fires once per turn of the event loop. Going through the timer keeps
        // m_act out of the server's own sending code, where the hook is called.
        m_turns.setInterval(0);
        QObject::connect(&m_turns, &QTimer::timeout, &m_turns, [this] {
            if (m_due && !m_done) {
                // Set before the call, so that m_act runs once even when it waits in an event loop
                // of its own, as FtpBrowser::open() does in these tests.
                m_done = true;
                m_act();
            }
        });
        m_turns.start();
    }
    bool done() const { return m_done; }

private:
    std::function<void()> m_act;
    QTimer m_turns;
    bool m_due = false;
    bool m_done = false;
};

// The row counts the parent entry too: in "/pub" that one is row 0 and "backups" is row 1. The
// first match wins, and -1 means the name is not listed.
int rowOf(const FtpBrowser &browser, const QString &name)
{
    const auto &entries = browser.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

// The tests run from fixed rules, through the browser's logic, to the window. init() gives each
// test function and each of its data rows a real server with the same small tree, and skips the
// test when that server cannot start. Tests that need odd behaviour start a scripted or silent
// server beside it, take settings() and replace only the port, so host and log-in stay those of
// the real server.
class tst_FtpBrowse : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void parentFolder_data();
    void parentFolder();
    void sizeText_data();
    void sizeText();
    void fileImage_data();
    void fileImage();
    void folderNames_data();
    void folderNames();
    void listedNames_data();
    void listedNames();

    void browsing();
    void failedLogIn();
    void newFolder();
    void closeWhileConnecting();
    void silentServerTimesOut();
    void hostileListedNamesLeftOut();
    void unreadableListingLinesLeftOut();
    void windowSelects_data();
    void windowSelects();
    void windowFillsOncePerListing();
    void windowShowsWholeReason();
    void windowClosedDuringALargeListing();
    void folderOpenedDuringALargeListing();
    void folderOpenedWhileAListingIsNeverAnswered_data();
    void folderOpenedWhileAListingIsNeverAnswered();

private:
    // The values are filled in by position, so their order must follow the fields of
    // FtpBrowseSettings. Without a folder the browser starts in the log-in folder, which is "/"
    // here.
    ftp::FtpBrowseSettings settings(const QString &folder = QString()) const
    {
        return {m_server->host(),
                QString::number(m_server->port()),
                m_server->user(),
                m_server->password(),
                folder,
                true};
    }

    std::unique_ptr<testsupport::TestHome> m_home;
    // Replaced in init() and stopped in cleanup(), so nothing a test makes on the server, such as
    // a new folder, reaches the next test.
    std::unique_ptr<testsupport::FtpTestServer> m_server;
};

// The home folder is made fresh before the server is created. The tree built here is what the
// tests count on: "/backups" holds one folder, "/pub" holds one folder and three files, and
// "/pub/backups" is empty.
void tst_FtpBrowse::init()
{
    freshFtpHome(m_home);
    m_server = std::make_unique<testsupport::FtpTestServer>(testsupport::FtpTestServer::Anonymous::None);
    if (!m_server->start()) {
        // Without a running server the tests are skipped, not failed.
        QSKIP(qPrintable(m_server->error()));
    }
    QDir().mkpath(m_server->file(QStringLiteral("backups/old")));
    QDir().mkpath(m_server->file(QStringLiteral("pub/backups")));
    // Each file stands for a case: a suffix in capitals with a size of seven digits, a name
    // without a suffix, and an empty file whose size is shown as nothing.
    for (const auto &[name, size] : {std::pair{"pub/notes.TXT", 1234567}, {"pub/README", 3}, {"pub/backup.zip", 0}}) {
        QFile file(m_server->file(QString::fromUtf8(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    }
}

void tst_FtpBrowse::cleanup()
{
    m_server.reset();
    // This flag is shared by the whole process. A window test that ends early would otherwise
    // leave it set for the next one.
    core::shared().FtpBrowseRequested = false;
}

// Going up ends at "/" and never gives an empty path: "/home" has its only slash at the start and
// still yields "/". The empty path and "top", which has no slash, lead there too.
void tst_FtpBrowse::parentFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("parent");
    const struct
    {
        const char *folder;
        const char *parent;
    } cases[] = {{"/home/user", "/home"}, {"/home", "/"}, {"/", "/"}, {"", "/"}, {"top", "/"}};
    for (const auto &c : cases) {
        QTest::newRow(c.folder) << QString::fromUtf8(c.folder) << QString::fromUtf8(c.parent);
    }
}

void tst_FtpBrowse::parentFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, parent);
    QCOMPARE(FtpBrowser::parentFolder(folder), parent);
}

// Only the last two groups of three digits are split off: 1234567 becomes "1 234 567", but
// 12345678901 keeps its first five digits together as "12345 678 901". Zero gives an empty text,
// not "0".
void tst_FtpBrowse::sizeText_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");
    const struct
    {
        qint64 size;
        const char *text;
    } cases[] =
        {{0, ""}, {7, "7"}, {999, "999"}, {1000, "1 000"}, {1234567, "1 234 567"}, {12345678901, "12345 678 901"}};
    for (const auto &c : cases) {
        // The number itself names the row, so a failure shows which size went wrong.
        QTest::addRow("%lld", c.size) << c.size << QString::fromUtf8(c.text);
    }
}

void tst_FtpBrowse::sizeText()
{
    QFETCH(qint64, size);
    QFETCH(QString, text);
    QCOMPARE(FtpBrowser::sizeText(size), text);
}

// Case does not matter in a suffix, so "notes.TXT" is text-like (3). A bare "log" and a name that
// ends in a dot count as text-like as well, while a bare "README" is an ordinary file (4).
void tst_FtpBrowse::fileImage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("image");
    const struct
    {
        const char *name;
        int image;
    } cases[] = {{"notes.TXT", 3}, {"log", 3}, {"archive.", 3}, {"page.shtml", 3}, {"README", 4}, {"backup.zip", 4}};
    for (const auto &c : cases) {
        QTest::newRow(c.name) << QString::fromUtf8(c.name) << c.image;
    }
}

void tst_FtpBrowse::fileImage()
{
    QFETCH(QString, name);
    QFETCH(int, image);
    QCOMPARE(FtpBrowser::fileImage(name), image);
}

void tst_FtpBrowse::folderNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << QStringLiteral("backups 2026") << true;
    // 250 characters is the longest name accepted; the row with 251 marks the other side of that
    // limit.
    QTest::newRow("longest") << QString(250, QLatin1Char('n')) << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("too long") << QString(251, QLatin1Char('n')) << false;
    QTest::newRow("slash") << QStringLiteral("a/b") << false;
    QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
    // CR and LF matter most: FTP commands end at a line break, so the rest of such a name could be
    // read as a command of its own, here DELE.
    QTest::newRow("CR") << QStringLiteral("a\rDELE x") << false;
    QTest::newRow("LF") << QStringLiteral("a\nDELE x") << false;
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b") << false;
    // Windows allows none of these characters in a file name, so they are refused whatever system
    // the server runs on.
    for (const char *c : {"<", ">", ":", "\"", "*", "?", "|"}) {
        QTest::newRow(c) << QStringLiteral("a") + QString::fromUtf8(c) << false;
    }
}

void tst_FtpBrowse::folderNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(FtpBrowser::validFolderName(name), valid);
    if (valid) {
        // For a valid name the rule alone is tested; nothing is created on the server.
        return;
    }
    // Refused before anything reaches the server.
    FtpBrowser browser;
    QVERIFY(browser.connect(settings()));
    // The browser is in the log-in folder, so a folder made in spite of the refusal would appear
    // at this level. Comparing the names before and after shows that nothing was added or removed.
    const QStringList before = QDir(m_server->home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QVERIFY(!browser.createFolder(name));
    QCOMPARE(QDir(m_server->home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

// Names sent by the server meet a looser rule than names typed for a new folder: blanks at the
// ends and "..." are usable. A slash, a backslash, CR, LF or NUL makes a name unusable. "." and
// ".." get a value of their own because servers commonly list them, and leaving them out is
// nothing to report.
void tst_FtpBrowse::listedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("use");
    struct Case
    {
        const char *row;
        QString name;
        ftp::ListedName use;
    };
    const Case cases[] = {
        {"plain", QStringLiteral("a.txt"), ftp::ListedName::Usable},
        {"blanks and dots", QStringLiteral(" ..a b.. "), ftp::ListedName::Usable},
        {"three dots", QStringLiteral("..."), ftp::ListedName::Usable},
        {"itself", QStringLiteral("."), ftp::ListedName::SelfOrParent},
        {"parent", QStringLiteral(".."), ftp::ListedName::SelfOrParent},
        {"empty", QString(), ftp::ListedName::Unusable},
        {"climbing", QStringLiteral("../../etc/passwd"), ftp::ListedName::Unusable},
        {"slash", QStringLiteral("a/b"), ftp::ListedName::Unusable},
        {"backslash", QStringLiteral("a\\b"), ftp::ListedName::Unusable},
        {"CR", QStringLiteral("a\rDELE x"), ftp::ListedName::Unusable},
        {"LF", QStringLiteral("a\nb"), ftp::ListedName::Unusable},
        {"NUL", QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), ftp::ListedName::Unusable},
    };
    for (const Case &c : cases) {
        // The enum travels as an int, which Qt Test can store and print as it is.
        QTest::newRow(c.row) << c.name << static_cast<int>(c.use);
    }
}

void tst_FtpBrowse::listedNames()
{
    QFETCH(QString, name);
    QFETCH(int, use);
    QCOMPARE(static_cast<int>(ftp::classifyListedName(name)), use);
    // Shown on one line, with nothing that could hide or split a log line.
    const QString shown = ftp::printableListedName(name);
    for (const QChar c : shown) {
        QVERIFY(c.unicode() >= 0x20 && c != u':');
    }
}

// One walk through the tree, where each step starts in the folder the step before left open:
// "/pub", down to "/pub/backups", up twice to "/", then a folder that does not exist. Steps cannot
// be moved or dropped on their own.
void tst_FtpBrowse::browsing()
{
    FtpBrowser browser;
    // Blanks around the start folder go; the log-in folder is the top.
    QVERIFY(browser.connect(settings(QStringLiteral("  /pub "))));
    QCOMPARE(browser.statusText(), QStringLiteral("Connected!"));
    QCOMPARE(browser.topFolder(), QStringLiteral("/"));
    QCOMPARE(browser.currentFolder(), QStringLiteral("/pub"));
    // Parent first, folders before files; sizes grouped, none for an empty file.
    const QStringList pub = shown(browser);
    // Only the first two rows have a fixed place here. The three files are counted and then looked
    // up by name, so their order among themselves is left open.
    QCOMPARE(pub.mid(0, 2), (QStringList{QStringLiteral("Go to parent directory:1"), QStringLiteral("backups:2")}));
    QCOMPARE(QStringList(pub.mid(2)).size(), 3);
    const FtpBrowseEntry &notes =
        browser.entries().at(static_cast<size_t>(rowOf(browser, QStringLiteral("notes.TXT"))));
    QCOMPARE(notes.sizeText(), QStringLiteral("1 234 567"));
    QCOMPARE(notes.image, 3);
    QVERIFY(!notes.dateText().isEmpty());
    QCOMPARE(browser.entries().at(static_cast<size_t>(rowOf(browser, QStringLiteral("backup.zip")))).sizeText(),
             QString());

    // Only a folder's row stands for that folder. A file, the parent entry and no row at all (-1)
    // mean the folder that is open.
    QCOMPARE(browser.chosenFolder(rowOf(browser, QStringLiteral("backups"))), QStringLiteral("/pub/backups"));
    QCOMPARE(browser.chosenFolder(rowOf(browser, QStringLiteral("README"))), QStringLiteral("/pub"));
    QCOMPARE(browser.chosenFolder(0), QStringLiteral("/pub"));
    QCOMPARE(browser.chosenFolder(-1), QStringLiteral("/pub"));

    QVERIFY(browser.activate(rowOf(browser, QStringLiteral("backups"))));
    QCOMPARE(browser.currentFolder(), QStringLiteral("/pub/backups"));
    // "/pub/backups" is empty on disk, so the parent entry is all it shows.
    QCOMPARE(shown(browser), QStringList{QStringLiteral("Go to parent directory:1")});
    // Row 0 is the parent entry both times: the first call goes from "/pub/backups" to "/pub", the
    // second from there to "/".
    QVERIFY(browser.activate(0));
    QVERIFY(browser.activate(0));
    QCOMPARE(browser.currentFolder(), QStringLiteral("/"));
    // The top folder has no parent entry; a folder in "/" is chosen with one slash.
    QCOMPARE(shown(browser), (QStringList{QStringLiteral("backups:2"), QStringLiteral("pub:2")}));
    QCOMPARE(browser.chosenFolder(0), QStringLiteral("/backups"));

    // A folder that cannot be entered leaves the list empty and says why.
    // A folder that does not exist (yet) is named as such, with the server's own reply.
    QVERIFY(!browser.open(QStringLiteral("/missing")));
    QVERIFY(browser.entries().empty());
    const QString why = browser.statusText();
    QVERIFY2(why.startsWith(QStringLiteral("The folder \"/missing\" does not exist on the server (yet)")),
             qPrintable(why));
    QVERIFY2(why.contains(QStringLiteral("The server replied: 550 ")), qPrintable(why));
    // This is the general wording for a 550 reply. The user should see the server's own words
    // instead.
    QVERIFY2(!why.contains(QStringLiteral("Requested action not taken")), qPrintable(why));
}

void tst_FtpBrowse::failedLogIn()
{
    FtpBrowser browser;
    ftp::FtpBrowseSettings wrong = settings();
    // Only the password differs from a log-in that works, so the 530 expected in the status can
    // come from nothing else.
    wrong.password = QStringLiteral("wrong");
    QVERIFY(!browser.connect(wrong));
    QVERIFY(!browser.connected());
    QVERIFY(browser.statusText() != QStringLiteral("Connected!"));
    QVERIFY(browser.statusText().contains(QStringLiteral("530")));
    QVERIFY(browser.entries().empty());
}

void tst_FtpBrowse::newFolder()
{
    FtpBrowser browser;
    QVERIFY(browser.connect(settings(QStringLiteral("/pub"))));
    QVERIFY(browser.createFolder(QStringLiteral("made here")));
    QVERIFY(QFileInfo(m_server->file(QStringLiteral("pub/made here"))).isDir());
    // A successful createFolder() lists the folder again by itself: row 0 is the parent, row 1
    // "backups" and row 2 the new folder.
    QCOMPARE(shown(browser).mid(1, 2), (QStringList{QStringLiteral("backups:2"), QStringLiteral("made here:2")}));
    // A folder that exists already: the refusal is shown and the folder listed again.
    QVERIFY(!browser.createFolder(QStringLiteral("backups")));
    QVERIFY(browser.statusText().contains(QStringLiteral("550")));
    // Unlike a failed open(), a refused folder leaves the list filled, with "made here" still in
    // row 2.
    QCOMPARE(rowOf(browser, QStringLiteral("made here")), 2);
}

void tst_FtpBrowse::closeWhileConnecting()
{
    // A server that takes the connection and never greets.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    ftp::FtpBrowseSettings quiet = settings();
    quiet.port = QString::number(silent.serverPort());

    FtpBrowser browser;
    // The server lives in this thread, so the handler can run only while connect() waits in an
    // event loop. abort() is therefore called from inside the very connect() it has to end.
    connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        browser.abort();
    });
    QVERIFY(!browser.connect(quiet));
    QVERIFY(!browser.connected());
    // After the abort there is no session, so open() must fail too and not wait for a server.
    QVERIFY(!browser.open(QStringLiteral("/")));

    // The window: closed while it connects, it returns at once and nothing arrives late.
    core::shared().FtpBrowseRequested = true;
    // Created on the heap because it is deleted through deleteLater() below, while the spy and the
    // guarded pointer watch it go.
    auto *window = new frmFTPBrowse(quiet);
    QSignalSpy finished(window, &QDialog::finished);
    // The handler above is still attached and calls abort() on the first browser again; this one
    // closes the window. With the window as context, the connection ends when the window is
    // deleted.
    connect(&silent, &QTcpServer::newConnection, window, [window] {
        window->findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
    });
    QCOMPARE(window->exec(), int(QDialog::Rejected));
    QCOMPARE(window->chosenFolder(), std::nullopt);
    QPointer<frmFTPBrowse> watched(window);
    window->deleteLater();
    // Waiting for the deletion also runs the event loop, which gives a late second finish the
    // chance to happen before the spy is counted.
    QTRY_VERIFY(watched.isNull());
    QCOMPARE(finished.size(), 1);
}

void tst_FtpBrowse::silentServerTimesOut()
{
    // Every wait ends after the client's time-out of silence, here on a fast clock.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    ftp::FtpBrowseSettings quiet = settings();
    quiet.port = QString::number(silent.serverPort());
    // It must exist before connect() is called, since that call returns only after the time-out
    // has passed on this clock.
    ClockPump pump;
    FtpBrowser browser;
    QVERIFY(!browser.connect(quiet));
    QVERIFY(!browser.connected());
    QVERIFY2(browser.statusText().contains(QStringLiteral("timed out")), qPrintable(browser.statusText()));
}

void tst_FtpBrowse::hostileListedNamesLeftOut()
{
    // A listing of names that lead elsewhere: only the plain folder and file are shown, and the
    // status line says how many were left out.
    ScriptedFtpFolders server;
    server.listing = [](const QString &) -> QByteArray {
        return ScriptedFtpFolders::folderLine(".") + ScriptedFtpFolders::folderLine("..")
               + ScriptedFtpFolders::folderLine("../../home") + ScriptedFtpFolders::folderLine("plain")
               + ScriptedFtpFolders::fileLine("a/b") + ScriptedFtpFolders::fileLine("a\\b")
               + ScriptedFtpFolders::fileLine("notes.txt");
    };
    ftp::FtpBrowseSettings scripted = settings(QStringLiteral("/pub"));
    // Only the port leads to the scripted server; the real one started by init() is not contacted.
    scripted.port = QString::number(server.port());
    FtpBrowser browser;
    QVERIFY(browser.connect(scripted));
    QCOMPARE(shown(browser),
             (QStringList{QStringLiteral("Go to parent directory:1"),
                          QStringLiteral("plain:2"),
                          QStringLiteral("notes.txt:3")}));
    // The three are "../../home", "a/b" and "a\b". The entries "." and ".." are dropped without
    // being counted.
    QCOMPARE(browser.statusText(),
             QStringLiteral("Connected! 3 listed names were left out: they cannot name an entry of this folder."));
    QCOMPARE(browser.chosenFolder(1), QStringLiteral("/pub/plain"));
}

void tst_FtpBrowse::unreadableListingLinesLeftOut()
{
    // Lines of unusual but readable forms are shown; the one line nothing can read is left out
    // and counted, and does not take the folder's other entries with it.
    ScriptedFtpFolders server;
    server.listing = [](const QString &) -> QByteArray {
        // The first folder is named by two blanks, which must not be trimmed away. The line for
        // "repo" has no owner and group columns: the size follows the link count directly.
        return ScriptedFtpFolders::folderLine("  ") + "drwxr-xr-x   2     4096 Jan  5  2024 repo\r\n"
               + "this is no listing line\r\n" + ScriptedFtpFolders::fileLine("notes.txt");
    };
    ftp::FtpBrowseSettings scripted = settings(QStringLiteral("/pub"));
    scripted.port = QString::number(server.port());
    FtpBrowser browser;
    QVERIFY(browser.connect(scripted));
    QCOMPARE(shown(browser),
             (QStringList{QStringLiteral("Go to parent directory:1"),
                          QStringLiteral("  :2"),
                          QStringLiteral("repo:2"),
                          QStringLiteral("notes.txt:3")}));
    // Lines that cannot be read are counted apart from names that cannot be used, and have their
    // own message. With a count of one the wording is singular.
    QCOMPARE(browser.statusText(),
             QStringLiteral("Connected! 1 listing line could not be read: its entry is not shown."));
}

void tst_FtpBrowse::windowSelects_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("pick");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("folder in the top") << QString() << QStringLiteral("backups") << QStringLiteral("/backups");
    QTest::newRow("folder below") << QStringLiteral("/pub") << QStringLiteral("backups")
                                  << QStringLiteral("/pub/backups");
    // The window follows chosenFolder(): picking "README" in "/pub" hands back "/pub" itself.
    QTest::newRow("a file: the current folder")
        << QStringLiteral("/pub") << QStringLiteral("README") << QStringLiteral("/pub");
}

void tst_FtpBrowse::windowSelects()
{
    QFETCH(QString, start);
    QFETCH(QString, pick);
    QFETCH(QString, chosen);
    core::shared().FtpBrowseRequested = true;
    frmFTPBrowse window(settings(start));
    window.show();
    auto *list = window.findChild<QTreeView *>(QStringLiteral("ListView1"));
    // Searched anew at each call because the list is empty until the listing has arrived. One
    // exact match on the first column is enough.
    const auto rowsNamed = [list, &pick] {
        return list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, pick, 1, Qt::MatchExactly);
    };
    QTRY_VERIFY(!rowsNamed().isEmpty());
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("stBar"))->text(), QStringLiteral("Connected!"));
    list->setCurrentIndex(rowsNamed().first());
    // click() runs the button's slots before it returns, so the result can be read on the next
    // line although exec() was never called.
    window.findChild<QPushButton *>(QStringLiteral("cmdSelect"))->click();
    QCOMPARE(window.result(), int(QDialog::Accepted));
    QCOMPARE(window.chosenFolder(), std::optional<QString>(chosen));
    QVERIFY(!core::shared().FtpBrowseRequested);
}

void tst_FtpBrowse::windowFillsOncePerListing()
{
    // A large folder must not be rebuilt row by row at every status change, nor ask the style
    // for a picture per row: the rows come in one batch and share one picture per kind.
    ScriptedFtpFolders server;
    server.listing = [](const QString &) {
        QByteArray text;
        for (int i = 0; i < 40; ++i) {
            text += ScriptedFtpFolders::folderLine("folder " + QByteArray::number(i));
        }
        for (int i = 0; i < 40; ++i) {
            text += ScriptedFtpFolders::fileLine("file " + QByteArray::number(i) + (i % 2 == 0 ? ".txt" : ".zip"));
        }
        return text;
    };
    ftp::FtpBrowseSettings scripted = settings(QStringLiteral("/pub"));
    scripted.port = QString::number(server.port());
    core::shared().FtpBrowseRequested = true;
    frmFTPBrowse window(scripted);
    auto *list = window.findChild<QAbstractItemView *>(QStringLiteral("ListView1"));
    QAbstractItemModel *model = list->model();
    int batches = 0;
    // A model can be filled by inserting rows or by a reset, so both are counted. A reset that
    // leaves the model empty does not count. Both are connected before show(), so the first fill
    // cannot be missed.
    connect(model, &QAbstractItemModel::rowsInserted, &window, [&] {
        ++batches;
    });
    connect(model, &QAbstractItemModel::modelReset, &window, [&] {
        batches += model->rowCount() > 0 ? 1 : 0;
    });
    window.show();
    QTRY_COMPARE(window.findChild<QLabel *>(QStringLiteral("stBar"))->text(), QStringLiteral("Connected!"));
    // One parent entry, 40 folders and 40 files make 81 rows: the parent is row 0, folders take
    // rows 1 to 40 and files rows 41 to 80.
    QCOMPARE(model->rowCount(), 81);
    QCOMPARE(batches, 1);

    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File Name"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("File Size (bytes)"));
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Last Modified"));
    const auto text = [model](int row, int column) {
        return model->index(row, column).data().toString();
    };
    // Copies of one QIcon share its cache key, while icons built separately have different keys.
    // Equal keys therefore show that rows share one picture, not merely a similar one.
    const auto icon = [model](int row) {
        return model->index(row, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey();
    };
    QCOMPARE(text(0, 0), QStringLiteral("Go to parent directory"));
    QCOMPARE(text(1, 0), QStringLiteral("folder 0"));
    QCOMPARE(text(41, 0), QStringLiteral("file 0.txt"));
    QCOMPARE(text(41, 1), QStringLiteral("5"));
    QCOMPARE(model->index(41, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    // The list scrolls at its first size; sizes and dates are whole beside the scroll bar and the
    // columns fit the list's width.
    auto *tree = qobject_cast<QTreeView *>(list);
    // The scroll bar takes its width from the viewport, so the column widths are measured only
    // once it is there.
    QTRY_VERIFY(tree->verticalScrollBar()->isVisible());
    // Qt's item views leave the style's focus margin plus one pixel at each side of a text, hence
    // the doubling.
    const int margins = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
    // Row 41 is used because it is a file, with both a size and a date to fit.
    for (const int column : {1, 2}) {
        const int needed = tree->fontMetrics().horizontalAdvance(text(41, column)) + margins;
        QVERIFY2(
            tree->columnWidth(column) >= needed,
            qPrintable(
                QStringLiteral("column %1: %2 px, %3 needed").arg(column).arg(tree->columnWidth(column)).arg(needed)));
    }
    QVERIFY(tree->columnWidth(0) + tree->columnWidth(1) + tree->columnWidth(2) <= tree->viewport()->width());
    QCOMPARE(icon(1), icon(40));  // folders
    QCOMPARE(icon(41), icon(43)); // text-like files
    QCOMPARE(icon(42), icon(44)); // other files
    // Guards against the opposite mistake, one picture for everything: parent entry and folder
    // must still differ.
    QVERIFY(icon(0) != icon(1));

    // The row picked is the folder Ok hands back.
    list->setCurrentIndex(model->index(2, 0));
    window.findChild<QPushButton *>(QStringLiteral("cmdSelect"))->click();
    QCOMPARE(window.chosenFolder(), std::optional<QString>(QStringLiteral("/pub/folder 1")));
}

void tst_FtpBrowse::windowClosedDuringALargeListing()
{
    ScriptedFtpFolders server;
    server.listing = largeOrSmall;
    ftp::FtpBrowseSettings scripted = settings(QStringLiteral("/pub"));
    scripted.port = QString::number(server.port());
    core::shared().FtpBrowseRequested = true;
    frmFTPBrowse window(scripted);
    QAbstractItemModel *model = window.findChild<QAbstractItemView *>(QStringLiteral("ListView1"))->model();
    int mostRows = 0;
    // Keeps the largest row count seen after any reset, so rows that were shown briefly and then
    // cleared would be noticed too.
    connect(model, &QAbstractItemModel::modelReset, &window, [&] {
        mostRows = std::max(mostRows, model->rowCount());
    });
    // Cancel is pressed while exec() runs, at the point where the listing is sent but not yet
    // shown. done() then confirms that this click took place.
    AfterFirstListing close(server, [&window] {
        window.findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
    });
    QCOMPARE(window.exec(), int(QDialog::Rejected));
    QVERIFY(close.done());
    // Closed before the listing was shown, it is never shown: nothing of it arrives late.
    QCOMPARE(mostRows, 0);
    QVERIFY(window.browser().entries().empty());
    QCOMPARE(window.chosenFolder(), std::nullopt);
}

void tst_FtpBrowse::folderOpenedDuringALargeListing()
{
    ScriptedFtpFolders server;
    server.listing = largeOrSmall;
    ftp::FtpBrowseSettings scripted = settings(QStringLiteral("/pub"));
    scripted.port = QString::number(server.port());
    FtpBrowser browser;
    // A starting value with its own text tells "open() was never called" apart from "open() was
    // called and failed".
    core::Status later = core::Status::failure(QStringLiteral("not asked"));
    // open() runs inside the event loop in which connect() waits, so the two calls are nested. By
    // the time connect() returns, the inner call has finished and its result can be checked
    // without more waiting.
    AfterFirstListing open(server, [&] {
        later = browser.open(QStringLiteral("/pub/other"));
    });
    const core::Status first = browser.connect(scripted);
    QVERIFY(open.done());
    // The later request wins; the earlier one gives way and leaves the list and status to it.
    QVERIFY2(later.ok(), qPrintable(later.error()));
    // The outer call reports failure although the browser is connected and usable. Callers must
    // not take this error for a lost session.
    QCOMPARE(first.error(), QStringLiteral("A later request took over."));
    QCOMPARE(browser.currentFolder(), QStringLiteral("/pub/other"));
    QCOMPARE(shown(browser), (QStringList{QStringLiteral("Go to parent directory:1"), QStringLiteral("later.txt:3")}));
    // The status belongs to open() now: the "Connected!" of the first request must not be written
    // over it.
    QCOMPARE(browser.statusText(), QString());
    QVERIFY(!browser.busy());
    // And the browser goes on as usual.
    QVERIFY(browser.activate(0));
    QCOMPARE(browser.currentFolder(), QStringLiteral("/pub"));
    // This time "/pub" is read to its end: 50,000 entries and the parent entry.
    QCOMPARE(browser.entries().size(), size_t(50001));
}

void tst_FtpBrowse::folderOpenedWhileAListingIsNeverAnswered_data()
{
    // What the server says once the client has dropped the listing's data connection.
    QTest::addColumn<QByteArray>("late");
    // An empty reply sends no bytes at all, so the cancelled LIST never gets a final answer.
    QTest::newRow("nothing") << QByteArray();
    // FTP replies do not say which command they answer; only their order tells. This one belongs
    // to the dropped LIST and must not be taken as the answer to the CWD that follows.
    QTest::newRow("a stock 426") << QByteArray("426 Failure writing network stream.\r\n");
}

void tst_FtpBrowse::folderOpenedWhileAListingIsNeverAnswered()
{
    // The first LIST gets its 150 and then no data and no final reply. The folder opened meanwhile
    // cancels it; its CWD is answered at once and must be taken as answered, with no time passing.
    QFETCH(QByteArray, late);
    // Time on this clock moves only when the test advances it, so the client's time-out cannot
    // come to the rescue unnoticed.
    testsupport::MockClock clock;
    ScriptedFtpFolders server;
    server.listing = [](const QString &) {
        return ScriptedFtpFolders::fileLine("later.txt");
    };
    ftp::FtpBrowseSettings scripted = settings(QStringLiteral("/pub"));
    scripted.port = QString::number(server.port());
    FtpBrowser browser;
    core::Status later = core::Status::failure(QStringLiteral("not asked"));
    bool stalled = false;
    // The ready-made handler is copied before it is replaced, so that every command other than the
    // first LIST still gets its normal answer.
    const auto answer = server.server.onCommand;
    server.server.onCommand = [&](const QByteArray &line) {
        // Only one LIST stalls. Later ones, for "/pub/other" and for "/pub" again, are answered as
        // usual.
        if (stalled || !line.startsWith("LIST")) {
            answer(line);
            return;
        }
        stalled = true;
        server.server.send("150 Here it comes\r\n");
        const auto stall = [&server, late](QTcpSocket *socket) {
            server.data.onAccept = {};
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [&server, late] {
                server.server.send(late);
            });
        };
        // The client may open the data connection before or after its LIST is read here. If it is
        // already there it is used now, otherwise the next one accepted is.
        if (server.data.connection) {
            stall(server.data.connection);
        } else {
            server.data.onAccept = stall;
        }
        // Put off to a later turn of the event loop, so that open() does not run inside the
        // server's command handler. connect() is still waiting at that point, because its listing
        // never ends.
        QTimer::singleShot(0, this, [&] {
            later = browser.open(QStringLiteral("/pub/other"));
        });
    };
    // Should the next command wait for the client's time-out, this ends the test instead of
    // hanging it.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, &guard, [&clock] {
        clock.advanceSecs(120);
    });
    // Ten seconds of real time, after which the mocked clock jumps 120 seconds so that a waiting
    // client gives up.
    guard.start(10000);
    const core::Status first = browser.connect(scripted);
    QCOMPARE(first.error(), QStringLiteral("A later request took over."));
    // Either outcome ends the wait, so a failed open() is reported at once with its reason by the
    // next check.
    QTRY_VERIFY(later.ok() || later.error() != QStringLiteral("not asked"));
    QVERIFY2(later.ok(), qPrintable(later.error()));
    // Still active means the guard never fired: the new folder was opened without the help of a
    // time-out.
    QVERIFY(guard.isActive());
    QCOMPARE(browser.currentFolder(), QStringLiteral("/pub/other"));
    QCOMPARE(shown(browser), (QStringList{QStringLiteral("Go to parent directory:1"), QStringLiteral("later.txt:3")}));
    // And the session goes on.
    QVERIFY(browser.activate(0));
    QCOMPARE(browser.currentFolder(), QStringLiteral("/pub"));
}

// The window tests need a QApplication, which this macro sets up in a build with Qt Widgets.
QTEST_MAIN(tst_FtpBrowse)
void tst_FtpBrowse::windowShowsWholeReason()
{
    core::shared().FtpBrowseRequested = true;
    frmFTPBrowse window(settings(QStringLiteral("/pub/not made yet")));
    window.show();
    // Widths and heights mean something only once the window is on screen and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *status = window.findChild<QLabel *>(QStringLiteral("stBar"));
    QVERIFY(status != nullptr);
    QTRY_VERIFY(status->text().contains(QStringLiteral("does not exist on the server")));
    // The reason is longer than the window is wide: it wraps and is shown whole.
    QVERIFY(status->fontMetrics().horizontalAdvance(status->text()) > status->width());
    QVERIFY(status->wordWrap());
    // heightForWidth() is the height the wrapped text needs at the label's present width. The
    // check is repeated because the layout may grow the label only after the text has changed.
    QTRY_VERIFY(status->height() >= status->heightForWidth(status->width()));
}

#include "tst_ftpbrowse.moc"
