/*
 * Writes lists with listfile::Writer and reads them back to show that no name changes on the way.
 * One test takes awkward names through the three line builders, then checks the bytes on disk, the
 * lines from Reader and the paths from RunListReader, in that order. The other writes 20000 lines
 * of mixed lengths and needs only Reader to return the same sequence.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "engine/ListFile.h"

using namespace engine;

namespace
{

// A file that cannot be opened gives the same empty array as an empty one; the caller expects
// bytes, so its comparison fails either way.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_ListFile : public QObject
{
    Q_OBJECT

private slots:
    void linesComeBackAsWritten_data();
    void linesComeBackAsWritten();
    void manyLinesAcrossReadPieces();
};

void tst_ListFile::linesComeBackAsWritten_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("comesBack");

    struct Case
    {
        const char *row;
        QString name;
        // Rows that leave this out expect a full round trip.
        bool comesBack = true;
    };
    const Case cases[] = {
        {"plain", QStringLiteral("a.txt")},
        {"CR LF in the name", QStringLiteral("two\r\nlines.txt")},
        {"lone CR at the end", QStringLiteral("ends in CR\r")},
        {"lone LF", QStringLiteral("a\nb")},
        {"NUL", QStringLiteral("nul") + QChar(0) + QStringLiteral(".txt")},
        {"bar", QStringLiteral("a|b|c.txt")},
        {"blanks around", QStringLiteral(" spaced name ")},
        {"byte-order mark first", QString(QChar(0xFEFF)) + QStringLiteral("bom.txt")},
        {"accents and symbols", QStringLiteral("Ünïcode ✓ € ß.txt")},
        {"outside the basic plane", QString::fromUtf8("\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E.txt")},
        {"DIR= and [DIR] inside", QStringLiteral("x DIR=y [DIR] [dir].txt")},
        {"private-use escape character", QString(QChar(0xE000)) + QStringLiteral("esc") + QChar(0xE00A)},
        // UTF-8 cannot carry it: it is written as "?", as lists always had it.
        {"lone surrogate (a Windows name may hold one)", QString(QChar(0xD800)) + QStringLiteral("x"), false},
        {"longer than a read piece", QString(70 * 1024, QLatin1Char('n')) + QStringLiteral("é")},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.row) << c.name << c.comesBack;
    }
}

void tst_ListFile::linesComeBackAsWritten()
{
    QFETCH(QString, name);
    QFETCH(bool, comesBack);

    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("list.lst"));
    // The name goes into the folder as well as the file, so each of the three line forms has to
    // carry its characters.
    const QString folder = QStringLiteral("/data/folder ") + name;
    const QStringList written = {listfile::folderLine(folder),
                                 listfile::relativeLine(folder + QLatin1Char('/') + name, folder),
                                 listfile::fileLine(QStringLiteral("/other/") + name)};
    {
        listfile::Writer writer(list);
        for (const QString &line : written) {
            writer.write(line);
        }
        // Closed before failed() is asked, so that an error while finishing the file counts too.
        writer.close();
        QVERIFY2(!writer.failed(), qPrintable(writer.error()));
    }

    // On the disk: UTF-8, each line ended by CR LF, as every earlier list was written.
    QByteArray expected;
    // The writer may add only the encoding and the line end. A CR LF inside a name must therefore
    // already be represented differently in the built line, or Reader would split it in two.
    for (const QString &line : written) {
        expected += line.toUtf8() + "\r\n";
    }
    QCOMPARE(readAll(list), expected);
    // Only the bytes can be checked here: the "?" on disk no longer equals the surrogate in the
    // written line.
    if (!comesBack) {
        return;
    }

    // The lines as written, and the paths they name.
    listfile::Reader reader(list);
    QStringList read;
    QString line;
    while (reader.next(line)) {
        read << line;
    }
    QVERIFY(!reader.failed());
    QCOMPARE(read, written);

    listfile::RunListReader paths(list);
    bool isFolder = false;
    QString path;
    QVERIFY(paths.next(isFolder, path));
    QVERIFY(isFolder);
    QCOMPARE(path, folder);
    // isFolder still holds true from the first line, so this also shows that next() resets it. The
    // relative line must come back joined to the folder read before it.
    QVERIFY(paths.next(isFolder, path));
    QVERIFY(!isFolder);
    QCOMPARE(path, folder + QLatin1Char('/') + name);
    QVERIFY(paths.next(isFolder, path));
    QCOMPARE(path, QStringLiteral("/other/") + name);
    // The end of the list and a read error both return false; failed() tells them apart.
    QVERIFY(!paths.next(isFolder, path));
    QVERIFY(!paths.failed());
}

void tst_ListFile::manyLinesAcrossReadPieces()
{
    // Lines of every length from 0 to 200 characters, some of them two- and three-byte ones, so
    // that the reader's pieces end inside lines and inside characters.
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("many.lst"));
    QStringList written;
    for (int i = 0; i < 20000; ++i) {
        QString line = QStringLiteral("[DIR]/%1 ").arg(i);
        const int extra = i % 200;
        for (int k = 0; k < extra; ++k) {
            // Characters cycle through three, two and one bytes: an extra of 5 adds 3+2+1+3+2 = 11
            // bytes.
            line += k % 3 == 0 ? QChar(0x20AC) : (k % 3 == 1 ? QChar(0xE9) : QLatin1Char('x'));
        }
        written << (i % 997 == 0 ? QString() : line);
    }
    {
        // No close() here: the writer's destructor has to finish the file before the reader opens
        // it.
        listfile::Writer writer(list);
        for (const QString &line : std::as_const(written)) {
            writer.write(line);
        }
    }
    listfile::Reader reader(list);
    QStringList read;
    QString line;
    while (reader.next(line)) {
        read << line;
    }
    QVERIFY(!reader.failed());
    QCOMPARE(read.size(), written.size());
    QCOMPARE(read, written);
}

QTEST_GUILESS_MAIN(tst_ListFile)
#include "tst_listfile.moc"
