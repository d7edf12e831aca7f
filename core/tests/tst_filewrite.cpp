#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/FileWrite.h"
#include "core/testsupport/FileSizeLimit.h"

// Write failures must say why. A file system that fills up (here: the process's file size limit,
// which behaves the same way without root) first cuts a write short without an error; Qt then has
// no reason to give ("Unknown error").
class tst_FileWrite : public QObject
{
    Q_OBJECT

private slots:
    void shortWriteIsFollowedUpToItsReason_data();
    void shortWriteIsFollowedUpToItsReason();
    void failureTextPrefersQtsOwnText();
};

namespace
{
constexpr qint64 kLimit = 16 * 1024;
}

void tst_FileWrite::shortWriteIsFollowedUpToItsReason_data()
{
    QTest::addColumn<bool>("saveFile");
    QTest::newRow("file") << false;
    QTest::newRow("save file") << true;
}

void tst_FileWrite::shortWriteIsFollowedUpToItsReason()
{
    if (!testsupport::FileSizeLimit::kAvailable) {
        QSKIP("this system has no file size limit to stand in for a full disk");
    }
    QFETCH(bool, saveFile);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray bytes(4 * kLimit, 'x');
    QFile plain(dir.filePath(QStringLiteral("plain")));
    QSaveFile saved(dir.filePath(QStringLiteral("saved")));
    QFileDevice &file = saveFile ? static_cast<QFileDevice &>(saved) : plain;
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));

    testsupport::FileSizeLimit limit(kLimit);
    // What Qt says on its own after the short write.
    QCOMPARE(file.write(bytes), kLimit);
    QCOMPARE(file.errorString(), QStringLiteral("Unknown error"));
    QVERIFY(!core::writeAll(file, bytes));
    QCOMPARE(core::failureText(file), QStringLiteral("File too large"));
}

void tst_FileWrite::failureTextPrefersQtsOwnText()
{
    QFile missing(QStringLiteral("/nonexistent-folder/file"));
    QVERIFY(!missing.open(QIODevice::ReadOnly));
    QCOMPARE(core::failureText(missing), QStringLiteral("No such file or directory"));
    // Nothing failed and the system has nothing to say either: Qt's text stays.
    errno = 0;
    QFile fine;
    QCOMPARE(core::failureText(fine), QStringLiteral("Unknown error"));
}

QTEST_GUILESS_MAIN(tst_FileWrite)
#include "tst_filewrite.moc"
