/*
 * Checks the text side of a restore without opening a window: reading a set's version lines,
 * turning a run list back into paths, writing the chosen paths, and deriving the output names of
 * the extract and decrypt tools. The tests feed literal text or bytes to the restore functions and
 * compare the outcome exactly, and the table-driven ones take their rows from the function of the
 * same name ending in _data. Files are made in a temporary folder owned by the test itself, so no
 * state passes to the next one. The last test works on the model behind the choice list.
 */
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/BackupSetRecord.h"
#include "core/LineSafeText.h"
#include "core/modGeneral.h"
#include "core/testsupport/Umask.h"
#include "restore/ChoiceModel.h"
#include "restore/RestoreChoice.h"

namespace
{

// A file that cannot be opened reads as no bytes, the same as an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

} // namespace

class tst_RestoreChoice : public QObject
{
    Q_OBJECT

private slots:
    void versionRows();
    void runList_data();
    void runList();
    void choiceFileBytes();
    void toolTargets_data();
    void toolTargets();
    void largeChoiceChangesOnce();
};

void tst_RestoreChoice::versionRows()
{
    QString scrambled = QStringLiteral("hat");
    modGeneral::ToggleCharHighBit(scrambled);
    // Seven lines stand between the tags. The two blank ones and the one whose type is written
    // "lan" give no row, which leaves the four rows expected below. The at sign occurs once, as
    // the place for the scrambled password.
    const QString section =
        QStringLiteral("<VERSIONS>\r\n"
                       "FTP|ann|@|h.example|40000|/up/S|/up/S/A.zip|14/12/2026 09:05:00|5|1|1|bfpass\r\n"
                       "   \r\n"
                       "\r\n"
                       "lan|/x|/x/A.zip|d|1|1|0|\r\n"
                       "LAN|/b/S 1|/b/S 1/A.zip|13/12/2026 08:00:00|12|2|0|\r\n"
                       "FTP|ann|x|h.example|0021|/up\r\n"
                       "FTP|bob|x|k.example|65536|/up|/up/A.zip|d|1|1|0||\r\n"
                       "</VERSIONS>\r\n")
            .replace(QLatin1Char('@'), scrambled);
    core::BackupSetRecord set;
    set.ItemName = QStringLiteral("S");
    const QList<restore::VersionRow> rows = restore::versionRows(section, set, QStringLiteral("/p/data/S.sbd"));
    QCOMPARE(rows.size(), 4);

    QVERIFY(rows.at(0).readable);
    QCOMPARE(rows.at(0).type, QStringLiteral("FTP"));
    QCOMPARE(rows.at(0).date, QStringLiteral("14/12/2026 09:05:00"));
    QCOMPARE(rows.at(0).details, QStringLiteral("h.example"));
    // The digits after the count decide these two texts: "1|1" here gives Zip Single and Blowfish,
    // "2|0" in the LAN line gives Zip Multi and None.
    QCOMPARE(rows.at(0).compression, QStringLiteral("Zip Single"));
    QCOMPARE(rows.at(0).encryption, QStringLiteral("Blowfish"));
    // 40000 does not fit a signed 16-bit number, so this fails if the port is ever narrowed to
    // one.
    QCOMPARE(rows.at(0).job.ftp.port, 40000);
    QCOMPARE(rows.at(0).job.ftp.password, QStringLiteral("hat"));
    QCOMPARE(rows.at(0).job.bfPassword, QStringLiteral("bfpass"));
    QCOMPARE(rows.at(0).job.choiceFile, QStringLiteral("/p/data/S.restore"));
    QCOMPARE(rows.at(0).job.setFile, QStringLiteral("/p/data/S.sbd"));

    QVERIFY(rows.at(1).readable);
    QCOMPARE(rows.at(1).type, QStringLiteral("LAN/Local Folder"));
    QCOMPARE(rows.at(1).details, QStringLiteral("/b/S 1"));
    QCOMPARE(rows.at(1).compression, QStringLiteral("Zip Multi"));
    QCOMPARE(rows.at(1).encryption, QStringLiteral("None"));

    // Lines that cannot be read are marked; they never take the row before them's values.
    for (const int n : {2, 3}) {
        // Row 2 breaks off after its folder, and row 3 has port 65536, one above the highest
        // possible port. Both still need some details text, so that the user sees which line is
        // meant.
        QVERIFY(!rows.at(n).readable);
        QVERIFY(rows.at(n).date.isEmpty());
        QVERIFY(rows.at(n).job.ftp.host.isEmpty());
        QVERIFY(!rows.at(n).details.isEmpty());
    }

    // A folder named like a tag is a version's text; the section as a hand-made file spells it.
    const QList<restore::VersionRow> named = restore::versionRows(
        QStringLiteral(
            "<versions>\r\nLAN|/b/one|/b/one/A.zip|d|1|1|0|\r\nLAN|/b/<VERSIONS>|/b/<VERSIONS>/A.zip|d|1|1|0|\r\n"
            "\r\n</VERSIONS>"),
        set,
        QStringLiteral("/p/data/S.sbd"));
    // If the tag inside the second folder's name were taken for the start of the section, the
    // /b/one row before it would be lost.
    QCOMPARE(named.size(), 2);
    QCOMPARE(named.at(0).job.backupFolder, QStringLiteral("/b/one"));
}

void tst_RestoreChoice::runList_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("paths");
    // A DIR= line sets the folder that a leading [DIR] stands for in the lines after it. The mark
    // is matched in either case, DIR= in capitals alone, as the lower-case row further down shows.
    QTest::newRow("folder lines") << QByteArray("DIR=/docs\r\n[DIR]/a.txt\r\n[dir]/b.txt\r\n")
                                  << QStringList{QStringLiteral("/docs/a.txt"), QStringLiteral("/docs/b.txt")};
    QTest::newRow("before any folder") << QByteArray("[DIR]/x.txt\r\n") << QStringList{QStringLiteral("/x.txt")};
    QTest::newRow("bare DIR= is a row") << QByteArray("DIR=\r\n") << QStringList{QStringLiteral("DIR=")};
    QTest::newRow("lower-case dir= is a row")
        << QByteArray("dir=/data\r\n[DIR]/y\r\n") << QStringList{QStringLiteral("dir=/data"), QStringLiteral("/y")};
    // An empty line and a line of one space are skipped, but two spaces are kept as a path.
    QTest::newRow("blanks") << QByteArray("\r\n \r\n  \r\n/full/path\r\n")
                            << QStringList{QStringLiteral("  "), QStringLiteral("/full/path")};
    QTest::newRow("only the leading mark is the folder")
        << QByteArray("DIR=/a\r\n[DIR]/b/[DIR]/c\r\n") << QStringList{QStringLiteral("/a/b/[DIR]/c")};
    // The path holds a real line break. Written unescaped it would split into two list lines, so
    // the reader must undo the escaping.
    QTest::newRow("escaped line breaks come back")
        << (core::escapeLineBreakers(QStringLiteral("/odd\nna|me")).toUtf8() + "\r\n")
        << QStringList{QStringLiteral("/odd\nna|me")};
}

void tst_RestoreChoice::runList()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, paths);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("S.lst"));
    writeAll(file, list);
    const auto read = restore::readRunList(file);
    QVERIFY(read.ok());
    QCOMPARE(*read, paths);
    // A missing list has to be an error: an empty list would look like a run that saved nothing.
    QVERIFY(!restore::readRunList(dir.filePath(QStringLiteral("missing.lst"))).ok());
}

void tst_RestoreChoice::choiceFileBytes()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("S.restore"));
    // The old text is longer than the new one, so a write that did not truncate would leave a tail
    // behind.
    writeAll(file, QByteArray("an older, longer choice\r\n/x\r\n/y\r\n"));
    QVERIFY(restore::writeChoiceFile(file, {QStringLiteral("/docs/a.txt"), QStringLiteral("/docs/ü b.txt")}));
    QCOMPARE(readAll(file), QByteArray("/docs/a.txt\r\n/docs/\xC3\xBC b.txt\r\n"));
    QVERIFY(restore::writeChoiceFile(file, {}));
    QCOMPARE(readAll(file), QByteArray());
    if (testsupport::CommonUmask::kAvailable) {
        // It names the user's files: a new one is nobody else's to read, whatever the umask says,
        // and so is one that was.
        const testsupport::CommonUmask umask;
        const QString fresh = dir.filePath(QStringLiteral("New.restore"));
        QVERIFY(restore::writeChoiceFile(fresh, {QStringLiteral("/docs/a.txt")}));
        QVERIFY(QFile::setPermissions(file, QFile::permissions(file) | QFile::ReadOther));
        QVERIFY(restore::writeChoiceFile(file, {QStringLiteral("/docs/a.txt")}));
        for (const QString &written : {fresh, file}) {
            // The User flags tell what the current user may do and overlap with the Owner ones, so
            // they are masked out before the comparison.
            QCOMPARE(QFile::permissions(written) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                     QFile::ReadOwner | QFile::WriteOwner);
        }
    }
    // A choice file that cannot be written is a failure, never an empty restore.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("blocked.restore"))));
    // A folder already stands at this path, which makes opening it as a file fail.
    const core::Status blocked =
        restore::writeChoiceFile(dir.filePath(QStringLiteral("blocked.restore")), {QStringLiteral("/a")});
    QVERIFY(!blocked);
    QVERIFY(!blocked.error().isEmpty());
}

void tst_RestoreChoice::toolTargets_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("extractTo");
    QTest::addColumn<QString>("decryptTo"); // "" when refused
    QTest::newRow("zip") << QStringLiteral("/b/set1.zip") << QStringLiteral("/b/set1") << QString();
    QTest::newRow("folder holding .zip") << QStringLiteral("/Old.zip.files/a.zip") << QStringLiteral("/Old.zip.files/a")
                                         << QString();
    QTest::newRow("upper case") << QStringLiteral("/b/A.ZIP") << QStringLiteral("/b/A") << QString();
    // Without a .zip ending there is nothing to strip, and the bare name is taken by the archive
    // itself. The suffix "_files" keeps the folder apart from it, for .bf names too.
    QTest::newRow("no zip ending") << QStringLiteral("/b/archive") << QStringLiteral("/b/archive_files") << QString();
    QTest::newRow("bf") << QStringLiteral("/out/data.zip.bf") << QStringLiteral("/out/data.zip.bf_files")
                        << QStringLiteral("/out/data.zip");
    QTest::newRow("upper-case bf") << QStringLiteral("/out/DATA.BF") << QStringLiteral("/out/DATA.BF_files")
                                   << QStringLiteral("/out/DATA");
}

void tst_RestoreChoice::toolTargets()
{
    QFETCH(QString, source);
    QFETCH(QString, extractTo);
    QFETCH(QString, decryptTo);
    QCOMPARE(restore::extractTarget(source), extractTo);
    const auto decrypted = restore::decryptTarget(source);
    // An empty decryptTo stands for a refusal: a name without the .bf ending must give an error
    // and no guessed output name.
    QCOMPARE(decrypted.ok(), !decryptTo.isEmpty());
    if (decrypted.ok()) {
        QCOMPARE(*decrypted, decryptTo);
    }
}

void tst_RestoreChoice::largeChoiceChangesOnce()
{
    QStringList paths;
    for (int n = 0; n < 100000; ++n) {
        paths << QStringLiteral("/data/file%1").arg(n);
    }
    restore::ChoiceModel model;
    model.setPaths(paths);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // All rows are checked, then none, then row 99999 alone. A signal for each row would add up to
    // 200001 instead of 3. The last inversion leaves 100000 - 1 = 99999 rows checked.
    model.checkAll();
    model.invertChecks();
    model.setData(model.index(99999), Qt::Checked, Qt::CheckStateRole);
    // Each command tells the view once, whatever the number of rows.
    QCOMPARE(changed.size(), 3);
    QCOMPARE(model.checkedPaths(), QStringList{QStringLiteral("/data/file99999")});
    model.invertChecks();
    QCOMPARE(model.checkedPaths().size(), 99999);
}

// The model needs no widgets, so this runs without a display.
QTEST_GUILESS_MAIN(tst_RestoreChoice)
#include "tst_restorechoice.moc"
