/*
 * Checks the Base64 and uuencode output in two ways: line by line against expected lengths, and by
 * decoding it back to the original bytes. Files filled by pattern() go through the whole-file
 * functions, and the same kind of data goes straight through the line encoders in pieces of many
 * sizes. Failure on a missing file and the ASCII form of names in the "begin" line are covered as
 * well. The uuencoded text is decoded by the tests' own maildecode::uudecode().
 */
#include <QTemporaryDir>
#include <QTest>

#include "MailDecode.h"
#include "mail/modUUEncode.h"

namespace
{

// Since 7 is odd, the values run through all 256 bytes before they repeat (3, 10, 17 and so on),
// so zero and high bytes are covered too. The period of 256 shares no factor with lines of 45 or
// 51 bytes, so neighbouring lines differ and a swapped one shows.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + 3) % 256);
    }
    return bytes;
}

QList<int> lineLengths(const QByteArray &text)
{
    QList<int> lengths;
    for (const QByteArray &line : text.split('\n')) {
        // Skips the empty piece that split() leaves after the final LF; an empty text thus gives
        // an empty list.
        if (!line.isEmpty()) {
            lengths << static_cast<int>(line.size() - 1); // without the CR
        }
    }
    return lengths;
}

} // namespace

class tst_Encoders : public QObject
{
    Q_OBJECT

private slots:
    void base64Text_data();
    void base64Text();
    void fileLayouts_data();
    void fileLayouts();
    void piecesGiveTheSameText();
    void unreadableFileFails();
    void uuNamesAreAscii_data();
    void uuNamesAreAscii();
};

void tst_Encoders::base64Text_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray() << 0 << QByteArray();
    QTest::newRow("one") << QByteArray("a") << 0 << QByteArray("YQ==");
    QTest::newRow("two") << QByteArray("ab") << 0 << QByteArray("YWI=");
    QTest::newRow("three") << QByteArray("abc") << 0 << QByteArray("YWJj");
    QTest::newRow("nul is a byte") << QByteArray("\0a", 2) << 0 << QByteArray("AGE=");
    QTest::newRow("high bytes") << QByteArray("\xff\xfe") << 0 << QByteArray("//4=");
    // Eight bytes give 12 characters. Breaks come after 4 and 8, where 8 and 4 characters still
    // follow, and none comes after the last.
    QTest::newRow("lines of four") << QByteArray("abcdefgh") << 4 << QByteArray("YWJj\r\nZGVm\r\nZ2g=");
    // After three of the four characters only one follows, which is too few for a break, so the
    // line runs to 4.
    QTest::newRow("last line one longer") << QByteArray("abc") << 3 << QByteArray("YWJj");
}

void tst_Encoders::base64Text()
{
    QFETCH(QByteArray, text);
    QFETCH(int, lineLength);
    QFETCH(QByteArray, expected);
    QCOMPARE(modGeneral::Base64Encode(text, lineLength), expected);
}

void tst_Encoders::fileLayouts_data()
{
    QTest::addColumn<bool>("uu");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("lengths");    // every line, without CR LF
    QTest::addColumn<QByteArray>("firstChars"); // first character of each uuencoded data line

    struct Case
    {
        const char *name;
        bool uu;
        int size;
        QList<int> lengths;
        QByteArray firstChars;
    };
    // In Base64, 52 bytes are a line of 51 and one byte over, whose padded group joins that line:
    // 68 + 4 = 72. With 54 bytes the three left over form a full group and get their own line. In
    // uuencode, "begin 664 data.bin" has 18 characters, and 14 bytes take 5 groups: 1 + 5 * 4 =
    // 21. A data line starts with the character 32 + count, so 14 gives "." and 45 gives "M".
    const Case cases[] = {
        {"base64 empty", false, 0, {}, {}},
        {"base64 4", false, 4, {8}, {}},
        {"base64 51", false, 51, {68}, {}},
        {"base64 52", false, 52, {72}, {}},
        {"base64 53", false, 53, {72}, {}},
        {"base64 54", false, 54, {68, 4}, {}},
        {"base64 102", false, 102, {68, 68}, {}},
        {"base64 105", false, 105, {68, 68, 4}, {}},
        {"base64 104", false, 104, {68, 72}, {}},
        {"uu empty", true, 0, {18, 1, 3}, ""},
        {"uu 1", true, 1, {18, 5, 1, 3}, "!"},
        {"uu 14", true, 14, {18, 21, 1, 3}, "."},
        {"uu 45", true, 45, {18, 61, 1, 3}, "M"},
        {"uu 46", true, 46, {18, 61, 5, 1, 3}, "M!"},
        {"uu 45k+14", true, 45 * 1000 + 14, {}, {}},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.uu << c.size << c.lengths << c.firstChars;
    }
}

void tst_Encoders::fileLayouts()
{
    QFETCH(bool, uu);
    QFETCH(int, size);
    QFETCH(QList<int>, lengths);
    QFETCH(QByteArray, firstChars);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray bytes = pattern(size);
    file.write(bytes);
    file.close();

    const core::Result<QByteArray> text = uu ? modUUEncode::UUEncodeFile(path) : modUUEncode::Base64EncodeFile(path);
    QVERIFY2(text.ok(), qPrintable(text.error()));
    QVERIFY(text->isEmpty() || text->endsWith("\r\n"));
    // Equal counts mean that no LF stands without its CR.
    QCOMPARE(text->count("\r\n"), text->count('\n'));
    const QList<int> got = lineLengths(*text);
    // An empty list means "not listed" for the large uuencode row, but for size 0 it is the real
    // expectation of the Base64 row.
    if (!lengths.isEmpty() || size == 0) {
        QCOMPARE(got, lengths);
    }
    for (const int length : got) {
        // Also bounds the large row, whose lengths are not listed: 72 is a full Base64 line of 68
        // with a last group of 4.
        QVERIFY(length <= 72);
    }

    if (!uu) {
        // replace() changes its object, so it works on a copy of the text.
        QCOMPARE(QByteArray::fromBase64(QByteArray(*text).replace("\r\n", "")), bytes);
        return;
    }
    const QList<QByteArray> lines = text->split('\n');
    QCOMPARE(lines.first(), QByteArray("begin 664 data.bin\r"));
    // The text ends with LF, so split() adds an empty last element; "`" is therefore third from
    // the end and "end" second.
    QCOMPARE(lines.at(lines.size() - 3), QByteArray("`\r"));
    QCOMPARE(lines.at(lines.size() - 2), QByteArray("end\r"));
    QByteArray starts;
    QList<QByteArray> data;
    // The data lines lie between the "begin" line at 0 and the "`" line at size - 3.
    for (qsizetype i = 1; i < lines.size() - 3; ++i) {
        const QByteArray line = lines.at(i).chopped(1);
        QVERIFY(!line.contains(' ')); // blanks are written as "`"
        starts += line.at(0);
        data << line;
    }
    const QByteArray decoded = maildecode::uudecode(data);
    QCOMPARE(decoded, bytes);
    if (!firstChars.isEmpty()) {
        QCOMPARE(starts, firstChars);
    }
}

void tst_Encoders::piecesGiveTheSameText()
{
    // The sender encodes a file in pieces of whatever size it reads; the text must not depend on them.
    const QByteArray bytes = pattern(10007);
    for (const bool uu : {false, true}) {
        QByteArray whole;
        if (uu) {
            modUUEncode::UULineEncoder().encode(bytes.constData(), bytes.size(), true, whole);
        } else {
            modUUEncode::Base64LineEncoder().encode(bytes.constData(), bytes.size(), true, whole);
        }
        // 44 and 46 lie on either side of the 45-byte uuencode line, and 50 and 52 on either side
        // of the 51-byte Base64 line; 1 and 2 are smaller than a group, and 4096 spans many lines.
        for (const int piece : {1, 2, 7, 44, 46, 50, 52, 4096}) {
            // New encoders for each size, because they carry bytes over from one call to the next.
            modUUEncode::Base64LineEncoder b64;
            modUUEncode::UULineEncoder uuenc;
            QByteArray text;
            for (qsizetype at = 0; at < bytes.size(); at += piece) {
                const qsizetype n = std::min<qsizetype>(piece, bytes.size() - at);
                // True for the final piece alone. With pieces of 4096 that is the third, at 8192,
                // with 1815 bytes.
                const bool last = at + n >= bytes.size();
                if (uu) {
                    uuenc.encode(bytes.constData() + at, n, last, text);
                } else {
                    b64.encode(bytes.constData() + at, n, last, text);
                }
            }
            QCOMPARE(text, whole);
        }
    }
}

void tst_Encoders::unreadableFileFails()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.zip"));
    for (const auto &result : {modUUEncode::Base64EncodeFile(missing), modUUEncode::UUEncodeFile(missing)}) {
        QVERIFY(!result.ok());
        // The reason has to name the file, so that the user can tell which attachment failed.
        QVERIFY(result.error().contains(missing));
    }
}

void tst_Encoders::uuNamesAreAscii_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("plain") << "a b.zip" << QByteArray("begin 664 a b.zip\r\n");
    // "ü" and "é" fall back to their base letters, but "ß" has none and becomes "_".
    QTest::newRow("accents dropped") << QStringLiteral("Grüße café.zip") << QByteArray("begin 664 Gru_e cafe.zip\r\n");
    QTest::newRow("other scripts") << QStringLiteral("資料.zip") << QByteArray("begin 664 __.zip\r\n");
    // This character takes two UTF-16 units in a QString but must give a single "_".
    QTest::newRow("beyond the basic plane") << QStringLiteral("\U0001F600.bin") << QByteArray("begin 664 _.bin\r\n");
    // CR, LF and DEL each become "_"; a raw CR LF would end the "begin" line inside the name.
    QTest::newRow("line breakers") << QStringLiteral("a\r\nb\x7f.bin") << QByteArray("begin 664 a__b_.bin\r\n");
}

// The uuencoded message is declared US-ASCII: its "begin" line carries no raw UTF-8.
void tst_Encoders::uuNamesAreAscii()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, line);
    QCOMPARE(modUUEncode::uuBegin(name), line);
}

QTEST_GUILESS_MAIN(tst_Encoders)
#include "tst_encoders.moc"
