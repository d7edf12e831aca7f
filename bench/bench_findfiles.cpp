// Times the file search on a large tree next to `find <root> -type f` on the same tree.
//
// Builds 100,000 small files in 1,000 folders (10 folders of 100 subfolders, 100 files each) in a
// temporary folder, warms the cache with one pass, then runs each search several times and prints
// the median times and the ratio to find. Target: within 1.5x of find.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/clsdirsearch.h"

namespace
{

constexpr int kTopFolders = 10;
constexpr int kSubFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kRuns = 7;

const char *const kExtensions[] = {".txt", ".doc", ".dat", ".TXT", ""};

bool buildTree(const QString &root)
{
    const QByteArray content("small file\n");
    for (int top = 0; top < kTopFolders; ++top) {
        for (int sub = 0; sub < kSubFolders; ++sub) {
            const QString folder = QStringLiteral("%1/top%2/sub%3").arg(root).arg(top).arg(sub);
            if (!QDir().mkpath(folder)) {
                return false;
            }
            for (int f = 0; f < kFilesPerFolder; ++f) {
                const QString name = QStringLiteral("%1/file%2%3")
                                         .arg(folder)
                                         .arg(f)
                                         .arg(QLatin1String(kExtensions[f % std::size(kExtensions)]));
                QFile file(name);
                if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
                    return false;
                }
            }
        }
    }
    return true;
}

struct Timing
{
    double medianMs = 0;
    qsizetype found = 0;
};

Timing measure(const std::function<qsizetype()> &run)
{
    std::vector<double> times;
    qsizetype found = 0;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        found = run();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], found};
}

qsizetype runFind(const QString &findProgram, const QString &root)
{
    QProcess find;
    find.start(findProgram, {root, QStringLiteral("-type"), QStringLiteral("f")});
    QByteArray output;
    while (find.waitForReadyRead(-1)) {
        output += find.readAllStandardOutput();
    }
    find.waitForFinished(-1);
    output += find.readAllStandardOutput();
    return output.count('\n');
}

qsizetype runSearch(const QString &root, const QString &masks)
{
    clsdirsearch search;
    search.findfiles(root, masks);
    return search.filesfound().size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString findProgram = QStandardPaths::findExecutable(QStringLiteral("find"));
    if (findProgram.isEmpty()) {
        std::fprintf(stderr, "find is not installed\n");
        return 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString root = dir.path();
    std::printf("building %d files in %d folders under %s ...\n",
                kTopFolders * kSubFolders * kFilesPerFolder,
                kTopFolders * kSubFolders,
                qPrintable(root));
    if (!buildTree(root)) {
        std::fprintf(stderr, "could not build the tree\n");
        return 1;
    }
    runFind(findProgram, root); // warm the cache
    runSearch(root, QStringLiteral("*.*"));

    const Timing find = measure([&] {
        return runFind(findProgram, root);
    });
    const Timing all = measure([&] {
        return runSearch(root, QStringLiteral("*.*"));
    });
    const Timing two = measure([&] {
        return runSearch(root, QStringLiteral("*.txt|*.doc"));
    });

    std::printf("median of %d runs\n", kRuns);
    std::printf("find -type f        %8.1f ms  %lld files\n", find.medianMs, static_cast<long long>(find.found));
    std::printf("findfiles \"*.*\"     %8.1f ms  %lld files  ratio %.2f\n",
                all.medianMs,
                static_cast<long long>(all.found),
                all.medianMs / find.medianMs);
    std::printf("findfiles two masks %8.1f ms  %lld files  ratio %.2f\n",
                two.medianMs,
                static_cast<long long>(two.found),
                two.medianMs / find.medianMs);
    return 0;
}
