/*
 * Checks that the pieces ParallelDeflate makes of a file join into one complete raw deflate stream
 * with the right CRC and length. deflateAll() takes the place of the archive writer: it fetches
 * the pieces file by file and in order, joins them and releases them. The tests inflate the result
 * with zlib itself and compare it with the input, for sizes around the piece size, for files that
 * changed or vanished after they were listed, and for a deflater destroyed while work is
 * outstanding. The input comes from fixed seeds and counters, so each run sees the same bytes.
 */
#include <zip.h>
#include <zlib.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "archive/ziplib/ParallelDeflate.h"

using ziplib::ParallelDeflate;

namespace
{

// The test sizes are written relative to this, so they keep falling on, before and after a piece
// boundary if the piece size changes.
constexpr qint64 kPiece = ParallelDeflate::kPieceSize;

// Bytes that deflate cannot shrink. The generator is seeded, so the same size and seed give the
// same bytes in each run.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (qint64 i = 0; i < size; ++i) {
        data[i] = static_cast<char>(rng.bounded(256));
    }
    return data;
}

/// Text-like data that deflates well and has matches across every piece boundary.
QByteArray textBytes(qint64 size)
{
    QByteArray data;
    data.reserve(size);
    // The line number starts over after 977 lines. One round is 10 * 25 + 90 * 26 + 877 * 27 =
    // 26269 bytes, less than deflate's 32 KiB window, so later rounds find their matches in the
    // one before.
    for (int i = 0; data.size() < size; ++i) {
        data += "line " + QByteArray::number(i % 977) + " of the backup set\n";
    }
    // The loop ends with the line that reaches or passes the size; cutting here gives exactly the
    // size asked for.
    data.truncate(size);
    return data;
}

// What is known of one file once its pieces are joined. The error is that of the piece joined
// last.
struct Stream
{
    QByteArray deflated;
    quint32 crc = 0;
    qint64 rawLength = 0;
    int error = 0;
};

/// Every file's pieces joined, as the writer takes them.
QList<Stream> deflateAll(const std::vector<ParallelDeflate::File> &files, int threads)
{
    ParallelDeflate deflate(files, 6, {}, threads);
    QList<Stream> streams;
    for (int f = 0; f < deflate.fileCount(); ++f) {
        Stream stream;
        bool ended = false;
        for (int i = 0; i < deflate.pieceCount(f); ++i) {
            const ParallelDeflate::Piece &piece = deflate.piece(f, i);
            // A file that shrank can end before its listed pieces are used up. Pieces after the
            // one marked last are still fetched and released, but add nothing to the stream.
            if (!ended) {
                stream.deflated.append(reinterpret_cast<const char *>(piece.data), piece.length);
                // Works out the CRC of the joined data from the two CRCs and the length of the
                // second part, without the bytes. It starts from 0, the CRC of no data.
                stream.crc = static_cast<quint32>(crc32_combine(stream.crc, piece.crc, piece.rawLength));
                stream.rawLength += piece.rawLength;
                stream.error = piece.error;
                ended = piece.last;
            }
            // The reference taken from piece() above is not used after this.
            deflate.release(f, i);
        }
        streams.append(stream);
    }
    return streams;
}

// Negative window bits make zlib expect bare deflate data without its header and checksum.
// Complete means the stream's end was reached with no input left over, so both a cut stream and
// trailing bytes give false.
QByteArray inflateRaw(const QByteArray &deflated, bool &complete)
{
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    QByteArray out;
    QByteArray chunk(256 * 1024, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(deflated.constData()));
    z.avail_in = static_cast<uInt>(deflated.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(chunk.data());
        z.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&z, Z_NO_FLUSH);
        // avail_out is the part of the chunk left unused, so the difference is what this call
        // produced.
        out.append(chunk.constData(), chunk.size() - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) {
            break;
        }
    }
    complete = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return out;
}

// The yardstick for the size check: the whole input deflated in one call, with the same 6 that
// deflateAll() passes on.
QByteArray serialDeflate(const QByteArray &data)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst case, so the single Z_FINISH call has room to complete;
    // total_out then tells the real length.
    QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    return out;
}

quint32 crcOf(const QByteArray &data)
{
    return static_cast<quint32>(crc32_z(0, reinterpret_cast<const Bytef *>(data.constData()), data.size()));
}

} // namespace

// The folder is a member, so it lasts for the whole run. Tests that use a file name again
// overwrite the earlier contents.
class TestParallelDeflate : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void piecesJoinIntoOneStream_data();
    void piecesJoinIntoOneStream();
    void fileChangedSinceListing_data();
    void fileChangedSinceListing();
    void missingFileIsReported();
    void droppedBeforeTheEnd();

private:
    // Returns an empty path when the file could not be written in full, so that a test can stop
    // before it deflates something else.
    QString write(const QString &name, const QByteArray &data)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) {
            return QString();
        }
        return path;
    }

    QTemporaryDir m_dir;
};

void TestParallelDeflate::piecesJoinIntoOneStream_data()
{
    QTest::addColumn<QByteArray>("data");
    struct Case
    {
        const char *name;
        QByteArray data;
    };
    // Matches 16 KiB back reach over every piece boundary: without the priming each piece would
    // start with 16 KiB of literals.
    const QByteArray block = randomBytes(16 * 1024, 7);
    // The repeated block fills four pieces, rounded down to whole blocks, plus three blocks or 48
    // KiB. The last case leaves 4097 random bytes for the second piece.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"one byte", QByteArrayLiteral("x")},
        {"a piece less one", textBytes(kPiece - 1)},
        {"exactly a piece", textBytes(kPiece)},
        {"a piece and one", textBytes(kPiece + 1)},
        {"repeated block over four pieces", block.repeated(4 * kPiece / block.size() + 3)},
        {"random over two pieces", randomBytes(kPiece + 4097, 3)},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.data;
    }
}

void TestParallelDeflate::piecesJoinIntoOneStream()
{
    QFETCH(QByteArray, data);
    const QString path = write(QStringLiteral("file"), data);
    QVERIFY(!path.isEmpty());
    const std::vector<ParallelDeflate::File> files = {{path, data.size(), {}}};

    const QList<Stream> many = deflateAll(files, 0);
    const Stream &stream = many.at(0);
    QCOMPARE(stream.error, 0);
    QCOMPARE(stream.rawLength, data.size());
    QCOMPARE(stream.crc, crcOf(data));
    // inflateRaw() would call this incomplete, since no bytes hold no end of stream, so the case
    // ends here.
    if (data.isEmpty()) {
        QVERIFY(stream.deflated.isEmpty()); // stored, as the zip tools store empty files
        return;
    }
    bool complete = false;
    QCOMPARE(inflateRaw(stream.deflated, complete), data);
    QVERIFY(complete);
    // Every piece is deflated the same way whichever worker takes it.
    QCOMPARE(deflateAll(files, 1).at(0).deflated, stream.deflated);
    // Cutting into pieces costs next to nothing against one deflate of the whole file.
    const qsizetype serial = serialDeflate(data).size();
    // One percent plus 64 bytes are allowed: 10000 bytes from one deflate permit 10164 here. The
    // fixed part keeps the limit usable for tiny inputs.
    QVERIFY2(stream.deflated.size() <= serial + serial / 100 + 64,
             qPrintable(QStringLiteral("%1 against %2").arg(stream.deflated.size()).arg(serial)));
}

void TestParallelDeflate::fileChangedSinceListing_data()
{
    QTest::addColumn<qint64>("listed");
    QTest::addColumn<qint64>("actual");
    // The rows give the size in the listing and the size on disk. Here 400 bytes are missing from
    // the second piece; in the next row the file ends inside the first of its listed pieces.
    QTest::newRow("shrank within its last piece") << kPiece + 500 << kPiece + 100;
    QTest::newRow("shrank by whole pieces") << 3 * kPiece + 5 << kPiece / 2;
    QTest::newRow("shrank to nothing") << 2 * kPiece << qint64(0);
    QTest::newRow("grew") << kPiece + 10 << 2 * kPiece + 10;
}

void TestParallelDeflate::fileChangedSinceListing()
{
    QFETCH(qint64, listed);
    QFETCH(qint64, actual);
    const QByteArray data = textBytes(actual);
    const QString path = write(QStringLiteral("changed"), data);
    const QString after = write(QStringLiteral("after"), QByteArrayLiteral("the next file"));

    // The 13 is the length of "the next file". That second file shows whether the changed one
    // upsets its neighbour.
    const QList<Stream> streams = deflateAll({{path, listed, {}}, {after, 13, {}}}, 0);
    // The entry holds what was there when it was read, cut at the size it was listed with, and
    // its stream is complete; the next file is not disturbed.
    const QByteArray expected = data.left(listed);
    const Stream &stream = streams.at(0);
    QCOMPARE(stream.error, 0);
    QCOMPARE(stream.rawLength, expected.size());
    QCOMPARE(stream.crc, crcOf(expected));
    bool complete = false;
    QCOMPARE(inflateRaw(stream.deflated, complete), expected);
    QVERIFY(complete);
    QCOMPARE(inflateRaw(streams.at(1).deflated, complete), QByteArrayLiteral("the next file"));
}

void TestParallelDeflate::missingFileIsReported()
{
    const QString after = write(QStringLiteral("after"), textBytes(100));
    const QList<Stream> streams =
        deflateAll({{m_dir.filePath(QStringLiteral("gone")), 2 * kPiece, {}}, {after, 100, {}}}, 0);
    // The failure belongs to the missing file alone; the file after it is still deflated without
    // error.
    QCOMPARE(streams.at(0).error, ZIP_ER_OPEN);
    QCOMPARE(streams.at(1).error, 0);
}

void TestParallelDeflate::droppedBeforeTheEnd()
{
    // A writer that fails half-way drops the deflater with pieces still being made: it must wait
    // for them and return (the sanitizers see any piece written after the drop).
    const QString big = write(QStringLiteral("big"), textBytes(8 * kPiece));
    // The same file listed 20 times makes 160 pieces' worth of data, far more than the single
    // piece taken below.
    std::vector<ParallelDeflate::File> files;
    for (int i = 0; i < 20; ++i) {
        files.push_back({big, 8 * kPiece, {}});
    }
    {
        ParallelDeflate deflate(files, 6, {}, 0);
        QCOMPARE(deflate.piece(0, 0).error, 0);
        deflate.release(0, 0);
    }
    // A second deflater over the same files must work after the first was dropped. It is itself
    // destroyed at the end of the test without a release.
    ParallelDeflate again(files, 6, {}, 0);
    QCOMPARE(again.piece(0, 0).error, 0);
}

QTEST_GUILESS_MAIN(TestParallelDeflate)
#include "tst_paralleldeflate.moc"
