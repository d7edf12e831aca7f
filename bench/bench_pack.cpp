// Packing and extraction of a generated corpus, each timed as a whole process against the tools
// that do the same: zip -q -6 of the same file list, unzip -q of the same archive.
//
//   bench_pack prepare DIR [files] [MiB]   makes the corpus in DIR/corpus, its file list
//                                          DIR/list.txt and the tools' side as DIR/zip.sh OUT.zip
//                                          and DIR/unzip.sh ZIP FOLDER
//   bench_pack zip DIR OUT.zip             packs the list into one archive, as a backup run does
//   bench_pack unzip ZIP FOLDER            extracts the archive into FOLDER, folder names kept
//
// Every run replaces its earlier output first, so runs are alike. bench/whole_process.sh times
// them; by hand, for example
//   /usr/bin/time -v ./bench/bench_pack zip DIR ours.zip   and   /usr/bin/time -v DIR/zip.sh zip.zip
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "archive/cUnzip.h"
#include "archive/clsZipFiles.h"
#include "bench/BenchSupport.h"

namespace
{

int prepare(const QString &dir, int files, qint64 mib)
{
    const QStringList paths = benchsupport::makeCorpus(dir + QStringLiteral("/corpus"), files, mib * 1024 * 1024);
    const QString list = dir + QStringLiteral("/list.txt");
    // Both scripts exec the tool, so a process timer measures the tool and not the shell.
    const QByteArray zipScript = "#!/bin/sh\n"
                                 "# zip -q -6 of the corpus into the archive named by the first argument.\n"
                                 "rm -f \"$1\"\n"
                                 "exec zip -q -6 \"$1\" -@ < "
                                 + benchsupport::shellQuoted(list) + '\n';
    const QByteArray unzipScript = "#!/bin/sh\n"
                                   "# unzip -q of the archive $1 into the folder $2, made afresh.\n"
                                   "rm -rf \"$2\"\n"
                                   "exec unzip -q \"$1\" -d \"$2\"\n";
    const bool written = benchsupport::writeList(list, paths)
                         && benchsupport::writeFile(dir + QStringLiteral("/zip.sh"), zipScript, true)
                         && benchsupport::writeFile(dir + QStringLiteral("/unzip.sh"), unzipScript, true);
    if (!written) {
        return 1;
    }
    std::printf("prepared %d files, %lld MiB in %s\n", files, static_cast<long long>(mib), qPrintable(dir));
    return 0;
}

int pack(const QString &dir, const QString &archive)
{
    QFile list(dir + QStringLiteral("/list.txt"));
    if (!list.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "run bench_pack prepare %s first\n", qPrintable(dir));
        return 1;
    }
    QFile::remove(archive);
    clsZipFiles zip;
    zip.setZipFileName(archive);
    while (!list.atEnd()) {
        QByteArray line = list.readLine();
        if (line.endsWith('\n')) {
            line.chop(1);
        }
        if (!line.isEmpty()) {
            zip.AddFile(QString::fromLocal8Bit(line));
        }
    }
    if (zip.MakeZipFile() != 0 || !zip.LeftOut().isEmpty() || !QFile::exists(archive)) {
        std::fprintf(stderr, "packing failed: %s\n", qPrintable(zip.GetLastMessage()));
        return 1;
    }
    return 0;
}

int extract(const QString &archive, const QString &folder)
{
    QDir(folder).removeRecursively();
    cUnzip unzip;
    unzip.setZipFile(archive);
    unzip.setUnzipFolder(folder);
    unzip.setUseFolderNames(true);
    if (!unzip.Unzip()) {
        std::fprintf(stderr, "extracting %s failed\n", qPrintable(archive));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    const auto absolute = [&args](int i) {
        return QDir(args.value(i)).absolutePath();
    };
    if (mode == QLatin1String("prepare") && args.size() >= 2) {
        return prepare(absolute(1),
                       args.size() > 2 ? args.at(2).toInt() : 2000,
                       args.size() > 3 ? args.at(3).toLongLong() : 200);
    }
    if (mode == QLatin1String("zip") && args.size() == 3) {
        return pack(absolute(1), absolute(2));
    }
    if (mode == QLatin1String("unzip") && args.size() == 3) {
        return extract(absolute(1), absolute(2));
    }
    std::fprintf(stderr, "usage: bench_pack prepare DIR [files] [MiB] | zip DIR OUT.zip | unzip ZIP FOLDER\n");
    return 2;
}
