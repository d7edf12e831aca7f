// How long packing holds the event loop, and how soon a Cancel ends a run, on one large file that
// deflates to almost nothing (the case where the writer has the least to write between breaths).
//
//   bench_stall [MiB] [cancel-after-ms]   makes a text file of MiB (default 1024) in a temporary
//                                         folder, then
//     1. packs it into one archive on the event loop's thread, as a backup run does, while a 1 ms
//        timer notes the longest gap between its ticks: the longest stall;
//     2. runs a one-archive backup of it and asks for a Cancel after cancel-after-ms (default 300):
//        the time from the Cancel to the run's end, and whether an archive was left behind.
//
// Figures depend on the machine and its load; quote them with the load (uptime) of the moment.
#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "archive/clsZipFiles.h"
#include "bench/BenchSets.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "engine/BackupRun.h"
#include "engine/Delivery.h"

namespace
{

/// Text lines that repeat: deflates to a few per mille of its size.
bool makeCompressible(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QByteArray block;
    for (int i = 0; block.size() < 1024 * 1024; ++i) {
        block += "line " + QByteArray::number(i % 97) + " of a log that says the same thing again\n";
    }
    block.truncate(1024 * 1024);
    for (qint64 written = 0; written < bytes; written += block.size()) {
        if (file.write(block) != block.size()) {
            return false;
        }
    }
    return true;
}

/// Notes the longest gap between the ticks of a 1 ms timer while it runs.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    qint64 stop()
    {
        m_timer.stop();
        return std::max(m_longest, m_clock.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    qputenv("KORVANE_HOME", dir.filePath(QStringLiteral("home")).toUtf8());
    QDir().mkpath(dir.filePath(QStringLiteral("home/data")));
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 1024;
    const int cancelAfter = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 300;
    const QString corpus = dir.filePath(QStringLiteral("corpus"));
    QDir().mkpath(corpus);
    const QString big = corpus + QStringLiteral("/big.log");
    if (!makeCompressible(big, mib * 1024 * 1024)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(big));
        return 1;
    }
    modGeneral::EnsureWorkingFolders();

    // 1. The longest stall while one archive is packed on the event loop's thread.
    StallMeter meter;
    QElapsedTimer packing;
    clsZipFiles zip;
    const QString archive = dir.filePath(QStringLiteral("big.zip"));
    zip.setZipFileName(archive);
    zip.AddFile(big);
    meter.start();
    packing.start();
    const qint32 result = zip.MakeZipFile();
    const qint64 packMs = packing.elapsed();
    const qint64 stall = meter.stop();
    std::printf("packing %lld MiB (to %lld KiB): %lld ms, result %d; longest event-loop stall %lld ms\n",
                static_cast<long long>(mib),
                static_cast<long long>(QFileInfo(archive).size() / 1024),
                static_cast<long long>(packMs),
                result,
                static_cast<long long>(stall));
    QFile::remove(archive);

    // 2. A one-archive run of it, cancelled while it packs.
    const QString destination = dir.filePath(QStringLiteral("dest"));
    const engine::RunSet set = benchsupport::oneArchiveSet(corpus, destination, QStringLiteral("bench password"));
    core::shared().CancelRequested = false;
    QElapsedTimer run;
    QElapsedTimer sinceCancel;
    QTimer::singleShot(cancelAfter, &app, [&sinceCancel] {
        core::shared().CancelRequested = true;
        sinceCancel.start();
    });
    meter.start();
    run.start();
    {
        engine::BackupDelivery delivery;
        engine::BackupRun backup(set, nullptr, nullptr, &delivery);
        backup.RunBackup();
    }
    const qint64 runMs = run.elapsed();
    const qint64 runStall = meter.stop();
    const bool left = !QDir(modGeneral::TmpFolder()).entryList(QDir::Files).isEmpty()
                      || QFileInfo::exists(destination + QStringLiteral("/Bench.zip.bf"));
    if (!sinceCancel.isValid()) {
        std::printf("run ended after %lld ms, before the cancel at %d ms\n",
                    static_cast<long long>(runMs),
                    cancelAfter);
        return 1;
    }
    std::printf("run cancelled at %d ms: ended %lld ms after the cancel (run %lld ms, longest stall %lld ms); %s\n",
                cancelAfter,
                static_cast<long long>(sinceCancel.elapsed()),
                static_cast<long long>(runMs),
                static_cast<long long>(runStall),
                left ? "an archive was left behind" : "no archive left behind");
    return result == 0 && !left ? 0 : 1;
}
