// Packs and extracts a generated corpus with our zip writer and reader and, on the same corpus in
// the same run, with the zip and unzip command-line tools. Prints both times and our time divided
// by theirs (at most 1.0 is the aim). Run by hand: ./bench/zip_bench [files] [MiB]
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "archive/cUnzip.h"
#include "archive/clsZipFiles.h"
#include "bench/BenchSupport.h"

using benchsupport::makeCorpus;
using benchsupport::runTool;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    const qint64 mib = argc > 2 ? QString::fromLocal8Bit(argv[2]).toLongLong() : 200;
    const QString zipTool = QStandardPaths::findExecutable(QStringLiteral("zip"));
    const QString unzipTool = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    // Both tools are looked up on PATH before the corpus is made, so a machine without them stops
    // at once.
    if (zipTool.isEmpty() || unzipTool.isEmpty()) {
        std::fprintf(stderr, "zip and unzip must be installed\n");
        return 1;
    }

    // Corpus, archives and extracted trees all live here; the folder deletes itself when main
    // returns, after a failure too.
    QTemporaryDir dir;
    const QStringList paths = makeCorpus(dir.filePath(QStringLiteral("corpus")), files, mib * 1024 * 1024);
    std::printf("corpus: %d files, %lld MiB (half text, half random)\n", files, static_cast<long long>(mib));

    // Best times in seconds: 0 our pack, 1 zip, 2 our extract, 3 unzip. The huge start value lets
    // the first round's time replace it, and keeping the smaller of two rounds damps the effect of
    // a cold file cache.
    double best[4] = {1e9, 1e9, 1e9, 1e9};
    for (int round = 0; round < 2; ++round) {
        const QString ours = dir.filePath(QStringLiteral("ours.zip"));
        const QString theirs = dir.filePath(QStringLiteral("theirs.zip"));
        // zip adds to an archive that already exists, so the second round would otherwise time an
        // update instead of a fresh pack. The extracted trees go too, as unzip asks before it
        // overwrites a file.
        QFile::remove(theirs);
        QDir(dir.filePath(QStringLiteral("x-ours"))).removeRecursively();
        QDir(dir.filePath(QStringLiteral("x-theirs"))).removeRecursively();

        QElapsedTimer timer;
        timer.start();
        // Building the object and adding the paths count towards our time, since the clock is
        // already running.
        clsZipFiles zip;
        zip.setZipFileName(ours);
        for (const QString &p : paths) {
            zip.AddFile(p);
        }
        if (zip.MakeZipFile() != 0) {
            std::fprintf(stderr, "our zip failed: %s\n", qPrintable(zip.GetLastMessage()));
            return 1;
        }
        best[0] = std::min(best[0], static_cast<double>(timer.nsecsElapsed()) / 1e9);

        // With -@ zip reads the names from standard input, one per line, so thousands of paths
        // never meet the command line's length limit.
        best[1] = std::min(best[1],
                           runTool(zipTool,
                                   {QStringLiteral("-q"), QStringLiteral("-6"), theirs, QStringLiteral("-@")},
                                   paths.join(QLatin1Char('\n')).toLocal8Bit() + '\n'));

        // Restarted so that the zip tool's run just above is not counted in our extraction.
        timer.restart();
        cUnzip unzip;
        unzip.setZipFile(ours);
        unzip.setUnzipFolder(dir.filePath(QStringLiteral("x-ours")));
        unzip.setUseFolderNames(true);
        if (!unzip.Unzip()) {
            std::fprintf(stderr, "our unzip failed\n");
            return 1;
        }
        best[2] = std::min(best[2], static_cast<double>(timer.nsecsElapsed()) / 1e9);

        best[3] = std::min(
            best[3],
            runTool(unzipTool,
                    {QStringLiteral("-q"), theirs, QStringLiteral("-d"), dir.filePath(QStringLiteral("x-theirs"))}));
        if (round == 0) {
            std::printf("archive sizes: ours %lld bytes, zip tool %lld bytes\n",
                        static_cast<long long>(QFileInfo(ours).size()),
                        static_cast<long long>(QFileInfo(theirs).size()));
        }
    }
    // A ratio below 1 means ours is faster: 1.2 s against 1.5 s prints 0.80.
    std::printf("pack (in-process):    ours %.3f s, zip -q -6 %.3f s, ratio %.2f\n", best[0], best[1], best[0] / best[1]);
    std::printf("extract (in-process): ours %.3f s, unzip -q  %.3f s, ratio %.2f\n", best[2], best[3], best[2] / best[3]);
    return 0;
}
