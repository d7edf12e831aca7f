// A whole backup run over a generated corpus to a folder, one zip archive encrypted to ".bf",
// side by side with the shell pipeline that does the same in the same run: zip -q -6 of the same
// files, openssl enc -bf-cbc of the archive, cp to the folder. Rounds alternate which goes first;
// the median of each is printed with our time divided by the pipeline's (at most 1.0 is the aim).
// Run by hand: ./bench/bench_run [files] [MiB] [rounds]
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "bench/BenchSets.h"
#include "bench/BenchSupport.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "engine/BackupRun.h"
#include "engine/Delivery.h"

namespace
{

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double ourRun(const QString &corpus, const QString &destination)
{
    const engine::RunSet runSet = benchsupport::oneArchiveSet(corpus, destination, QStringLiteral("bench password"));

    QElapsedTimer timer;
    timer.start();
    engine::BackupDelivery delivery;
    engine::BackupRun run(runSet, nullptr, nullptr, &delivery);
    run.RunBackup();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (!QFile::exists(destination + QStringLiteral("/Bench.zip.bf"))) {
        std::fprintf(stderr, "our run delivered nothing\n");
        std::exit(1);
    }
    return seconds;
}

double pipeline(const QStringList &paths, const QString &work, const QString &destination)
{
    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    const QString cp = QStandardPaths::findExecutable(QStringLiteral("cp"));
    const QString archive = work + QStringLiteral("/tool.zip");
    QFile::remove(archive);
    QStringList enc = {QStringLiteral("enc"), QStringLiteral("-bf-cbc")};
    QProcess version;
    version.start(openssl, {QStringLiteral("version")});
    version.waitForFinished();
    if (version.readAllStandardOutput().startsWith("OpenSSL 3")) {
        // Blowfish lives in OpenSSL 3's legacy provider.
        enc << QStringLiteral("-provider") << QStringLiteral("legacy") << QStringLiteral("-provider")
            << QStringLiteral("default");
    }
    enc << QStringLiteral("-pass") << QStringLiteral("pass:bench password") << QStringLiteral("-in") << archive
        << QStringLiteral("-out") << archive + QStringLiteral(".bf");
    return benchsupport::runTool(zip,
                                 {QStringLiteral("-q"), QStringLiteral("-6"), archive, QStringLiteral("-@")},
                                 paths.join(QLatin1Char('\n')).toLocal8Bit() + '\n')
           + benchsupport::runTool(openssl, enc)
           + benchsupport::runTool(cp, {archive + QStringLiteral(".bf"), destination + QLatin1Char('/')});
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    qputenv("KORVANE_HOME", dir.filePath(QStringLiteral("home")).toUtf8());
    QDir().mkpath(dir.filePath(QStringLiteral("home/data")));
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    const qint64 mib = argc > 2 ? QString::fromLocal8Bit(argv[2]).toLongLong() : 200;
    const int rounds = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 5;
    for (const char *tool : {"zip", "openssl", "cp"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::fprintf(stderr, "%s must be installed\n", tool);
            return 1;
        }
    }

    const QString corpus = dir.filePath(QStringLiteral("corpus"));
    const QStringList paths = benchsupport::makeCorpus(corpus, files, mib * 1024 * 1024);
    std::printf("corpus: %d files, %lld MiB (half text, half random), %d rounds\n",
                files,
                static_cast<long long>(mib),
                rounds);

    std::vector<double> ours;
    std::vector<double> theirs;
    for (int round = 0; round < rounds; ++round) {
        const QString ourDest = dir.filePath(QStringLiteral("dest-ours-%1").arg(round));
        const QString toolDest = dir.filePath(QStringLiteral("dest-tools-%1").arg(round));
        QDir().mkpath(toolDest);
        if (round % 2 == 0) {
            ours.push_back(ourRun(corpus, ourDest));
            theirs.push_back(pipeline(paths, dir.path(), toolDest));
        } else {
            theirs.push_back(pipeline(paths, dir.path(), toolDest));
            ours.push_back(ourRun(corpus, ourDest));
        }
        QDir(ourDest).removeRecursively();
        QDir(toolDest).removeRecursively();
    }
    const double a = median(ours);
    const double b = median(theirs);
    std::printf("whole run:  ours %.3f s (median), zip -q -6 | openssl enc -bf-cbc | cp %.3f s, ratio %.2f\n",
                a,
                b,
                a / b);
    return 0;
}
