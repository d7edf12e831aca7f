/*
 * Checks the key handling, progress signal and failure behaviour of clsBlowfish, with the modHEX
 * procedures as the yardstick for its images. Each test works in a fresh home folder that init
 * makes and cleanup gives up. Several tests mark where the two differ: the class keeps its key
 * between calls, makes no zero-table attempt and treats a missing source as an error.
 */
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "archive/BlowfishImage.h"
#include "archive/clsBlowfish.h"
#include "archive/modHEX.h"
#include "core/testsupport/TestHome.h"

namespace
{

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed check here returns from this helper only; the test is marked as failed but runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The percent is the first argument of each recorded emission, and the order of emissions is kept,
// so repeats and gaps show up in a comparison.
QList<qint32> valuesOf(const QSignalSpy &spy)
{
    QList<qint32> values;
    for (const QList<QVariant> &arguments : spy) {
        values << arguments.at(0).toInt();
    }
    return values;
}

// A failure has to show twice with the same text: in the returned status and in the current error,
// which also carries the cipher's number.
void verifyFailedWith(const core::Status &status, const char *text)
{
    QVERIFY(!status);
    QCOMPARE(status.error(), QString::fromLatin1(text));
    QCOMPARE(modErrHandler::Err().Number, modHEX::kBlowfishErrorNumber);
    QCOMPARE(modErrHandler::Err().Description, QString::fromLatin1(text));
}

} // namespace

class TestClsBlowfish : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshObjectUsesInitialTables();
    void emptyKeyArgumentKeepsKeyInForce();
    void settingAKeyBackRestoresIt();
    void progressValues_data();
    void progressValues();
    void fileProgressCoversEveryPercent();
    void wrongKeyLeavesDestFileUntouched();
    void decryptionMakesOneAttemptOnly();
    void missingSourceIsAnError();
    void stringsRoundTrip();

private:
    std::unique_ptr<testsupport::TestHome> m_home;
};

void TestClsBlowfish::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
}

void TestClsBlowfish::cleanup()
{
    m_home.reset();
}

void TestClsBlowfish::freshObjectUsesInitialTables()
{
    const QString source = m_home->file(QStringLiteral("plain"));
    const QString image = m_home->file(QStringLiteral("plain.bf"));
    writeFile(source, QByteArrayLiteral("unkeyed"));

    clsBlowfish writer;
    QVERIFY(writer.EncryptFile(source, image));
    // An empty password leaves the module's tables at their initial values, so reading the image
    // back shows that a new object enciphers with those same tables.
    QVERIFY(modHEX::BlowfishDecryptFile(image, m_home->file(QStringLiteral("by module")), QString()));
    QCOMPARE(readFile(m_home->file(QStringLiteral("by module"))), QByteArrayLiteral("unkeyed"));

    clsBlowfish reader;
    QVERIFY(reader.DecryptFile(image, m_home->file(QStringLiteral("by class"))));
    QCOMPARE(readFile(m_home->file(QStringLiteral("by class"))), QByteArrayLiteral("unkeyed"));
}

void TestClsBlowfish::emptyKeyArgumentKeepsKeyInForce()
{
    clsBlowfish blowfish;
    QByteArray first = QByteArrayLiteral("first");
    QVERIFY(blowfish.EncryptByte(first, QStringLiteral("Schlüssel")));
    QByteArray second = QByteArrayLiteral("second");
    // The empty key argument must not switch to the initial tables: the module reads this image
    // with the key given in the first call.
    QVERIFY(blowfish.EncryptByte(second, QString()));
    QVERIFY(modHEX::BlowfishDecryptBytes(second, QStringLiteral("Schlüssel")));
    QCOMPARE(second, QByteArrayLiteral("second"));
}

void TestClsBlowfish::settingAKeyBackRestoresIt()
{
    clsBlowfish writer;
    writer.setKey(QStringLiteral("one"));
    writer.setKey(QStringLiteral("two"));
    writer.setKey(QStringLiteral("one"));
    // The key is changed, set back and then set once more to the same value; the image must be
    // readable by another object keyed just once.
    writer.setKey(QStringLiteral("one"));
    QByteArray bytes = QByteArrayLiteral("rekeyed");
    QVERIFY(writer.EncryptByte(bytes));
    const QByteArray image = bytes;

    clsBlowfish other;
    verifyFailedWith(other.DecryptByte(bytes, QStringLiteral("two")), modHEX::kSizeDescriptorError);
    // The failed attempt must leave the image whole, since the next call deciphers the same array.
    QCOMPARE(bytes, image);
    QVERIFY(other.DecryptByte(bytes, QStringLiteral("one")));
    QCOMPARE(bytes, QByteArrayLiteral("rekeyed"));
}

void TestClsBlowfish::progressValues_data()
{
    QTest::addColumn<qint64>("dataSize");
    QTest::addColumn<QList<qint32>>("expected");

    // One step per 8-byte block, rounded down. 20 bytes of data and 12 of header make 32, so four
    // blocks give 0, 25, 50, 75, 100; 8 bytes make 20, padded to 24, and the first of three blocks
    // is reported as 33.
    struct Case
    {
        qint64 data;
        std::initializer_list<qint32> values;
    };
    const Case cases[] = {
        {0, {0, 50, 100}},     // 16-byte image
        {1, {0, 50, 100}},     // 16-byte image
        {8, {0, 33, 66, 100}}, // 24-byte image
        {20, {0, 25, 50, 75, 100}},
    };
    for (const Case &c : cases) {
        QTest::addRow("%lld bytes", c.data) << c.data << QList<qint32>(c.values);
    }
}

void TestClsBlowfish::progressValues()
{
    QFETCH(qint64, dataSize);
    QFETCH(QList<qint32>, expected);
    clsBlowfish blowfish;
    QSignalSpy spy(&blowfish, &clsBlowfish::Progress);

    QByteArray bytes(dataSize, 'x');
    QVERIFY(blowfish.EncryptByte(bytes, QStringLiteral("key")));
    QCOMPARE(valuesOf(spy), expected);

    spy.clear();
    // Without a key argument the key of the encryption above stays in force.
    QVERIFY(blowfish.DecryptByte(bytes));
    QCOMPARE(valuesOf(spy), expected);
    QCOMPARE(bytes, QByteArray(dataSize, 'x'));
}

void TestClsBlowfish::fileProgressCoversEveryPercent()
{
    // Large enough that the values are raised over several chunks.
    const QString source = m_home->file(QStringLiteral("big"));
    writeFile(source, QByteArray(3 * archive::kImageChunkBytes + 77, 'b'));
    QList<qint32> everyPercent;
    for (qint32 p = 0; p <= 100; ++p) {
        everyPercent << p;
    }

    clsBlowfish blowfish;
    QSignalSpy spy(&blowfish, &clsBlowfish::Progress);
    QVERIFY(blowfish.EncryptFile(source, source + QStringLiteral(".bf"), QStringLiteral("key")));
    // Each value from 0 to 100 comes exactly once and in order, even though one chunk covers many
    // percent.
    QCOMPARE(valuesOf(spy), everyPercent);
    spy.clear();
    QVERIFY(blowfish.DecryptFile(source + QStringLiteral(".bf"), source + QStringLiteral(".out")));
    QCOMPARE(valuesOf(spy), everyPercent);
    QCOMPARE(readFile(source + QStringLiteral(".out")), readFile(source));
}

void TestClsBlowfish::wrongKeyLeavesDestFileUntouched()
{
    const QString source = m_home->file(QStringLiteral("data"));
    const QString image = m_home->file(QStringLiteral("data.bf"));
    const QString dest = m_home->file(QStringLiteral("dest"));
    writeFile(source, QByteArrayLiteral("secret data"));
    writeFile(dest, QByteArrayLiteral("keep me"));
    clsBlowfish blowfish;
    QVERIFY(blowfish.EncryptFile(source, image, QStringLiteral("right")));

    verifyFailedWith(blowfish.DecryptFile(image, dest, QStringLiteral("wrong")), modHEX::kSizeDescriptorError);
    QCOMPARE(readFile(dest), QByteArrayLiteral("keep me"));
    // Hidden files are listed too, so a temporary output left behind by the failed call would
    // show.
    QCOMPARE(QDir(m_home->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({QStringLiteral("data"), QStringLiteral("data.bf"), QStringLiteral("dest")}));
}

void TestClsBlowfish::decryptionMakesOneAttemptOnly()
{
    // An image enciphered with all-zero tables (halves exchanged, chained) that modHEX accepts.
    const QByteArray image = QByteArray::fromHex("ffffff7f7856341219345776faffff7ffaffff7f7c345776");
    QByteArray bytes = image;
    // modHEX goes on to zero tables after the initial ones fail the length check; the class must
    // stop after its first attempt.
    QVERIFY(modHEX::BlowfishDecryptBytes(bytes, QString()));
    QCOMPARE(bytes, QByteArrayLiteral("abcde"));

    clsBlowfish blowfish;
    bytes = image;
    verifyFailedWith(blowfish.DecryptByte(bytes), modHEX::kSizeDescriptorError);
    QCOMPARE(bytes, image);
}

void TestClsBlowfish::missingSourceIsAnError()
{
    const QString missing = m_home->file(QStringLiteral("missing"));
    const QString dest = m_home->file(QStringLiteral("dest"));
    clsBlowfish blowfish;
    // The module answers success for a missing source; here both directions raise an error and
    // create no target.
    verifyFailedWith(blowfish.EncryptFile(missing, dest), clsBlowfish::kSourceMissingError);
    verifyFailedWith(blowfish.DecryptFile(missing, dest), clsBlowfish::kSourceMissingError);
    QVERIFY(!QFile::exists(dest));
}

void TestClsBlowfish::stringsRoundTrip()
{
    const QString text = QStringLiteral("Grüße, 世界 🔑");
    clsBlowfish blowfish;
    const core::Result<QString> image = blowfish.EncryptString(text, QStringLiteral("key"));
    QVERIFY(image);
    // The image string holds one character per image byte, so its length follows from the UTF-8
    // size of the text and not from its character count.
    QCOMPARE(image->size(), archive::imageSize(text.toUtf8().size()));
    for (const QChar c : *image) {
        QVERIFY(c.unicode() <= 0xFF);
    }
    clsBlowfish other;
    const core::Result<QString> plain = other.DecryptString(*image, QStringLiteral("key"));
    QVERIFY(plain);
    QCOMPARE(*plain, text);
    // Keys are case-sensitive, and an object that has just read with one key must take up the new
    // one.
    const core::Result<QString> wrong = other.DecryptString(*image, QStringLiteral("KEY"));
    QVERIFY(!wrong);
    QCOMPARE(wrong.error(), QString::fromLatin1(modHEX::kSizeDescriptorError));
}

QTEST_GUILESS_MAIN(TestClsBlowfish)
#include "tst_clsblowfish.moc"
