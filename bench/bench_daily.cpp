// The run a user has every day, as whole processes: a tree of many small files backed up once as
// plain copies, then, after a few files changed, an incremental run into one encrypted archive.
// Each side has its tools' counterpart, so bench/daily.sh can time them interleaved.
//
//   bench_daily prepare DIR [files] [MiB]   makes the tree DIR/corpus (100,000 files, 200 MiB),
//                                           the sets "Copies" (full, plain copies to
//                                           DIR/dest-copy) and "Daily" (incremental, one
//                                           Blowfish archive to DIR/dest-daily) in DIR/home, runs
//                                           "Daily" once in full, changes 20 files, and writes
//                                           the tools' sides DIR/copy-tools.sh and
//                                           DIR/daily-tools.sh
//   bench_daily copy DIR [quiet]            the full plain-copy run (DIR/dest-copy must not exist)
//   bench_daily reset DIR                   puts "Daily" back as it was after its first run and
//                                           empties both sides' destinations (not to be timed)
//   bench_daily incremental DIR [quiet]     the incremental run, after a reset; prints the
//                                           longest time the event loop was held
//   bench_daily leftout DIR [quiet]         the incremental run with 1,500 new files more, deleted
//                                           after the run made its list (each is left out); prints
//                                           the longest time the event loop was held
//
// Our runs load their set from the program folder as the scheduler does and show the run window
// (on the offscreen platform unless a display is set); "quiet" runs without a window, as
// bench_run does. Logging is on. A run that delivers nothing, or more than the changed files,
// fails.
#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include "app/SetLoader.h"
#include "bench/BenchSupport.h"
#include "core/RunLauncher.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/Wait.h"
#include "engine/BackupRun.h"
#include "engine/Delivery.h"
#include "engine/frmProcessing.h"

namespace
{

const QString kPassword = QStringLiteral("bench password");
constexpr int kChanged = 20;
constexpr int kDeletedNew = 1500;

QString dataFolder(const QString &dir)
{
    return dir + QStringLiteral("/home/data");
}

/// Where the left-out row makes its new files, inside the tree the set backs up.
QString newFolder(const QString &dir)
{
    return dir + QStringLiteral("/corpus/new-today");
}

void writeSet(const QString &name, const QString &corpus, const QString &destination, bool daily)
{
    core::BackupSetRecord &set = core::shared().NewProject;
    set = core::BackupSetRecord{};
    set.ItemName = name;
    set.ItemType = 1;
    set.BackupType = daily ? 1 : 0;
    set.Compression = daily ? 1 : 0;
    set.ProtectData = daily ? 1 : 0;
    set.BFPassword = daily ? kPassword : QString();
    set.ZIPName = name + QStringLiteral(".zip");
    set.DestCount = 1;
    set.RotationType = 1;
    set.CurrentDestination = 1;
    set.Dest[1].Type = 1;
    set.Dest[1].LocalFolder = destination;
    if (!modGeneral::WriteProject({{true, corpus}}, modGeneral::ExistingSet::Replace)) {
        std::fprintf(stderr, "cannot write the set %s\n", qPrintable(name));
        std::exit(1);
    }
}

/// The set as the scheduler hands it to a run: loaded from its file, with its last run's time.
engine::RunSet loadSet(const QString &name)
{
    if (!app::LoadSet(name)) {
        std::fprintf(stderr, "cannot load the set %s\n", qPrintable(name));
        std::exit(1);
    }
    const core::SharedState &state = core::shared();
    QString lastRun = modGeneral::GetValue(modGeneral::CutSection(state.CurrentProjectText, QStringLiteral("STATS")),
                                           QStringLiteral("LastRunTime"));
    if (lastRun.isEmpty()) {
        lastRun = QLatin1String(core::kNeverRunText);
    }
    return engine::RunSet{state.CurrentProject, state.CurrentProjectText, state.CurrentProjectFile, lastRun};
}

/// Deletes the files after the run made its list, then packs and delivers as a run does.
class DeletingDelivery final : public engine::RunDelivery
{
public:
    explicit DeletingDelivery(QStringList doomed)
        : m_doomed(std::move(doomed))
    {}
    Outcome deliver(engine::BackupRun &run) override
    {
        for (const QString &path : std::as_const(m_doomed)) {
            QFile::remove(path);
            run.yield();
        }
        const Outcome outcome = m_delivery.deliver(run);
        leftOut = run.leftOutCount();
        return outcome;
    }
    void release() override { m_delivery.release(); }
    int leftOut = 0;

private:
    QStringList m_doomed;
    engine::BackupDelivery m_delivery;
};

/// The longest gap between the ticks of a 1 ms timer: how long the event loop was held.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 longest() const { return std::max(m_longest, m_clock.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

void run(const engine::RunSet &set, bool window, engine::RunDelivery &delivery)
{
    if (!window) {
        engine::BackupRun(set, nullptr, nullptr, &delivery).RunBackup();
        return;
    }
    auto *shown = new frmProcessing;
    shown->show();
    // The window is drawn once before the run, as the program's own start timer lets it be.
    core::letEventsThrough();
    engine::BackupRun(set, shown, shown, &delivery).RunBackup();
    delete shown;
}

void run(const engine::RunSet &set, bool window)
{
    engine::BackupDelivery delivery;
    run(set, window, delivery);
}

int countFiles(const QString &folder)
{
    int count = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next()) {
        ++count;
    }
    return count;
}

QStringList companions(const QString &folder, const QString &setName)
{
    QStringList names;
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        if (name.section(QLatin1Char('.'), 0, 0) == setName) {
            names << name;
        }
    }
    return names;
}

bool copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

int prepare(const QString &dir, int files, qint64 mib)
{
    const QString corpus = dir + QStringLiteral("/corpus");
    QDir(corpus).removeRecursively();
    const QStringList paths = benchsupport::makeCorpus(corpus, files, mib * 1024 * 1024);
    writeSet(QStringLiteral("Copies"), corpus, dir + QStringLiteral("/dest-copy"), false);
    writeSet(QStringLiteral("Daily"), corpus, dir + QStringLiteral("/dest-daily"), true);

    // The run takes again a file of the second it starts in: the tree must be older than that.
    QThread::msleep(1100);
    const QString stamp = dir + QStringLiteral("/stamp");
    if (!benchsupport::writeFile(stamp, QByteArray())) {
        return 1;
    }
    // The first run of "Daily" is a full one; one archive holds at most 7,000 files, so it goes
    // out as plain copies. The set file keeps its own kind: a run writes back only its results.
    engine::RunSet first = loadSet(QStringLiteral("Daily"));
    first.project.Compression = 0;
    first.project.ProtectData = 0;
    first.project.Dest[1].LocalFolder = dir + QStringLiteral("/dest-first");
    run(first, false);
    QDir(dir + QStringLiteral("/dest-first")).removeRecursively();
    if (!core::shared().FailureReason.isEmpty()) {
        std::fprintf(stderr, "the first run failed: %s\n", qPrintable(core::shared().FailureReason));
        return 1;
    }

    const QString saved = dir + QStringLiteral("/saved");
    QDir(saved).removeRecursively();
    QDir().mkpath(saved);
    for (const QString &name : companions(dataFolder(dir), QStringLiteral("Daily"))) {
        copyFile(dataFolder(dir) + QLatin1Char('/') + name, saved + QLatin1Char('/') + name);
    }

    // Changed a second or more after the first run began, spread over the tree.
    QThread::msleep(1100);
    for (int i = 0; i < kChanged; ++i) {
        QFile changed(paths.at(i * (paths.size() / kChanged) + i));
        if (!changed.open(QIODevice::Append) || changed.write("changed today\n") < 0) {
            std::fprintf(stderr, "cannot change %s\n", qPrintable(changed.fileName()));
            return 1;
        }
    }

    QByteArray enc = "openssl enc -bf-cbc";
    for (const QString &arg : benchsupport::opensslLegacy()) {
        enc += ' ' + arg.toLocal8Bit();
    }
    const QByteArray cd = "#!/bin/sh\nset -e\ncd " + benchsupport::shellQuoted(dir) + "\n";
    const QByteArray copyTools = cd
                                 + "# The full run with the tools: a copy of the tree, on the disk.\n"
                                   "cp -r corpus dest-tools-copy\n"
                                   "sync\n";
    const QByteArray dailyTools = cd
                                  + "# The incremental run with the tools: the files newer than the last\n"
                                    "# run, zipped, encrypted and copied to the destination folder.\n"
                                    "rm -rf work\n"
                                    "mkdir -p work dest-tools-daily\n"
                                    "find corpus -type f -newer stamp | zip -q -6 work/daily.zip -@\n"
                                  + enc + " -pass " + benchsupport::shellQuoted(QStringLiteral("pass:") + kPassword)
                                  + " -in work/daily.zip -out work/daily.zip.bf\n"
                                    "cp work/daily.zip.bf dest-tools-daily/\n"
                                    "rm -rf work\n";
    if (!benchsupport::writeFile(dir + QStringLiteral("/copy-tools.sh"), copyTools, true)
        || !benchsupport::writeFile(dir + QStringLiteral("/daily-tools.sh"), dailyTools, true)) {
        return 1;
    }
    std::printf("prepared %d files, %lld MiB in %s\n", files, static_cast<long long>(mib), qPrintable(dir));
    return 0;
}

int reset(const QString &dir)
{
    const QString saved = dir + QStringLiteral("/saved");
    const QStringList names = companions(saved, QStringLiteral("Daily"));
    if (names.isEmpty()) {
        std::fprintf(stderr, "run bench_daily prepare %s first\n", qPrintable(dir));
        return 1;
    }
    for (const QString &name : companions(dataFolder(dir), QStringLiteral("Daily"))) {
        QFile::remove(dataFolder(dir) + QLatin1Char('/') + name);
    }
    for (const QString &name : names) {
        if (!copyFile(saved + QLatin1Char('/') + name, dataFolder(dir) + QLatin1Char('/') + name)) {
            std::fprintf(stderr, "cannot put back %s\n", qPrintable(name));
            return 1;
        }
    }
    // Every run appends a line for each file: a log that grows from run to run would make the
    // later runs unlike the first.
    QFile::remove(dir + QStringLiteral("/home/status.log"));
    QDir(newFolder(dir)).removeRecursively();
    for (const char *folder : {"dest-copy", "dest-daily", "dest-tools-copy", "dest-tools-daily"}) {
        QDir(dir + QLatin1Char('/') + QLatin1String(folder)).removeRecursively();
    }
    return 0;
}

int copyRun(const QString &dir, bool window)
{
    const QString destination = dir + QStringLiteral("/dest-copy");
    if (QFileInfo::exists(destination)) {
        std::fprintf(stderr, "%s exists: run bench_daily reset %s first\n", qPrintable(destination), qPrintable(dir));
        return 1;
    }
    run(loadSet(QStringLiteral("Copies")), window);
    const int expected = countFiles(dir + QStringLiteral("/corpus"));
    const int delivered = countFiles(destination);
    if (!core::shared().FailureReason.isEmpty() || delivered != expected) {
        std::fprintf(stderr,
                     "the copy run delivered %d of %d files: %s\n",
                     delivered,
                     expected,
                     qPrintable(core::shared().FailureReason));
        return 1;
    }
    return 0;
}

int incrementalRun(const QString &dir, bool window)
{
    const StallMeter stalls;
    run(loadSet(QStringLiteral("Daily")), window);
    const qint64 longest = stalls.longest();
    const QString archive = dir + QStringLiteral("/dest-daily/Daily.zip.bf");
    if (!core::shared().FailureReason.isEmpty() || !QFileInfo::exists(archive)) {
        std::fprintf(stderr, "the incremental run delivered nothing: %s\n", qPrintable(core::shared().FailureReason));
        return 1;
    }
    // Only the changed files, a few KiB each: a run that takes more than them is not the daily case.
    if (QFileInfo(archive).size() > kChanged * 64 * 1024) {
        std::fprintf(stderr, "the incremental run took more than the %d changed files\n", kChanged);
        return 1;
    }
    std::printf("the event loop was held %lld ms at most\n", longest);
    return 0;
}

int leftOutRun(const QString &dir, bool window)
{
    const QString folder = newFolder(dir);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QStringList doomed;
    for (int i = 0; i < kDeletedNew; ++i) {
        const QString path = folder + QStringLiteral("/new%1.txt").arg(i);
        if (!benchsupport::writeFile(path, QByteArray("made today, gone before the packing\n"))) {
            return 1;
        }
        doomed << path;
    }
    DeletingDelivery delivery(doomed);
    const StallMeter stalls;
    run(loadSet(QStringLiteral("Daily")), window, delivery);
    const qint64 longest = stalls.longest();
    QDir(folder).removeRecursively();
    const QString archive = dir + QStringLiteral("/dest-daily/Daily.zip.bf");
    if (!core::shared().FailureReason.isEmpty() || !QFileInfo::exists(archive) || delivery.leftOut != kDeletedNew) {
        std::fprintf(stderr,
                     "the left-out run left out %d of %d files: %s\n",
                     delivery.leftOut,
                     kDeletedNew,
                     qPrintable(core::shared().FailureReason));
        return 1;
    }
    std::printf("left out %d files; the event loop was held %lld ms at most\n", delivery.leftOut, longest);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: bench_daily prepare DIR [files] [MiB] | copy DIR [quiet] | reset DIR"
                     " | incremental DIR [quiet] | leftout DIR [quiet]\n");
        return 2;
    }
    const QString dir = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    const bool window = !(argc > 3 && QString::fromLocal8Bit(argv[3]) == QLatin1String("quiet"));
    qputenv("KORVANE_HOME", (dir + QStringLiteral("/home")).toUtf8());
    QDir().mkpath(dataFolder(dir));
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Logging on, the heavier case: a line for every file the run looks at.
    core::shared().LogEnabled = true;
    if (mode == QLatin1String("prepare")) {
        return prepare(dir,
                       argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 100000,
                       argc > 4 ? QString::fromLocal8Bit(argv[4]).toLongLong() : 200);
    }
    if (mode == QLatin1String("reset")) {
        return reset(dir);
    }
    if (mode == QLatin1String("copy")) {
        return copyRun(dir, window);
    }
    if (mode == QLatin1String("incremental")) {
        return incrementalRun(dir, window);
    }
    if (mode == QLatin1String("leftout")) {
        return leftOutRun(dir, window);
    }
    std::fprintf(stderr, "unknown mode %s\n", qPrintable(mode));
    return 2;
}
