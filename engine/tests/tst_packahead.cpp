#include <zip.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "archive/ziplib/ZipLibrary.h"
#include "engine/PackAhead.h"
#include "platform/ReadOnlyFile.h"

using engine::packing::PackAhead;

namespace
{

/// The single entry of an archive: its name and contents; empty when it cannot be read.
std::pair<QString, QByteArray> onlyEntry(const QString &archive)
{
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (za == nullptr || zip_get_num_entries(za, 0) != 1) {
        if (za != nullptr) {
            zip_discard(za);
        }
        return {};
    }
    zip_stat_t st;
    zip_stat_index(za, 0, 0, &st);
    QByteArray data(static_cast<qsizetype>(st.size), Qt::Uninitialized);
    zip_file_t *f = zip_fopen_index(za, 0, 0);
    const zip_int64_t got = f != nullptr ? zip_fread(f, data.data(), st.size) : -1;
    if (f != nullptr) {
        zip_fclose(f);
    }
    const QString name = QString::fromUtf8(zip_get_name(za, 0, 0));
    zip_discard(za);
    return got == static_cast<zip_int64_t>(st.size) ? std::pair{name, data} : std::pair<QString, QByteArray>{};
}

} // namespace

class TestPackAhead : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void archivesComeInTheStepsOrder();
    void stepStartingAgainGetsFreshArchives();
    void unreadableAndUnknownFiles();
    void endingEarlyLeavesOnlyWhatWasTaken();

private:
    /// The folders the pack-ahead left in the working folder.
    QStringList leftInWork() const { return QDir(m_work).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

    QTemporaryDir *m_dir = nullptr;
    QString m_work;
    QStringList m_files;
};

void TestPackAhead::init()
{
    // These tests are about order and ownership, not room: the disk the suite shares with other
    // tests writing gigabytes must not send the pack-ahead to one file at a time under them.
    platform::setFreeSpaceForTesting(qint64(4) << 30);
    m_dir = new QTemporaryDir;
    m_work = m_dir->filePath(QStringLiteral("work"));
    QDir().mkpath(m_work);
    m_files.clear();
    // Two folders holding files of the same names: their archives must never meet.
    for (int i = 0; i < 30; ++i) {
        const QString path = m_dir->filePath(QStringLiteral("src/%1/n%2.txt").arg(i % 2 == 0 ? "a" : "b").arg(i / 2));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("contents of ") + path.toUtf8() + QByteArray(" ").repeated(i * 1000));
        m_files.append(path);
    }
}

void TestPackAhead::cleanup()
{
    platform::setFreeSpaceForTesting(-1);
    delete m_dir;
}

void TestPackAhead::archivesComeInTheStepsOrder()
{
    QStringList taken;
    {
        PackAhead ahead(m_files, m_work);
        for (const QString &file : std::as_const(m_files)) {
            const std::optional<PackAhead::Made> made = ahead.take(file);
            QVERIFY(made.has_value());
            QCOMPARE(made->result, 0);
            // In a folder of its own right below the working folder (the step names it at the
            // destination).
            QCOMPARE(QFileInfo(QFileInfo(made->archive).absolutePath()).absolutePath(),
                     QFileInfo(m_work).absoluteFilePath());
            QVERIFY(made->message.contains(QStringLiteral("adding: ")));
            const auto [name, data] = onlyEntry(made->archive);
            QCOMPARE(name, ziplib::storedName(file));
            QFile source(file);
            QVERIFY(source.open(QIODevice::ReadOnly));
            QCOMPARE(data, source.readAll());
            QVERIFY(!taken.contains(made->archive));
            taken.append(made->archive);
        }
    }
    QCOMPARE(leftInWork().size(), m_files.size());
}

void TestPackAhead::stepStartingAgainGetsFreshArchives()
{
    PackAhead ahead(m_files, m_work);
    QStringList first;
    for (int i = 0; i < 5; ++i) {
        first.append(ahead.take(m_files.at(i))->archive);
    }
    // The next destination's step reads the list from the top; a step may also pass files over.
    const std::optional<PackAhead::Made> again = ahead.take(m_files.at(0));
    QVERIFY(again.has_value());
    QVERIFY(!first.contains(again->archive));
    QCOMPARE(onlyEntry(again->archive).first, ziplib::storedName(m_files.at(0)));
    const std::optional<PackAhead::Made> later = ahead.take(m_files.at(20));
    QVERIFY(later.has_value());
    QCOMPARE(onlyEntry(later->archive).first, ziplib::storedName(m_files.at(20)));
}

void TestPackAhead::unreadableAndUnknownFiles()
{
    QVERIFY(QFile::remove(m_files.at(1)));
    PackAhead ahead(m_files, m_work);
    QCOMPARE(ahead.take(m_files.at(0))->result, 0);
    const std::optional<PackAhead::Made> missing = ahead.take(m_files.at(1));
    QVERIFY(missing.has_value());
    QCOMPARE(missing->result, static_cast<qint32>(ziplib::ZE_NONE)); // as the writer answers any caller
    QVERIFY(missing->message.contains(QStringLiteral("name not matched")));
    // A file the pack-ahead was not given is packed by the caller.
    QVERIFY(!ahead.take(m_dir->filePath(QStringLiteral("elsewhere.txt"))).has_value());
    QCOMPARE(ahead.take(m_files.at(2))->result, 0);
}

void TestPackAhead::endingEarlyLeavesOnlyWhatWasTaken()
{
    // Big enough files that the makers are still at work when the run ends. Only the files the
    // pack-ahead can reach at once need to be big: the disk is shared with the rest of the suite.
    QByteArray big(8 * 1024 * 1024, 'x');
    for (int i = 0; i < big.size(); i += 4096) {
        big[i] = static_cast<char>(i / 4096);
    }
    const qsizetype reached = std::min<qsizetype>(m_files.size(), 2 * std::max(1, QThread::idealThreadCount()) + 2);
    for (const QString &file : m_files.first(reached)) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(big);
    }
    QString taken;
    {
        PackAhead ahead(m_files, m_work);
        taken = ahead.take(m_files.at(0))->archive;
    }
    QCOMPARE(leftInWork(), QStringList{QFileInfo(taken).dir().dirName()});
    QVERIFY(QFileInfo::exists(taken));
}

QTEST_GUILESS_MAIN(TestPackAhead)
#include "tst_packahead.moc"
