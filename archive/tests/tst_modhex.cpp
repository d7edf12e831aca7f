/*
 * Checks the modHEX cipher against published vectors and OpenSSL, and its file procedures against
 * damaged input, failed writes, cancels and files that change while they are read. Helpers build
 * plain images by hand, encipher them with OpenSSL or with zero tables, and run the decryption
 * with a chosen number of threads. Each test gets its own home folder from init, and cleanup
 * removes the sync hook before giving that folder up. Most failure tests end alike: the old target
 * still has its bytes and the folder lists no extra file.
 */
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include "archive/BlowfishImage.h"
#include "archive/modEncrypt.h"
#include "archive/modHEX.h"
#include "archive/tests/OpenSslBlowfish.h"
#include "core/testsupport/Leftovers.h"
#include "core/testsupport/TestHome.h"
#include "platform/FileSync.h"
#include "platform/ReadOnlyFile.h"
#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using modHEX::BlowfishState;

namespace
{

// Holds a letter outside ASCII, so the module and OpenSSL agree only when both take the key as
// UTF-8: nine characters, ten key bytes.
const QString kPassword = QStringLiteral("Pa55 wörd");

QByteArray patterned(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        // The i / 7 term keeps the bytes from repeating every 256: the pattern repeats after 896,
        // so most displaced or exchanged stretches show in a comparison. Byte 7 is 917 + 1 = 918,
        // of which the low eight bits, 150, are kept.
        data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    }
    return data;
}

// A plain image with fixed random words, for enciphering by hand.
QByteArray plainImage(const QByteArray &data, qint32 lengthField)
{
    // Filling with zeros first supplies the padding after the data. With "abcd" the image is 12 +
    // 4 = 16 bytes and has none; with one byte more it is 24 bytes, seven of them padding.
    QByteArray image(archive::imageSize(data.size()), '\0');
    qToLittleEndian<qint32>(0x12345678, image.data());
    qToLittleEndian<qint32>(0x7FFFFFFF, image.data() + 4);
    // The length is a separate argument and not taken from the data, so that a test can build an
    // image whose length field is wrong while everything else fits.
    qToLittleEndian<qint32>(lengthField, image.data() + 8);
    std::memcpy(image.data() + 12, data.constData(), static_cast<std::size_t>(data.size()));
    return image;
}

// The plain image must be whole 8-byte blocks, because the reference cipher runs without padding.
// On failure the answer is empty, which makes the comparison in the calling test fail.
QByteArray opensslEncrypt(const QByteArray &plain, const QString &password)
{
    opensslbf::Cipher cipher("BF-CBC", password.toUtf8(), true);
    return cipher.run(plain);
}

QByteArray opensslDecrypt(const QByteArray &image, const QString &password)
{
    opensslbf::Cipher cipher("BF-CBC", password.toUtf8(), false);
    return cipher.run(image);
}

// CBC with all-zero tables, written out by hand: each block's chained halves are exchanged.
QByteArray zeroTableImage(const QByteArray &data)
{
    QByteArray image = plainImage(data, static_cast<qint32>(data.size()));
    quint32 cl = 0;
    quint32 cr = 0;
    for (qsizetype p = 0; p < image.size(); p += 8) {
        // With every table word zero the rounds change nothing and only the final exchange of
        // halves is left. So the chained left half l is stored on the right, and r on the left.
        const quint32 l = qFromBigEndian<quint32>(image.constData() + p) ^ cl;
        const quint32 r = qFromBigEndian<quint32>(image.constData() + p + 4) ^ cr;
        qToBigEndian<quint32>(r, image.data() + p);
        qToBigEndian<quint32>(l, image.data() + p + 4);
        // CBC chains the enciphered block as it is stored, so the chain takes the halves after
        // their exchange: r on the left, l on the right.
        cl = r;
        cr = l;
    }
    return image;
}

// Hidden files are included so that a temporary output left beside the target is seen, and sorting
// by name gives lists that compare directly.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The checks return from this helper only, so a test whose file could not be written is marked as
// failed but continues.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Short name for the chunk size, which is also the unit in which the decryption tests place image
// ends, cuts and read offsets.
constexpr qint64 kPiece = archive::kImageChunkBytes;

// Data of n bytes makes an image of n + 12 bytes rounded up to whole blocks: these sizes put the
// image's end on, just before and just after the edges of pieces and of the eight-block groups
// the decipher works in.
qint64 dataForImage(qint64 imageBytes, qint64 padding = 0)
{
    // The 12 bytes are the two random words and the length field. dataForImage(72, 7) gives 53
    // bytes of data; with the header that is 65, rounded up to 72 again. The padding must stay
    // between 0 and 7, or the image would come out a block shorter.
    return imageBytes - 12 - padding;
}

// Decrypts the image in source into target with the workers given (1: the calling thread alone),
// noting the progress values.
core::Status decryptWith(int threads,
                         const QString &source,
                         const QString &target,
                         QList<qint32> *percents = nullptr,
                         const std::function<bool()> &cancelled = {})
{
    // The state is keyed here because the tests call the image routine directly:
    // modHEX::BlowfishDecryptFile has no parameter for the number of threads.
    modHEX::BlowfishState state;
    modHEX::BlowfishSetKey(state, kPassword);
    archive::ProgressCallback progress;
    // Without a list the callback stays empty, so the run without progress reports is covered as
    // well.
    if (percents != nullptr) {
        progress = [percents](qint32 percent) {
            percents->append(percent);
        };
    }
    // Scratch is enough for these tests, which look at contents and leftovers and not at what
    // reaches the disk.
    return archive::decryptImageFile(state,
                                     archive::ZeroTableFallback::Yes,
                                     source,
                                     target,
                                     modHEX::DecryptedFile::Scratch,
                                     progress,
                                     cancelled,
                                     threads);
}

// Ends the read hook of a test however the test ends.
struct ReadHook
{
    // The hook is set for the whole process and is called with the path and offset of a read. It
    // may refer to local variables of the test, so this object must be declared after them and end
    // before they do.
    explicit ReadHook(std::function<void(const QString &, std::int64_t)> hook)
    {
        platform::ReadOnlyFile::setReadHookForTesting(std::move(hook));
    }
    // A failed QVERIFY returns from the test early; clearing the hook in the destructor covers
    // that way out too.
    ~ReadHook() { platform::ReadOnlyFile::setReadHookForTesting({}); }
    ReadHook(const ReadHook &) = delete;
    ReadHook &operator=(const ReadHook &) = delete;
};

// Looks at the returned status and at the current error, since a caller may report from either and
// both must tell the same story.
void verifyFailedWith(const core::Status &status, const char *text)
{
    QVERIFY(!status);
    QCOMPARE(status.error(), QString::fromLatin1(text));
    QCOMPARE(modErrHandler::Err().Number, modHEX::kBlowfishErrorNumber);
    QCOMPARE(modErrHandler::Err().Description, QString::fromLatin1(text));
}

} // namespace

// Holds the tests in the order they run; a slot whose name ends in _data supplies the rows for the
// test of the same name. The tests share no files, since the home folder is replaced around each
// one.
class TestModHex : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void knownAnswerVectors_data();
    void knownAnswerVectors();
    void emptyKeyKeepsInitialTables();
    void imageMatchesOpenSslCbc_data();
    void imageMatchesOpenSslCbc();
    void eachEncryptionHasItsOwnRandomWords();
    void wrongPasswordLeavesTargetUntouched_data();
    void wrongPasswordLeavesTargetUntouched();
    void damagedImagesAreRefused_data();
    void damagedImagesAreRefused();
    void zeroTableImagesReadWithAnyPassword_data();
    void zeroTableImagesReadWithAnyPassword();
    void missingSourceDoesNothing();
    void sourceEqualToTargetIsReplaced();
    void keyBytesAfterThe72ndHaveNoEffect();
    void dataBeyondTheLengthFieldIsRefused();
    void failedWriteLeavesTargetUntouched_data();
    void failedWriteLeavesTargetUntouched();
    void yieldsToTheEventLoopWhileStreaming();
    void piecesDecryptLikeOneSerialPass_data();
    void piecesDecryptLikeOneSerialPass();
    void sourceCutShortWhileReadFails_data();
    void sourceCutShortWhileReadFails();
    void cancelledDecryptionLeavesNoOutput_data();
    void cancelledDecryptionLeavesNoOutput();
    void specialFilesAreRefused();
    void durableFileIsOnTheDiskBeforeItsName_data();
    void durableFileIsOnTheDiskBeforeItsName();
    void leftoversBesideTheOutputGo_data();
    void leftoversBesideTheOutputGo();

private:
    std::unique_ptr<testsupport::TestHome> m_home;
};

void TestModHex::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
}

void TestModHex::cleanup()
{
    // The sync hook set by a test captures that test's local variables by reference. Clearing it
    // here, even after a failed check, keeps a later test from calling into variables that no
    // longer exist.
    platform::setFileSyncHookForTesting({});
    m_home.reset();
}

void TestModHex::knownAnswerVectors_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");

    // Eric Young's published ECB vectors, and his variable-key-length vectors.
    struct Case
    {
        const char *key;
        const char *plain;
        const char *cipher;
    };
    // The last four rows vary the key length: 1, 8, 16 and 24 bytes. The key schedule consumes 72
    // bytes, so the one-byte key is repeated 72 times and the 16-byte key runs through four and a
    // half times.
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
        {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
        {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
        {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
        {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
        {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
        {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
        {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
        {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
        {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
        {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
        {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
        {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
        {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
        {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
        {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
        {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
        {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
        {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
        {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
        {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
        {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
        {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
        {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
        {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
        {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
        {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
        {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
    };
    for (const Case &c : cases) {
        QTest::addRow("%s/%s", c.key, c.plain)
            << QByteArray::fromHex(c.key) << QByteArray::fromHex(c.plain) << QByteArray::fromHex(c.cipher);
    }
}

void TestModHex::knownAnswerVectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);

    BlowfishState state;
    modHEX::BlowfishSetKey(state, key);
    // The halves are read big-endian, the byte order of the published vectors; reading them
    // little-endian would give another ciphertext.
    quint32 l = modEncrypt::ReadBlockWord(plain, 0);
    quint32 r = modEncrypt::ReadBlockWord(plain, 4);
    modHEX::BlowfishEncipher(state, l, r);
    QByteArray block(8, '\0');
    modEncrypt::WriteBlockWord(l, block, 0);
    modEncrypt::WriteBlockWord(r, block, 4);
    QCOMPARE(block.toHex().toUpper(), cipher.toHex().toUpper());

    // l and r still hold the enciphered halves, so deciphering them in place has to give back the
    // two halves of the plain block.
    modHEX::BlowfishDecipher(state, l, r);
    QCOMPARE(l, modEncrypt::ReadBlockWord(plain, 0));
    QCOMPARE(r, modEncrypt::ReadBlockWord(plain, 4));

    // Runs the same row through OpenSSL, which tells a wrong table entry from a wrong cipher. ECB
    // is used because a single block without chaining is what the vectors describe.
    opensslbf::Cipher reference("BF-ECB", key, true);
    QVERIFY(reference.ok());
    QCOMPARE(reference.run(plain).toHex().toUpper(), cipher.toHex().toUpper());
}

void TestModHex::emptyKeyKeepsInitialTables()
{
    const BlowfishState &initial = BlowfishState::initial();
    // Spot checks at the edges of the tables: the first P word, the first word of the first S-box
    // and the last word of the last one.
    QCOMPARE(initial.P[0], 0x243F6A88u);
    QCOMPARE(initial.S[0][0], 0xD1310BA6u);
    QCOMPARE(initial.S[3][255], 0x3AC372E6u);

    // A new state is all zeros, so equality shows that an empty key still loads the initial tables
    // and then leaves them alone.
    BlowfishState state;
    modHEX::BlowfishSetKey(state, QString());
    QVERIFY(state == initial);

    // The image of an empty password is enciphered with exactly those tables, and reads back.
    QByteArray bytes = QByteArrayLiteral("empty password");
    QVERIFY(modHEX::BlowfishEncryptBytes(bytes, QString()));
    // The image is deciphered in a copy, because bytes is needed intact for the module's own
    // decryption at the end.
    QByteArray plain = bytes;
    // The chain starts from a zero block and is updated by the call, so both halves need variables
    // of their own.
    quint32 cl = 0;
    quint32 cr = 0;
    archive::cbcDecrypt(initial, reinterpret_cast<uchar *>(plain.data()), plain.size(), cl, cr);
    // The third little-endian word of the image is the data length; "empty password" has 14 bytes,
    // and the data follows from offset 12.
    QCOMPARE(qFromLittleEndian<qint32>(plain.constData() + 8), 14);
    QCOMPARE(plain.mid(12, 14), QByteArrayLiteral("empty password"));
    QVERIFY(modHEX::BlowfishDecryptBytes(bytes, QString()));
    QCOMPARE(bytes, QByteArrayLiteral("empty password"));
}

void TestModHex::imageMatchesOpenSslCbc_data()
{
    QTest::addColumn<qint64>("dataSize");
    QTest::addColumn<qint64>("imageSize");

    // The pairs sit on both sides of each step in size. 4 bytes and the 12 of the header fill 16
    // exactly, while 5 make 17 and need 24; likewise 12 give 24 and 13 give 32.
    struct Case
    {
        qint64 data;
        qint64 image;
    };
    // Zero-length data is encrypted too: runs meet empty files.
    const Case cases[] = {
        {0, 16},
        {1, 16},
        {4, 16},
        {5, 24},
        {12, 24},
        {13, 32},
        {20, 32},
        {21, 40},
        // Several chunks, the last one partial.
        {3 * archive::kImageChunkBytes + 5, 3 * archive::kImageChunkBytes + 24},
    };
    for (const Case &c : cases) {
        QTest::addRow("%lld bytes", c.data) << c.data << c.image;
    }
}

void TestModHex::imageMatchesOpenSslCbc()
{
    QFETCH(qint64, dataSize);
    QFETCH(qint64, imageSize);
    const QByteArray data = patterned(dataSize);
    const QString source = m_home->file(QStringLiteral("data.zip"));
    const QString encrypted = m_home->file(QStringLiteral("data.zip.bf"));
    const QString decrypted = m_home->file(QStringLiteral("restored.zip"));
    writeFile(source, data);

    // Takes the image apart with OpenSSL only, so an error that the module makes in both
    // directions cannot cancel itself out. The checks leave the lambda and not the test, which
    // goes on with the decryption.
    auto verifyImage = [&](const QByteArray &image) {
        QCOMPARE(image.size(), imageSize);
        const QByteArray plain = opensslDecrypt(image, kPassword);
        QCOMPARE(plain.size(), imageSize);
        // Read as unsigned, so a random word with its top bit set would exceed the bound and fail;
        // the same holds for the second word.
        QVERIFY(qFromLittleEndian<quint32>(plain.constData()) <= 0x7FFFFFFFu);
        QVERIFY(qFromLittleEndian<quint32>(plain.constData() + 4) <= 0x7FFFFFFFu);
        QCOMPARE(qFromLittleEndian<qint32>(plain.constData() + 8), dataSize);
        QVERIFY(plain.mid(12, dataSize) == data);
        // What follows the data must be zero: for 5 bytes in a 24-byte image that is 24 - 12 - 5 =
        // 7 bytes.
        QCOMPARE(plain.mid(12 + dataSize), QByteArray(imageSize - 12 - dataSize, '\0'));
    };

    // Streamed between files.
    QVERIFY(modHEX::BlowfishEncryptFile(source, encrypted, kPassword));
    verifyImage(readFile(encrypted));
    QVERIFY(modHEX::BlowfishDecryptFile(encrypted, decrypted, kPassword));
    QVERIFY(readFile(decrypted) == data);

    // In memory.
    QByteArray bytes = data;
    QVERIFY(modHEX::BlowfishEncryptBytes(bytes, kPassword));
    verifyImage(bytes);
    QVERIFY(modHEX::BlowfishDecryptBytes(bytes, kPassword));
    QVERIFY(bytes == data);

    // An image enciphered by OpenSSL reads back through both paths.
    const QByteArray foreign = opensslEncrypt(plainImage(data, static_cast<qint32>(dataSize)), kPassword);
    // Overwrites the module's own image, so the next read can succeed only on what OpenSSL
    // enciphered. The decrypted file already exists by now and has to be replaced.
    writeFile(encrypted, foreign);
    QVERIFY(modHEX::BlowfishDecryptFile(encrypted, decrypted, kPassword));
    QVERIFY(readFile(decrypted) == data);
    bytes = foreign;
    QVERIFY(modHEX::BlowfishDecryptBytes(bytes, kPassword));
    QVERIFY(bytes == data);
    // After three file passes only the three named files may be left, with no temporary output
    // among them.
    QCOMPARE(entriesOf(m_home->path()),
             QStringList({QStringLiteral("data.zip"), QStringLiteral("data.zip.bf"), QStringLiteral("restored.zip")}));
}

void TestModHex::eachEncryptionHasItsOwnRandomWords()
{
    const QString source = m_home->file(QStringLiteral("a.zip"));
    writeFile(source, QByteArrayLiteral("same data"));
    QVERIFY(modHEX::BlowfishEncryptFile(source, source + QStringLiteral(".1.bf"), kPassword));
    QVERIFY(modHEX::BlowfishEncryptFile(source, source + QStringLiteral(".2.bf"), kPassword));
    // The starting block is fixed at zero, so with the same data and password only the two random
    // words at the front can differ. CBC carries that difference into the blocks after them.
    QVERIFY(readFile(source + QStringLiteral(".1.bf")) != readFile(source + QStringLiteral(".2.bf")));
    for (const char *suffix : {".1", ".2"}) {
        const QString image = source + QLatin1String(suffix) + QStringLiteral(".bf");
        // Both images must still give the same data, as the random words are dropped on reading.
        QVERIFY(modHEX::BlowfishDecryptFile(image, image + QStringLiteral(".out"), kPassword));
        QCOMPARE(readFile(image + QStringLiteral(".out")), QByteArrayLiteral("same data"));
    }
}

void TestModHex::wrongPasswordLeavesTargetUntouched_data()
{
    QTest::addColumn<bool>("targetIsSource");
    QTest::newRow("separate target") << false;
    QTest::newRow("target is the source") << true;
}

void TestModHex::wrongPasswordLeavesTargetUntouched()
{
    QFETCH(bool, targetIsSource);
    const QString image = m_home->file(QStringLiteral("set.zip.bf"));
    const QString target = targetIsSource ? image : m_home->file(QStringLiteral("set.zip"));
    writeFile(image, QByteArrayLiteral("source"));
    // Encrypts in place, which turns the plain bytes just written into the image under the same
    // name.
    QVERIFY(modHEX::BlowfishEncryptFile(image, image, kPassword));
    const QByteArray encrypted = readFile(image);
    if (!targetIsSource) {
        writeFile(target, QByteArrayLiteral("old target"));
    }
    // When the target is the source this is the image itself; otherwise it is the old target.
    // Either way the failed decryption must leave exactly these bytes.
    const QByteArray before = readFile(target);
    const QStringList entries = entriesOf(m_home->path());

    // A wrong password means two failed attempts, with its own tables and with zero tables, before
    // the size error is raised.
    verifyFailedWith(modHEX::BlowfishDecryptFile(image, target, QStringLiteral("wrong")), modHEX::kSizeDescriptorError);
    QCOMPARE(readFile(target), before);
    QCOMPARE(entriesOf(m_home->path()), entries);

    QByteArray bytes = encrypted;
    // This password differs from the right one in a single letter, o for ö, so it also shows that
    // the accent is not lost on the way to the key.
    verifyFailedWith(modHEX::BlowfishDecryptBytes(bytes, QStringLiteral("Pa55 word")), modHEX::kSizeDescriptorError);
    QCOMPARE(bytes, encrypted);
}

void TestModHex::damagedImagesAreRefused_data()
{
    QTest::addColumn<QByteArray>("image");

    // Lengths that are no image at all.
    struct Raw
    {
        const char *name;
        qint64 length;
    };
    // The smallest image is 16 bytes, so 0 and 8 are too short although they are whole blocks; 20
    // and 23 are long enough but end inside a block.
    const Raw raws[] = {{"empty file", 0}, {"one block", 8}, {"20 bytes", 20}, {"23 bytes", 23}};
    for (const Raw &r : raws) {
        QTest::newRow(r.name) << patterned(r.length);
    }
    // Well-formed 16-byte images whose length field does not fit.
    const qint32 fields[] = {-1, -2, -3, 5, 2147483647};
    // Four data bytes fill a 16-byte image. The values -1, -2 and -3 would pass a bare size check,
    // as -3 + 12 = 9 also rounds up to 16, so the sign has to be tested. 5 would need 24 bytes,
    // and 2147483647 + 12 no longer fits a signed 32-bit number.
    for (const qint32 field : fields) {
        QTest::addRow("length field %d", field) << opensslEncrypt(plainImage("abcd", field), kPassword);
    }
    // A good image followed by stray bytes: its length field would still pass.
    for (const int stray : {1, 7}) {
        // The extra bytes bring the image to 17 or 23 bytes, which is not a whole number of
        // blocks.
        QTest::addRow("%d stray bytes", stray)
            << opensslEncrypt(plainImage("abcd", 4), kPassword) + QByteArray(stray, 'x');
    }
    // Images of several pieces: refused before any piece is deciphered.
    const QByteArray big = patterned(2 * kPiece + 100);
    // 2 * kPiece + 100 bytes of data and the header end exactly on a block, with no padding.
    // Taking off the last block therefore removes real data.
    const QByteArray bigImage = opensslEncrypt(plainImage(big, static_cast<qint32>(big.size())), kPassword);
    // Still whole blocks, so only comparing the size with the length field can find the extra one.
    QTest::newRow("several pieces and a stray block") << bigImage + QByteArray(8, 'x');
    QTest::newRow("several pieces cut inside a block") << bigImage.left(bigImage.size() - 4);
    QTest::newRow("several pieces without their last block") << bigImage.left(bigImage.size() - 8);
    // The length field claims 8 bytes more than there are, so the image would have to be one block
    // longer than it is.
    QTest::newRow("several pieces, length field damaged")
        << opensslEncrypt(plainImage(big, static_cast<qint32>(big.size()) + 8), kPassword);
}

void TestModHex::damagedImagesAreRefused()
{
    QFETCH(QByteArray, image);
    const QString source = m_home->file(QStringLiteral("bad.bf"));
    const QString existing = m_home->file(QStringLiteral("existing"));
    const QString absent = m_home->file(QStringLiteral("absent"));
    writeFile(source, image);
    writeFile(existing, QByteArrayLiteral("keep me"));

    verifyFailedWith(modHEX::BlowfishDecryptFile(source, existing, kPassword), modHEX::kSizeDescriptorError);
    // With no target beforehand the failed call must not create one, not even an empty file; the
    // folder listing below checks this.
    verifyFailedWith(modHEX::BlowfishDecryptFile(source, absent, kPassword), modHEX::kSizeDescriptorError);
    QCOMPARE(readFile(existing), QByteArrayLiteral("keep me"));
    QCOMPARE(entriesOf(m_home->path()), QStringList({QStringLiteral("bad.bf"), QStringLiteral("existing")}));

    // The in-memory path has to refuse the same images and give the array back unchanged.
    QByteArray bytes = image;
    verifyFailedWith(modHEX::BlowfishDecryptBytes(bytes, kPassword), modHEX::kSizeDescriptorError);
    QCOMPARE(bytes, image);
}

void TestModHex::zeroTableImagesReadWithAnyPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("empty") << QString();
    QTest::newRow("any") << QStringLiteral("anything");
    QTest::newRow("non-latin") << QStringLiteral("пароль");
}

void TestModHex::zeroTableImagesReadWithAnyPassword()
{
    QFETCH(QString, password);
    const QByteArray data = QByteArrayLiteral("Hello, zero tables!");
    const QByteArray image = zeroTableImage(data);
    // 19 bytes of data and 12 of header make 31, so a single padding byte completes the fourth
    // block.
    QCOMPARE(image.size(), 32);

    QByteArray bytes = image;
    // The tables made from the password fail the length check first; only then are the zero tables
    // tried, which is why the password does not matter.
    QVERIFY(modHEX::BlowfishDecryptBytes(bytes, password));
    QCOMPARE(bytes, data);

    const QString source = m_home->file(QStringLiteral("old.bf"));
    writeFile(source, image);
    QVERIFY(modHEX::BlowfishDecryptFile(source, m_home->file(QStringLiteral("old")), password));
    QCOMPARE(readFile(m_home->file(QStringLiteral("old"))), data);
}

void TestModHex::missingSourceDoesNothing()
{
    const QString target = m_home->file(QStringLiteral("target"));
    writeFile(target, QByteArrayLiteral("keep me"));
    const QString missing = m_home->file(QStringLiteral("missing"));
    // A missing source counts as success: the status is good, no error is raised and the existing
    // target keeps its bytes.
    QVERIFY(modHEX::BlowfishEncryptFile(missing, target, kPassword));
    QVERIFY(modHEX::BlowfishDecryptFile(missing, target, kPassword));
    QCOMPARE(modErrHandler::Err().Number, 0);
    QCOMPARE(readFile(target), QByteArrayLiteral("keep me"));
    QCOMPARE(entriesOf(m_home->path()), QStringList(QStringLiteral("target")));
}

void TestModHex::sourceEqualToTargetIsReplaced()
{
    const QString path = m_home->file(QStringLiteral("in place.zip"));
    const QByteArray data = patterned(5000);
    writeFile(path, data);
    // Works on one name because the output goes to a new file beside it and takes the name only
    // once it is complete. Writing straight into the target would destroy the source while it is
    // being read.
    QVERIFY(modHEX::BlowfishEncryptFile(path, path, kPassword));
    const QByteArray image = readFile(path);
    QCOMPARE(image.size(), archive::imageSize(5000));
    // Checked with OpenSSL before it is decrypted again, so a pass that left the file unenciphered
    // could not go unnoticed.
    QCOMPARE(opensslDecrypt(image, kPassword).mid(12, 5000), data);
    QVERIFY(modHEX::BlowfishDecryptFile(path, path, kPassword));
    QCOMPARE(readFile(path), data);
    QCOMPARE(entriesOf(m_home->path()), QStringList(QStringLiteral("in place.zip")));
}

void TestModHex::keyBytesAfterThe72ndHaveNoEffect()
{
    const QString longPassword =
        QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&()*+,-./:;<=>?@");
    // The password is plain ASCII, so its 82 characters are also 82 key bytes, ten more than the
    // key schedule takes up.
    QCOMPARE(longPassword.size(), 82);
    QByteArray bytes = QByteArrayLiteral("long key");
    QVERIFY(modHEX::BlowfishEncryptBytes(bytes, longPassword));
    const QByteArray image = bytes;

    // 18 words of 4 bytes make 72, so the first 72 bytes alone must give the same tables.
    QVERIFY(modHEX::BlowfishDecryptBytes(bytes, longPassword.left(72)));
    QCOMPARE(bytes, QByteArrayLiteral("long key"));
    bytes = image;
    // With 71 bytes the key starts over one byte early: the last byte of the last P word becomes
    // "0" instead of ",", and that is enough to change all the tables.
    verifyFailedWith(modHEX::BlowfishDecryptBytes(bytes, longPassword.left(71)), modHEX::kSizeDescriptorError);
}

void TestModHex::dataBeyondTheLengthFieldIsRefused()
{
    // A sparse file one byte past what the signed length field can hold: refused before anything
    // is read or written.
    const QString source = m_home->file(QStringLiteral("huge.zip"));
    const QString target = m_home->file(QStringLiteral("huge.zip.bf"));
    {
        // The inner block closes the file before it is encrypted. Extending it with resize writes
        // no data, so the test stays quick in spite of the size.
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(archive::kMaxImageData + 1));
    }
    writeFile(target, QByteArrayLiteral("old image"));
    // The old image must survive, and no temporary output may appear, since the size is refused up
    // front.
    verifyFailedWith(modHEX::BlowfishEncryptFile(source, target, kPassword), modHEX::kTooLargeError);
    QCOMPARE(readFile(target), QByteArrayLiteral("old image"));
    QCOMPARE(entriesOf(m_home->path()), QStringList({QStringLiteral("huge.zip"), QStringLiteral("huge.zip.bf")}));
}

void TestModHex::failedWriteLeavesTargetUntouched_data()
{
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("limit");
    // limit is the largest file size allowed, in bytes. Mid-stream, the first chunk fits and the
    // second does not. In the small cases 100 bytes of data make a 112-byte image, and both the
    // image and the decrypted data exceed 64.
    struct Case
    {
        const char *name;
        bool encrypt;
        qint64 size;
        qint64 limit;
    };
    // A small image stays in the write buffer until the final flush: only that flush fails.
    const Case cases[] = {
        {"encrypt, fails mid-stream", true, 3 * archive::kImageChunkBytes, archive::kImageChunkBytes + 100},
        {"encrypt, fails at the final flush", true, 100, 64},
        {"decrypt, fails at the final flush", false, 100, 64},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.encrypt << c.size << c.limit;
    }
}

void TestModHex::failedWriteLeavesTargetUntouched()
{
#if defined(Q_OS_UNIX)
    QFETCH(bool, encrypt);
    QFETCH(qint64, size);
    QFETCH(qint64, limit);
    // A file-size limit makes the write fail part-way, as a full disk would.
    const QString plain = m_home->file(QStringLiteral("big.zip"));
    const QString image = m_home->file(QStringLiteral("big.zip.bf"));
    // Both files are made before the limit is set, because writing them would otherwise fail too.
    // The one that serves as the target is then overwritten with known bytes.
    writeFile(plain, patterned(size));
    QVERIFY(modHEX::BlowfishEncryptFile(plain, image, kPassword));
    const QString source = encrypt ? plain : image;
    const QString target = encrypt ? image : plain;
    writeFile(target, QByteArrayLiteral("old file"));

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it leaves
    // the write to fail with an error the code can handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards without special
    // rights.
    limited.rlim_cur = static_cast<rlim_t>(limit);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const core::Status status = encrypt ? modHEX::BlowfishEncryptFile(source, target, kPassword)
                                        : modHEX::BlowfishDecryptFile(source, target, kPassword);
    // The limit and the signal handler go back before the first check, because a failed check
    // returns at once and would leave later tests under the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!status);
    // Any error number will do here, since the text and number come from the failing write and not
    // from the cipher.
    QVERIFY(modErrHandler::Err().Number != 0);
    QCOMPARE(readFile(target), QByteArrayLiteral("old file"));
    QCOMPARE(entriesOf(m_home->path()), QStringList({QStringLiteral("big.zip"), QStringLiteral("big.zip.bf")}));
#else
    QSKIP("needs a file-size limit");
#endif
}

void TestModHex::yieldsToTheEventLoopWhileStreaming()
{
    const QString source = m_home->file(QStringLiteral("big.zip"));
    writeFile(source, patterned(2 * archive::kImageChunkBytes));
    // Encryption has to come first, because the second round decrypts the ".bf" file that the
    // first one wrote.
    for (const bool encrypt : {true, false}) {
        bool fired = false;
        // A zero timer fires only when events are processed. The test never goes back to the event
        // loop itself before the check, so the timer can have fired only from within the call.
        QTimer::singleShot(0, this, [&fired] {
            fired = true;
        });
        const QString from = encrypt ? source : source + QStringLiteral(".bf");
        const QString to = encrypt ? source + QStringLiteral(".bf") : source + QStringLiteral(".out");
        QVERIFY(encrypt ? modHEX::BlowfishEncryptFile(from, to, kPassword)
                        : modHEX::BlowfishDecryptFile(from, to, kPassword));
        QVERIFY(fired);
    }
}

void TestModHex::piecesDecryptLikeOneSerialPass_data()
{
    QTest::addColumn<qint64>("dataSize");
    // Sizes are chosen by where the image ends: dataForImage(64) is 52 bytes of data, for an image
    // of exactly eight blocks. The rows with padding check that the extra zeros at the end of the
    // last piece are cut off.
    struct Case
    {
        const char *name;
        qint64 data;
    };
    const Case cases[] = {
        {"empty data", 0},
        {"one block group exactly", dataForImage(64)},
        {"one block group and a block", dataForImage(72)},
        {"one piece less a block, padded", dataForImage(kPiece - 8, 3)},
        {"one piece exactly", dataForImage(kPiece)},
        {"one piece and a block", dataForImage(kPiece + 8)},
        {"one piece and a block, padded", dataForImage(kPiece + 8, 7)},
        {"one piece and a block group and a block", dataForImage(kPiece + 72)},
        {"two pieces exactly", dataForImage(2 * kPiece)},
        {"two pieces less a block", dataForImage(2 * kPiece - 8, 5)},
        {"more pieces than are in flight", dataForImage(13 * kPiece + 24, 1)},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.data;
    }
}

void TestModHex::piecesDecryptLikeOneSerialPass()
{
    QFETCH(qint64, dataSize);
    const QByteArray data = patterned(dataSize);
    const QString source = m_home->file(QStringLiteral("data.zip"));
    const QString image = m_home->file(QStringLiteral("data.zip.bf"));
    writeFile(source, data);
    QVERIFY(modHEX::BlowfishEncryptFile(source, image, kPassword));
    const QByteArray enciphered = readFile(image);
    // The reference: one serial CBC pass of another implementation over the whole image.
    QCOMPARE(opensslDecrypt(enciphered, kPassword).mid(12, dataSize), data);

    QList<qint32> serialPercents;
    const QString serial = m_home->file(QStringLiteral("serial"));
    // A single thread sets the pattern: its data is compared with the source, and its progress
    // values become the standard for the threaded runs.
    QVERIFY(decryptWith(1, image, serial, &serialPercents));
    QVERIFY(readFile(serial) == data);
    QCOMPARE(serialPercents.constLast(), 100);
    // With several workers, pieces may be finished out of order. The output and the progress
    // values must still come in file order, whether the workers are few or many.
    for (const int threads : {2, 3, 8}) {
        QList<qint32> percents;
        const QString target = m_home->file(QStringLiteral("pieces %1").arg(threads));
        QVERIFY(decryptWith(threads, image, target, &percents));
        // The data is compared before the progress values, and the message names the worker count,
        // as all three runs share one row.
        QVERIFY2(readFile(target) == data, qPrintable(QStringLiteral("%1 workers").arg(threads)));
        QCOMPARE(percents, serialPercents);
    }
    // In memory, through the same decipher.
    QByteArray bytes = enciphered;
    QVERIFY(modHEX::BlowfishDecryptBytes(bytes, kPassword));
    QVERIFY(bytes == data);
}

void TestModHex::sourceCutShortWhileReadFails_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<qint64>("cutAtRead"); // the read that finds the file cut
    QTest::addColumn<qint64>("cutTo");
    // Pieces after the first are read from 8 bytes before their edge, where the enciphered block
    // that chains into them lies; hence offsets such as 3 * kPiece - 8. Cut to 3 * kPiece + 8,
    // that read still gets 16 bytes and then meets the end; cut to 2 * kPiece, it gets the
    // chaining block and nothing of its piece.
    struct Case
    {
        const char *name;
        int threads;
        qint64 cutAtRead;
        qint64 cutTo;
    };
    const Case cases[] = {
        {"one piece, inside it", 1, 0, kPiece / 2},
        {"calling thread, inside the last piece", 1, 3 * kPiece - 8, 3 * kPiece + 8},
        {"calling thread, at a piece's edge", 1, 2 * kPiece - 8, 2 * kPiece},
        {"workers, inside the last piece", 4, 3 * kPiece - 8, 3 * kPiece + 8},
        {"workers, at a piece's edge", 4, 2 * kPiece - 8, 2 * kPiece},
        {"workers, inside the first piece", 4, kPiece - 8, kPiece / 2},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.threads << c.cutAtRead << c.cutTo;
    }
}

void TestModHex::sourceCutShortWhileReadFails()
{
    QFETCH(int, threads);
    QFETCH(qint64, cutAtRead);
    QFETCH(qint64, cutTo);
    const QString source = m_home->file(QStringLiteral("data.zip"));
    const QString image = m_home->file(QStringLiteral("data.zip.bf"));
    const QString target = m_home->file(QStringLiteral("data.out"));
    // A cut at offset 0 belongs to the one-piece row: kPiece - 100 bytes of data make an image of
    // kPiece - 88, short of a full piece. The other rows use three full pieces and a last one of
    // 40 bytes.
    const qint64 dataSize = cutAtRead == 0 ? kPiece - 100 : dataForImage(3 * kPiece + 40);
    writeFile(source, patterned(dataSize));
    QVERIFY(modHEX::BlowfishEncryptFile(source, image, kPassword));
    writeFile(target, QByteArrayLiteral("old file"));

    // The file is cut while it is read, as a source truncated by someone else would be: just
    // before the read that starts at cutAtRead, whichever thread makes it.
    std::atomic<bool> cut = false;
    const ReadHook hook([&](const QString &path, std::int64_t offset) {
        // The path test leaves other files alone, and exchange lets just one caller make the cut,
        // even if the same offset is read again.
        if (path == image && offset == cutAtRead && !cut.exchange(true)) {
            QFile::resize(image, cutTo);
        }
    });
    const core::Status status = decryptWith(threads, image, target);
    // Without this the test could pass or fail for another reason: it shows that a read really
    // began at the offset in the row.
    QVERIFY(cut);
    QVERIFY(!status);
    // This is an input error and not the cipher's own: the image was sound when its length was
    // checked, so the message names the file and not a wrong size descriptor.
    QCOMPARE(modErrHandler::Err().Number, 62);
    QCOMPARE(status.error(), QStringLiteral("Input past end of file (") + image + QLatin1Char(')'));
    QCOMPARE(readFile(target), QByteArrayLiteral("old file"));
    QCOMPARE(entriesOf(m_home->path()),
             QStringList({QStringLiteral("data.out"), QStringLiteral("data.zip"), QStringLiteral("data.zip.bf")}));
}

void TestModHex::cancelledDecryptionLeavesNoOutput_data()
{
    // The rows pair a thread count with a percentage; the count 0 is the row for every processor.
    // A cancelAt of -1 is met before any progress has been noted, so those rows cancel at the
    // first question.
    QTest::addColumn<int>("threads");
    QTest::addColumn<qint32>("cancelAt"); // the percent after which the cancel is asked for
    QTest::newRow("calling thread, at once") << 1 << -1;
    QTest::newRow("calling thread, half-way") << 1 << 50;
    QTest::newRow("workers, at once") << 4 << -1;
    QTest::newRow("workers, half-way") << 4 << 50;
    QTest::newRow("every processor, half-way") << 0 << 50;
}

void TestModHex::cancelledDecryptionLeavesNoOutput()
{
    QFETCH(int, threads);
    QFETCH(qint32, cancelAt);
    const QString source = m_home->file(QStringLiteral("data.zip"));
    const QString image = m_home->file(QStringLiteral("data.zip.bf"));
    const QString target = m_home->file(QStringLiteral("data.out"));
    // Twenty pieces make each one a little under 5 percent, which leaves a good deal of work after
    // the half-way mark for the cancel to prevent.
    writeFile(source, patterned(20 * kPiece));
    QVERIFY(modHEX::BlowfishEncryptFile(source, image, kPassword));
    writeFile(target, QByteArrayLiteral("old file"));

    QList<qint32> percents;
    bool cancel = false;
    qint32 percentAtCancel = -1;
    int asked = 0;
    const core::Status status = decryptWith(threads, image, target, &percents, [&] {
        ++asked;
        // An empty list counts as -1, the same value that the rows cancelling at once use.
        const qint32 last = percents.isEmpty() ? -1 : percents.constLast();
        // Once set, cancel stays true, so later questions get the same answer. percentAtCancel is
        // fixed at the first yes and shows how far the pass had come.
        if (!cancel && last >= cancelAt) {
            cancel = true;
            percentAtCancel = last;
        }
        return cancel;
    });
    QVERIFY(!status);
    QCOMPARE(status.error(), QStringLiteral("Cancelled"));
    // The walk stopped at the first question that was answered yes: no piece came after it.
    QCOMPARE(percents.isEmpty() ? -1 : percents.constLast(), percentAtCancel);
    // A pass that had already reached 100 would have finished its work, and the cancel would have
    // proved nothing.
    QVERIFY(percentAtCancel < 100);
    QVERIFY(asked >= 1);
    QCOMPARE(readFile(target), QByteArrayLiteral("old file"));
    QCOMPARE(entriesOf(m_home->path()),
             QStringList({QStringLiteral("data.out"), QStringLiteral("data.zip"), QStringLiteral("data.zip.bf")}));
}

void TestModHex::specialFilesAreRefused()
{
#if defined(Q_OS_UNIX)
    // A pipe has no positions to read its pieces at. A writer is kept open, so that nothing here
    // could wait for one.
    const QString fifo = m_home->file(QStringLiteral("pipe.bf"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
    QVERIFY(writer >= 0);
    const QByteArray image = opensslEncrypt(plainImage("abcd", 4), kPassword);
    // The pipe holds a good 16-byte image, so a refusal can only be due to the kind of file and
    // not to its contents. So few bytes fit the pipe's buffer without waiting for a reader.
    QCOMPARE(::write(writer, image.constData(), static_cast<size_t>(image.size())), image.size());
    const QString target = m_home->file(QStringLiteral("pipe"));
    const core::Status status = decryptWith(1, fifo, target);
    ::close(writer);
    QVERIFY(!status);
    QCOMPARE(modErrHandler::Err().Number, 75);
    // Qt lists pipes only when QDir::System is given. The pipe must be the single entry, which
    // shows that no target was created.
    QCOMPARE(QDir(m_home->path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
             QStringList(QStringLiteral("pipe.bf")));
#else
    QSKIP("needs a named pipe");
#endif
}

void TestModHex::durableFileIsOnTheDiskBeforeItsName_data()
{
    // The number is what the sync hook answers: 0 for a sync that worked, or an error code such as
    // EIO for a disk that refuses.
    QTest::addColumn<int>("answer");
    QTest::newRow("synced") << 0;
    QTest::newRow("disk refuses") << EIO;
}

void TestModHex::durableFileIsOnTheDiskBeforeItsName()
{
    // The decrypted file replaces one the user keeps: it must be whole on the disk while the
    // user's file still has the name, and a refused sync must leave the user's file as it was.
    QFETCH(int, answer);
    const QString image = m_home->file(QStringLiteral("letter.txt.bf"));
    const QString target = m_home->file(QStringLiteral("letter.txt"));
    const QByteArray plain = QByteArrayLiteral("the decrypted letter");
    writeFile(image, plain);
    // The image is made before the hook is set, so a sync during encryption is not counted below.
    QVERIFY(modHEX::BlowfishEncryptFile(image, image, kPassword));
    writeFile(target, QByteArrayLiteral("the user's letter"));
    const QStringList entries = entriesOf(m_home->path());

    // One record per sync: the file being synced, its bytes, and what the target held at that same
    // moment.
    struct Synced
    {
        QString path;
        QByteArray bytes;
        QByteArray target;
    };
    QList<Synced> synced;
    platform::setFileSyncHookForTesting([&](const QString &path) {
        // The contents are read inside the hook, because afterwards the temporary file is either
        // renamed or gone and the order could no longer be seen.
        synced.append({path, readFile(path), readFile(target)});
        return answer;
    });
    const core::Status status = modHEX::BlowfishDecryptFile(image, target, kPassword, modHEX::DecryptedFile::Durable);

    QCOMPARE(synced.size(), 1);
    // The synced path must be another file than the target, which at that moment still holds the
    // user's letter. Together with the bytes below this proves the order: write, sync, then
    // rename.
    QVERIFY(synced.at(0).path != target);
    QCOMPARE(synced.at(0).bytes, plain);
    QCOMPARE(synced.at(0).target, QByteArrayLiteral("the user's letter"));
    // The outcome follows the sync: a refused one fails the call and keeps the old letter, a good
    // one puts the new text in place. No temporary file remains either way.
    QCOMPARE(static_cast<bool>(status), answer == 0);
    QCOMPARE(readFile(target), answer == 0 ? plain : QByteArrayLiteral("the user's letter"));
    QCOMPARE(entriesOf(m_home->path()), entries);
}

void TestModHex::leftoversBesideTheOutputGo_data()
{
    QTest::addColumn<bool>("decrypt");
    QTest::newRow("encryption") << false;
    QTest::newRow("decryption") << true;
}

void TestModHex::leftoversBesideTheOutputGo()
{
    QFETCH(bool, decrypt);
    const QString source = m_home->file(QStringLiteral("data.zip"));
    const QString image = m_home->file(QStringLiteral("data.zip.bf"));
    writeFile(source, patterned(3 * kPiece));
    QVERIFY(modHEX::BlowfishEncryptFile(source, image, kPassword));
    // The output goes to a folder of its own, away from the source and image, so the planted files
    // are beside the target only.
    const QString folder = m_home->file(QStringLiteral("out"));
    // Declared before the call so that the leftovers are there when it runs; check afterwards
    // answers an empty text when it finds nothing to complain of.
    const testsupport::PlantedLeftovers planted(folder, m_home->file(QStringLiteral("outside")));

    const QString target = folder + QStringLiteral("/data.out");
    QVERIFY(decrypt ? modHEX::BlowfishDecryptFile(image, target, kPassword)
                    : modHEX::BlowfishEncryptFile(source, target, kPassword));
    // The clearing away must not take the new output with it.
    QVERIFY(QFileInfo(target).isFile());
    QCOMPARE(planted.check(), QString());
}

// Runs without a display but with an application object, which the timer in the event loop test
// relies on.
QTEST_GUILESS_MAIN(TestModHex)
#include "tst_modhex.moc"
