#include <QDir>
#include <QTest>

#include "core/DateText.h"
#include "core/Prompts.h"
#include "core/SystemHelpers.h"
#include "core/testsupport/FakeShell.h"
#include "core/testsupport/TestHome.h"

class TestSystemHelpers : public QObject
{
    Q_OBJECT

private slots:
    void fileExists_data();
    void fileExists();
    void nulTexts();
    void tempFolder();
    void shellOpen();
    void shellErrorText();
    void browseForFolder();
    void fileTimeToDateValue();
};

void TestSystemHelpers::fileExists_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("expected");
    QTest::newRow("existing file") << "data/a.txt" << true;
    // fileExists() writes only a.txt, so this row needs a file system that tells letter case
    // apart.
    QTest::newRow("other letter case is another file") << "data/A.TXT" << false;
    QTest::newRow("folder") << "data" << false;
    QTest::newRow("trailing separator") << "data/" << false;
    // Read as a pattern, this would match both files written by fileExists(). The false here and
    // the true for the literal star below show together that the name is taken as it stands.
    QTest::newRow("wildcard") << "data/*.txt" << false;
    QTest::newRow("literal star in a name") << "data/star*.txt" << true;
    QTest::newRow("missing") << "data/none.txt" << false;
    QTest::newRow("link to a file") << "data/link.txt" << true;
}

void TestSystemHelpers::fileExists()
{
    QFETCH(QString, relative);
    QFETCH(bool, expected);
    testsupport::TestHome home;
    home.write(QStringLiteral("data/a.txt"), "x");
    home.write(QStringLiteral("data/star*.txt"), "x");
    // The link's target is given as a full path, so it resolves whatever the current folder is.
    QFile::link(home.file(QStringLiteral("data/a.txt")), home.file(QStringLiteral("data/link.txt")));
    QCOMPARE(xfileExists::FileExists(home.file(relative)), expected);
    QCOMPARE(xfileExists::FileExists(QString()), false);
}

void TestSystemHelpers::nulTexts()
{
    const QString withNul = QStringLiteral("abc") + QChar(0) + QStringLiteral("junk");
    QCOMPARE(modFTPBackup::TrimNull(withNul), QStringLiteral("abc"));
    QCOMPARE(modFTPBackup::TrimNull(QString(QChar(0)) + QStringLiteral("x")), QString());
    QCOMPARE(modFTPBackup::TrimNull(QStringLiteral(" keep ")), QStringLiteral(" keep "));

    // StripNulls cuts the caller's string as well as returning the result, so it is given a
    // variable that is checked afterwards: the eight characters of withNul become "abc" in both
    // places.
    QString item = withNul;
    QCOMPARE(modTreeViewHandler::StripNulls(item), QStringLiteral("abc"));
    QCOMPARE(item, QStringLiteral("abc"));
    QString plain = QStringLiteral("plain");
    QCOMPARE(modTreeViewHandler::StripNulls(plain), QStringLiteral("plain"));

    QCOMPARE(xfileExists::GetFileName(QStringLiteral("/a/b.txt")), QStringLiteral("b.txt"));
    QCOMPARE(xfileExists::GetFileName(QStringLiteral("b.txt")), QStringLiteral("b.txt"));
    QCOMPARE(xfileExists::GetFileName(QString()), QString());
}

void TestSystemHelpers::tempFolder()
{
    const QString tmp = modFTPBackup::WinTmpDir();
    QVERIFY(tmp.endsWith(QLatin1Char('/')));
    QVERIFY(QFileInfo(tmp).isDir());
}

void TestSystemHelpers::shellOpen()
{
    testsupport::TestHome home;
    testsupport::FakeShell shell;
    home.write(QStringLiteral("doc.txt"), "x");

    // The relative name is looked up in the folder given second, as the recorded URL shows. A
    // result above 32 means success, as with the Windows ShellExecute call.
    QVERIFY(modExecShell::ShellOpen(QStringLiteral("doc.txt"), home.path()) > 32);
    QCOMPARE(shell.opened.value(0), QUrl::fromLocalFile(home.file(QStringLiteral("doc.txt"))));

    // The code 2 for a missing file is the one ShellErrorText turns into "File not found".
    QCOMPARE(modExecShell::ShellOpen(QStringLiteral("Vantrel.exe"), QString()), 2);
    // The file exists this time, so the 31 comes from the shell's refusal alone; it stays below
    // the success threshold.
    shell.answer = false;
    QCOMPARE(modExecShell::ShellOpen(home.file(QStringLiteral("doc.txt")), QString()), 31);
}

void TestSystemHelpers::shellErrorText()
{
    testsupport::TestHome home;
    QCOMPARE(modExecShell::ShellErrorText(2, false), QStringLiteral("File not found"));
    QCOMPARE(modExecShell::ShellErrorText(-5, false), QStringLiteral("Unknown error"));
    QVERIFY(core::MessageBox::shown().isEmpty());

    // 33 counts as success, so there is neither text nor box, although the second argument asks
    // for one.
    QCOMPARE(modExecShell::ShellErrorText(33, true), QString());
    QVERIFY(core::MessageBox::shown().isEmpty());

    modExecShell::ShellErrorText(4, true);
    QCOMPARE(core::MessageBox::shown().size(), 1);
    QCOMPARE(core::MessageBox::shown()[0].text, QStringLiteral("Unknown error"));
    QCOMPARE(core::MessageBox::shown()[0].title, QStringLiteral("Error:"));
}

void TestSystemHelpers::browseForFolder()
{
    testsupport::TestHome home;
    QString folder;
    // One queued answer serves one call. The second call finds none and counts as cancelled, yet
    // both return 0, so the result code cannot tell a choice from a cancel.
    core::FileDialogs::setNextAnswer({QStringLiteral("/srv/backup")});
    QCOMPARE(modBrowseFolder::BrowseForFolder(0, 1, folder, nullptr, QStringLiteral("t")), 0);
    QCOMPARE(folder, QStringLiteral("/srv/backup"));
    // Cancelled: the caller's text stays.
    QCOMPARE(modBrowseFolder::BrowseForFolder(0, 1, folder, nullptr, QStringLiteral("t")), 0);
    QCOMPARE(folder, QStringLiteral("/srv/backup"));
}

void TestSystemHelpers::fileTimeToDateValue()
{
    // 1 January 2000 00:00 UTC in file time.
    const qint64 ft = 125911584000000000LL;
    // File time counts 100 ns steps from 1 January 1601 UTC: the value above is 12591158400
    // seconds, or 145731 days. The expected value goes through local time, so the test holds in
    // any time zone.
    const QDateTime local = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC).toLocalTime();
    QCOMPARE(modFTP::Win32ToQzTime(ft), core::datetext::toDateValue(local));
}

QTEST_MAIN(TestSystemHelpers)
#include "tst_systemhelpers.moc"
