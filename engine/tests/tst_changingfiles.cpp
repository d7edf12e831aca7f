#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include "archive/modHEX.h"
#include "core/SharedState.h"
#include "core/testsupport/FileSizeLimit.h"
#include "engine/BackupRun.h"
#include "engine/Delivery.h"
#include "engine/tests/RunFixture.h"
#include "platform/ReadOnlyFile.h"

using namespace enginetest;

namespace
{

const QString kPassword = QStringLiteral("s3cret");
constexpr qint64 kMiB = 1024 * 1024;

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    rng.fillRange(reinterpret_cast<quint32 *>(data.data()), static_cast<qsizetype>(size / 4));
    return data;
}

/// What happens to the file while the run reads it.
enum class Change
{
    Replaced,      ///< a new file is renamed over it, as editors save
    Grown,         ///< data is appended to it
    Shrunk,        ///< it is written again in place, shorter
    Rewritten,     ///< it is written again in place to the same size, as a database or a disk image
    Deleted,       ///< it is deleted
    DeletedBefore, ///< it is deleted after the list was made, before it is read
    DiskFull,      ///< the disk fills up
};

/// What a run delivered, turned back into plain files: file name, bytes.
QHash<QString, QByteArray> arrived(const QString &dest, const QString &scratch, int compression, bool protect)
{
    QHash<QString, QByteArray> result;
    int n = 0;
    for (const QString &relative : filesBelow(dest)) {
        QString file = dest + QLatin1Char('/') + relative;
        const QString work = scratch + QStringLiteral("/%1").arg(++n);
        QDir().mkpath(work);
        if (protect) {
            const QString plain = work + QStringLiteral("/plain");
            if (!modHEX::BlowfishDecryptFile(file, plain, kPassword)) {
                result.insert(QStringLiteral("undecryptable ") + relative, {});
                continue;
            }
            file = plain;
        }
        if (compression == 0) {
            result.insert(QFileInfo(relative).fileName().remove(QStringLiteral(".bf")), readAll(file));
            continue;
        }
        const QString out = work + QStringLiteral("/out");
        for (const QString &inside : unzipped(file, out)) {
            result.insert(QFileInfo(inside).fileName(), readAll(out + QLatin1Char('/') + inside));
        }
    }
    return result;
}

} // namespace

Q_DECLARE_METATYPE(Change)

/// Runs against files that change while they are packed, in every packing mode: what arrives is
/// always one whole version of each file, the change is named in the log, the status tells what
/// arrived, and nothing plain in the program's "tmp" or the run's working folder is ever readable
/// by others.
class tst_ChangingFiles : public RunTestCase
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fileChangesDuringTheRun_data();
    void fileChangesDuringTheRun();
    void smallTemporaryFolderTakesOneAtATime_data();
    void smallTemporaryFolderTakesOneAtATime();
    void noRoomWhileMakingAheadFallsBackToOneAtATime();
    void cancelEndsPackingAtOnce_data();
    void cancelEndsPackingAtOnce();

private:
    core::BackupSetRecord record(int compression, int protect) const
    {
        core::BackupSetRecord set;
        set.ItemName = QStringLiteral("Daily");
        set.ItemType = 1;
        set.DestCount = 1;
        set.RotationType = 1;
        set.CurrentDestination = 1;
        set.ZIPName = QStringLiteral("My Backup.zip");
        set.BFPassword = kPassword;
        set.Compression = static_cast<qint16>(compression);
        set.ProtectData = static_cast<qint16>(protect);
        set.BackupType = 1; // incremental: its list of files taken must tell the truth as well
        set.Dest[1].Type = 1;
        set.Dest[1].LocalFolder = home(QStringLiteral("dest1"));
        return set;
    }

    /// Runs the set; returns the status it recorded.
    QString run(engine::RunSet &set, FakeWindow &window)
    {
        engine::BackupDelivery delivery;
        engine::BackupRun backup(set, &window, nullptr, &delivery);
        backup.RunBackup();
        return stats(QString::fromUtf8(readAll(set.setFile)), "Status");
    }

    /// The run's working folders (the sources live beside them).
    QStringList workFolders() const
    {
        QStringList folders;
        const QDir systmp(home(QStringLiteral("systmp")));
        for (const QString &name : systmp.entryList({QStringLiteral("korvane-run-*")}, QDir::Dirs | QDir::Hidden)) {
            folders << systmp.filePath(name);
        }
        return folders;
    }

    /// Notes every file or folder in "tmp" and the run's working folders that others could read.
    void checkPrivate()
    {
        QStringList exposed;
        for (const QString &root : QStringList{home(QStringLiteral("tmp"))} + workFolders()) {
            QDirIterator it(root,
                            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            QStringList paths;
            if (QFileInfo::exists(root)) {
                paths << root;
            }
            while (it.hasNext()) {
                paths << it.next();
            }
            for (const QString &path : std::as_const(paths)) {
                const platform::FileState state = platform::fileState(path);
                const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                        | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                        | QFileDevice::WriteOther | QFileDevice::ExeOther;
                if (state.exists && (QFile::permissions(path) & others) != 0) {
                    exposed << path;
                }
            }
        }
        const std::lock_guard lock(m_mutex);
        for (const QString &path : std::as_const(exposed)) {
            if (!m_exposed.contains(path)) {
                m_exposed << path;
            }
        }
    }

    /// Bytes of the files in the run's working folders now.
    qint64 workBytes() const
    {
        qint64 total = 0;
        for (const QString &folder : workFolders()) {
            QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                total += it.fileInfo().size();
            }
        }
        return total;
    }

    std::mutex m_mutex;
    QStringList m_exposed;
};

void tst_ChangingFiles::init()
{
    m_run = std::make_unique<RunHome>();
    QVERIFY(m_run->sources->isValid());
    m_exposed.clear();
}

void tst_ChangingFiles::cleanup()
{
    platform::ReadOnlyFile::setReadHookForTesting({});
    platform::setFreeSpaceForTesting(-1);
    m_run.reset();
}

void tst_ChangingFiles::fileChangesDuringTheRun_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("protect");
    QTest::addColumn<Change>("change");
    struct Case
    {
        const char *name;
        Change change;
    };
    const Case cases[] = {
        {"replaced by rename", Change::Replaced},
        {"grown in place", Change::Grown},
        {"shrunk in place", Change::Shrunk},
        {"rewritten in place, same size", Change::Rewritten},
        {"deleted while read", Change::Deleted},
        {"deleted before read", Change::DeletedBefore},
        {"disk fills", Change::DiskFull},
    };
    for (const Case &c : cases) {
        for (const PackingMode &m : kPackingModes) {
            QTest::addRow("%s, %s", c.name, m.name) << m.compression << m.protect << c.change;
        }
    }
}

void tst_ChangingFiles::fileChangesDuringTheRun()
{
    QFETCH(int, compression);
    QFETCH(int, protect);
    QFETCH(Change, change);
    std::unique_ptr<testsupport::FileSizeLimit> full;

    const QString target = src(QStringLiteral("docs/target.bin"));
    // Replaced or deleted: more pieces than the writer reads at once, so that most are read after
    // the change.
    const bool large = change == Change::Replaced || change == Change::Deleted;
    const QByteArray before = randomBytes(large ? 40 * kMiB : 3 * kMiB, 1);
    writeFile(target, before);
    writeFile(src(QStringLiteral("docs/other.txt")), "other");
    QByteArray after = before;
    switch (change) {
    case Change::Replaced:
        after = randomBytes(2 * kMiB, 2);
        break;
    case Change::Grown:
        after = before + randomBytes(kMiB, 3);
        break;
    case Change::Shrunk:
        after = randomBytes(kMiB, 4);
        break;
    case Change::Rewritten:
        after = randomBytes(before.size(), 5);
        // Only its time tells the versions apart: one well before the change.
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
        }
        break;
    default:
        break;
    }

    // The change, made at a set point: while the file is read, past its first piece.
    const auto makeChange = [&] {
        switch (change) {
        case Change::Replaced: {
            writeFile(target + QStringLiteral(".new"), after);
            // Over the old file, as editors save (QFile::rename would refuse).
            std::rename(QFile::encodeName(target + QStringLiteral(".new")).constData(),
                        QFile::encodeName(target).constData());
            break;
        }
        case Change::Grown: {
            QFile file(target);
            file.open(QIODevice::Append);
            file.write(after.mid(before.size()));
            break;
        }
        case Change::Shrunk: {
            QFile file(target);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(after);
            break;
        }
        case Change::Rewritten: {
            QFile file(target);
            file.open(QIODevice::ReadWrite);
            file.write(after);
            break;
        }
        case Change::Deleted:
            QFile::remove(target);
            break;
        case Change::DiskFull:
            full = std::make_unique<testsupport::FileSizeLimit>(kMiB);
            break;
        case Change::DeletedBefore:
            break;
        }
    };
    std::atomic<bool> changed = false;
    platform::ReadOnlyFile::setReadHookForTesting([&](const QString &path, std::int64_t offset) {
        checkPrivate();
        if (QFileInfo(path).fileName() == QLatin1String("target.bin") && offset > 0 && change != Change::DeletedBefore
            && !changed.exchange(true)) {
            makeChange();
        }
    });
    FakeWindow window;
    window.onStatus = [&](const QString &text) {
        checkPrivate();
        // The list is made; packing or copying starts next.
        if (change == Change::DeletedBefore
            && (text.startsWith(QLatin1String("[Compressing data")) || text.startsWith(QLatin1String("[Moving files")))
            && !changed.exchange(true)) {
            QFile::remove(target);
        }
    };

    engine::RunSet set = makeSet(record(compression, protect), {src(QStringLiteral("docs"))});
    const QString status = run(set, window);
    full.reset();
    QVERIFY2(changed, "the change was never made");

    const QHash<QString, QByteArray> got =
        arrived(home(QStringLiteral("dest1")), home(QStringLiteral("scratch")), compression, protect != 0);
    const QStringList lines = log();
    const auto logged = [&lines](const QString &a, const QString &b) {
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) {
            return line.contains(a) && line.contains(b);
        });
    };
    switch (change) {
    case Change::Replaced:
    case Change::Deleted:
        // The version opened, whole.
        QCOMPARE(status, QStringLiteral("Success"));
        QVERIFY(got.value(QStringLiteral("target.bin")) == before);
        QVERIFY2(logged(QStringLiteral("Changed while it was packed: "), target), qPrintable(lines.join('\n')));
        break;
    case Change::Grown:
    case Change::Shrunk:
    case Change::Rewritten:
        // Written to while it was read: read again, whole, as it is now.
        QCOMPARE(status, QStringLiteral("Success"));
        QVERIFY(got.value(QStringLiteral("target.bin")) == after);
        QVERIFY2(logged(QStringLiteral("Changed while it was packed: "), target), qPrintable(lines.join('\n')));
        break;
    case Change::DeletedBefore:
        // Left out and named, the others delivered.
        QCOMPARE(status, QStringLiteral("Partial Success"));
        QVERIFY(!got.contains(QStringLiteral("target.bin")));
        QCOMPARE(got.value(QStringLiteral("other.txt")), QByteArray("other"));
        QVERIFY2(logged(QStringLiteral("Left out, could not be read: "), target), qPrintable(lines.join('\n')));
        // The next incremental run takes it, whatever its time, should it come back.
        QVERIFY(readAll(home(QStringLiteral("data/Daily.inc"))).contains("other.txt"));
        QVERIFY(!readAll(home(QStringLiteral("data/Daily.inc"))).contains("target.bin"));
        break;
    case Change::DiskFull:
        // What could not be written did not arrive, and the status says the run failed.
        QVERIFY2(status.startsWith(QLatin1String("FAILURE")), qPrintable(status));
        QVERIFY(!got.contains(QStringLiteral("target.bin")));
        QVERIFY2((logged(QStringLiteral("Not delivered: "), QString()) && status.contains(target))
                     || logged(QStringLiteral("An error occurred while zipping"), QString()),
                 qPrintable(lines.join('\n')));
        break;
    }
    // The run's working folder is gone with everything in it.
    QCOMPARE(workFolders(), QStringList());
    QVERIFY2(m_exposed.isEmpty(), qPrintable(m_exposed.join(QLatin1Char('\n'))));
}

void tst_ChangingFiles::smallTemporaryFolderTakesOneAtATime_data()
{
    QTest::addColumn<int>("protect");
    QTest::newRow("archive per file") << 0;
    QTest::newRow("archive per file encrypted") << 1;
}

void tst_ChangingFiles::smallTemporaryFolderTakesOneAtATime()
{
    QFETCH(int, protect);
    // Each archive fits with room to spare; two at once do not (with encryption: an archive and
    // its ".bf" file fit, no more).
    const qint64 room = protect ? 12 * kMiB : 8 * kMiB;
    platform::setFreeSpaceForTesting(room);
    QList<QByteArray> contents;
    for (int i = 0; i < 4; ++i) {
        contents << randomBytes(5 * kMiB, 10 + static_cast<quint32>(i));
        writeFile(src(QStringLiteral("docs/f%1.bin").arg(i)), contents.last());
    }
    std::atomic<qint64> most = 0;
    platform::ReadOnlyFile::setReadHookForTesting([&](const QString &, std::int64_t) {
        const qint64 now = workBytes();
        qint64 seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    });
    FakeWindow window;
    window.onStatus = [&](const QString &) {
        const qint64 now = workBytes();
        if (now > most) {
            most = now;
        }
    };
    engine::RunSet set = makeSet(record(2, protect), {src(QStringLiteral("docs"))});
    QCOMPARE(run(set, window), QStringLiteral("Success"));
    QVERIFY2(most <= room, qPrintable(QStringLiteral("%1 bytes at once in %2").arg(most.load()).arg(room)));
    const QHash<QString, QByteArray> got =
        arrived(home(QStringLiteral("dest1")), home(QStringLiteral("scratch")), 2, protect != 0);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(got.value(QStringLiteral("f%1.bin").arg(i)) == contents.at(i));
    }
}

void tst_ChangingFiles::noRoomWhileMakingAheadFallsBackToOneAtATime()
{
    QList<QByteArray> contents;
    for (int i = 0; i < 40; ++i) {
        contents << randomBytes(256 * 1024, 100 + static_cast<quint32>(i));
        writeFile(src(QStringLiteral("docs/f%1.bin").arg(i)), contents.last());
    }
    // Room for many at first; then the disk fills up (another program writes to it): the archives
    // not yet begun find no room, and the step packs them itself, one at a time.
    platform::setFreeSpaceForTesting(qint64(1) << 30);
    std::atomic<bool> filled = false;
    platform::ReadOnlyFile::setReadHookForTesting([&](const QString &, std::int64_t) {
        if (!filled.exchange(true)) {
            platform::setFreeSpaceForTesting(1024);
        }
    });
    FakeWindow window;
    engine::RunSet set = makeSet(record(2, 0), {src(QStringLiteral("docs"))});
    QCOMPARE(run(set, window), QStringLiteral("Success"));
    const QHash<QString, QByteArray> got =
        arrived(home(QStringLiteral("dest1")), home(QStringLiteral("scratch")), 2, false);
    QCOMPARE(got.size(), contents.size());
    for (int i = 0; i < contents.size(); ++i) {
        QVERIFY(got.value(QStringLiteral("f%1.bin").arg(i)) == contents.at(i));
    }
}

void tst_ChangingFiles::cancelEndsPackingAtOnce_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("protect");
    QTest::addColumn<QString>("at"); // "packing" or "encrypting"
    QTest::newRow("one archive, while packing") << 1 << 0 << QStringLiteral("packing");
    QTest::newRow("one archive, while encrypting") << 1 << 1 << QStringLiteral("encrypting");
    QTest::newRow("archive per file, while packing") << 2 << 0 << QStringLiteral("packing");
    QTest::newRow("archive per file, while encrypting") << 2 << 1 << QStringLiteral("encrypting");
    QTest::newRow("copies, while encrypting") << 0 << 1 << QStringLiteral("encrypting");
}

void tst_ChangingFiles::cancelEndsPackingAtOnce()
{
    QFETCH(int, compression);
    QFETCH(int, protect);
    QFETCH(QString, at);
    const QByteArray big = randomBytes(64 * kMiB, 21);
    writeFile(src(QStringLiteral("docs/big.bin")), big);
    // Reads of the file, and chunks encrypted, once the Cancel was asked for.
    std::atomic<int> readsAfter = 0;
    int chunksAfter = 0;
    platform::ReadOnlyFile::setReadHookForTesting([&](const QString &path, std::int64_t offset) {
        // The file itself, or its archive that the cipher reads.
        if (!QFileInfo(path).fileName().startsWith(QLatin1String("big.bin"))) {
            return;
        }
        if (core::shared().CancelRequested) {
            ++readsAfter;
        } else if (at == QLatin1String("packing") && offset > 0) {
            core::shared().CancelRequested = true;
        }
    });
    FakeWindow window;
    int encryptions = 0;
    window.onStatus = [&](const QString &text) {
        checkPrivate();
        if (text.startsWith(QLatin1String("[Encrypting"))) {
            ++encryptions;
            if (core::shared().CancelRequested) {
                ++chunksAfter;
            } else if (at == QLatin1String("encrypting") && encryptions == (compression == 1 ? 2 : 1)) {
                // The one archive shows how far it is: cancelled after its first chunk. A file of
                // its own is cancelled as its encryption starts.
                core::shared().CancelRequested = true;
            }
        }
    };
    engine::RunSet set = makeSet(record(compression, protect), {src(QStringLiteral("docs"))});
    const QString status = run(set, window);
    QVERIFY2(status.startsWith(QLatin1String("FAILURE")) && status.contains(QLatin1String("CANCELLED")),
             qPrintable(status));
    // The writer and the cipher stopped at the cancel: a few pieces already under way at most.
    QVERIFY2(readsAfter < 32, qPrintable(QString::number(readsAfter)));
    QVERIFY2(chunksAfter <= 1, qPrintable(QString::number(chunksAfter)));
    // Nothing made on the way is left, nothing arrived.
    QCOMPARE(QDir(home(QStringLiteral("tmp"))).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(workFolders(), QStringList());
    QCOMPARE(filesBelow(home(QStringLiteral("dest1"))), QStringList());
    QVERIFY2(m_exposed.isEmpty(), qPrintable(m_exposed.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_ChangingFiles)
#include "tst_changingfiles.moc"
