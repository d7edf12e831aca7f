// A whole backup run over a generated corpus to a folder, one zip archive encrypted to ".bf",
// side by side with the shell pipeline that does the same: zip -q -6 of the same files, openssl
// enc -bf-cbc of the archive, cp to the folder.
//
//   bench_run [files] [MiB] [rounds]      in-process: both sides timed inside this program, rounds
//                                         alternating which goes first; the medians and our time
//                                         divided by the pipeline's (at most 1.0 is the aim)
//   bench_run prepare DIR [files] [MiB]   makes the corpus in DIR/corpus, the set in the program
//                                         folder DIR/home and the tools' side as DIR/pipeline.sh
//                                         (into DIR/dest-tools)
//   bench_run once DIR                    runs the set once into DIR/dest-ours; fails when
//                                         nothing was delivered
//   bench_run once DIR per-file           the same corpus as a set of per-file archives, not
//                                         encrypted (its tools' side: DIR/perfile.sh, a zip -q -6
//                                         of each file, one after the other)
//
// The prepared pair is timed as whole processes by bench/whole_process.sh, or by hand with
//   /usr/bin/time -v ./bench/bench_run once DIR   and   /usr/bin/time -v DIR/pipeline.sh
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

const QString kPassword = QStringLiteral("bench password");

/// Runs the set once; false when nothing was delivered.
bool runOnce(const engine::RunSet &runSet, const QString &destination)
{
    engine::BackupDelivery delivery;
    engine::BackupRun run(runSet, nullptr, nullptr, &delivery);
    run.RunBackup();
    if (!QFile::exists(destination + QStringLiteral("/Bench.zip.bf"))) {
        std::fprintf(stderr, "our run delivered nothing\n");
        return false;
    }
    return true;
}

double ourRun(const QString &corpus, const QString &destination)
{
    const engine::RunSet runSet = benchsupport::oneArchiveSet(corpus, destination, kPassword);

    QElapsedTimer timer;
    timer.start();
    if (!runOnce(runSet, destination)) {
        std::exit(1);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double pipeline(const QStringList &paths, const QString &work, const QString &destination)
{
    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    const QString cp = QStandardPaths::findExecutable(QStringLiteral("cp"));
    const QString archive = work + QStringLiteral("/tool.zip");
    QFile::remove(archive);
    QStringList enc = QStringList{QStringLiteral("enc"), QStringLiteral("-bf-cbc")} + benchsupport::opensslLegacy();
    enc << QStringLiteral("-pass") << QStringLiteral("pass:") + kPassword << QStringLiteral("-in") << archive
        << QStringLiteral("-out") << archive + QStringLiteral(".bf");
    return benchsupport::runTool(zip,
                                 {QStringLiteral("-q"), QStringLiteral("-6"), archive, QStringLiteral("-@")},
                                 paths.join(QLatin1Char('\n')).toLocal8Bit() + '\n')
           + benchsupport::runTool(openssl, enc)
           + benchsupport::runTool(cp, {archive + QStringLiteral(".bf"), destination + QLatin1Char('/')});
}

int prepare(const QString &dir, int files, qint64 mib)
{
    const QString corpus = dir + QStringLiteral("/corpus");
    const QStringList paths = benchsupport::makeCorpus(corpus, files, mib * 1024 * 1024);
    benchsupport::oneArchiveSet(corpus, dir + QStringLiteral("/dest-ours"), kPassword);
    QByteArray enc = "openssl enc -bf-cbc";
    for (const QString &arg : benchsupport::opensslLegacy()) {
        enc += ' ' + arg.toLocal8Bit();
    }
    // Like our run, the pipeline leaves only the delivered archive behind.
    const QByteArray script = "#!/bin/sh\n"
                              "# The same run with the tools: zip, encrypt, copy to the destination folder.\n"
                              "set -e\n"
                              "cd "
                              + benchsupport::shellQuoted(dir)
                              + "\n"
                                "rm -rf dest-tools work\n"
                                "mkdir -p dest-tools work\n"
                                "zip -q -6 work/tool.zip -@ < list.txt\n"
                              + enc + " -pass " + benchsupport::shellQuoted(QStringLiteral("pass:") + kPassword)
                              + " -in work/tool.zip -out work/tool.zip.bf\n"
                                "cp work/tool.zip.bf dest-tools/\n"
                                "rm -rf work\n";
    // The per-file set's side: an archive of each file, made one after the other as a shell loop
    // over zip would.
    const QByteArray perFile = "#!/bin/sh\n"
                               "set -e\n"
                               "cd "
                               + benchsupport::shellQuoted(dir)
                               + "\n"
                                 "rm -rf dest-tools\n"
                                 "while IFS= read -r f; do\n"
                                 "    mkdir -p \"dest-tools$(dirname \"$f\")\"\n"
                                 "    zip -q -6 \"dest-tools$f.zip\" \"$f\"\n"
                                 "done < list.txt\n";
    const bool written = benchsupport::writeList(dir + QStringLiteral("/list.txt"), paths)
                         && benchsupport::writeFile(dir + QStringLiteral("/pipeline.sh"), script, true)
                         && benchsupport::writeFile(dir + QStringLiteral("/perfile.sh"), perFile, true);
    if (!written) {
        return 1;
    }
    std::printf("prepared %d files, %lld MiB in %s\n", files, static_cast<long long>(mib), qPrintable(dir));
    return 0;
}

int once(const QString &dir, bool perFile)
{
    const QString corpus = dir + QStringLiteral("/corpus");
    const QString destination = dir + QStringLiteral("/dest-ours");
    if (!QFileInfo::exists(dir + QStringLiteral("/pipeline.sh"))) {
        std::fprintf(stderr, "run bench_run prepare %s first\n", qPrintable(dir));
        return 1;
    }
    QDir(destination).removeRecursively();
    // Written afresh, so every run is a full one.
    const engine::RunSet set = benchsupport::oneArchiveSet(corpus, destination, kPassword, perFile);
    if (perFile) {
        engine::BackupDelivery delivery;
        engine::BackupRun run(set, nullptr, nullptr, &delivery);
        run.RunBackup();
        return core::shared().FailureReason.isEmpty() && QFileInfo::exists(destination) ? 0 : 1;
    }
    return runOnce(set, destination) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("prepare") || mode == QLatin1String("once")) {
        if (argc < 3) {
            std::fprintf(stderr,
                         "usage: bench_run [files] [MiB] [rounds] | prepare DIR [files] [MiB] | once DIR [per-file]\n");
            return 2;
        }
        const QString dir = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
        qputenv("KORVANE_HOME", (dir + QStringLiteral("/home")).toUtf8());
        QDir().mkpath(dir + QStringLiteral("/home/data"));
        QCoreApplication app(argc, argv);
        if (mode == QLatin1String("once")) {
            return once(dir, argc > 3 && QString::fromLocal8Bit(argv[3]) == QLatin1String("per-file"));
        }
        return prepare(dir,
                       argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 2000,
                       argc > 4 ? QString::fromLocal8Bit(argv[4]).toLongLong() : 200);
    }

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
    std::printf(
        "whole run (in-process):  ours %.3f s (median), zip -q -6 | openssl enc -bf-cbc | cp %.3f s, ratio %.2f\n",
        a,
        b,
        a / b);
    return 0;
}
