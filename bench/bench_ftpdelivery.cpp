// One backup run of a folder to an FTP server, as a whole process, to be timed side by side with
// `lftp -e "mirror -R ..."` (many small files, per-file delivery) and `curl -T` (one archive).
//
//     bench_ftpdelivery make CORPUS                 2,000 files of 10 KiB, and CORPUS.big of 200 MiB
//     bench_ftpdelivery run SOURCE HOST PORT USER PASSWORD
//         SOURCE (the folder, or the big file) delivered file by file without packing, so the
//         big file takes the same path on the wire as a run's single archive.
//
// The program folder (set files, logs) is a fresh temporary folder of each run.
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "core/SetStore.h"
#include "core/SharedState.h"
#include "engine/BackupRun.h"
#include "engine/Delivery.h"

namespace
{

int make(const QString &corpus)
{
    QDir().mkpath(corpus);
    QByteArray block(10 * 1024, '\0');
    for (int i = 0; i < 2000; ++i) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        QFile file(corpus + QStringLiteral("/f%1/file%2.dat").arg(i / 100).arg(i));
        QDir().mkpath(corpus + QStringLiteral("/f%1").arg(i / 100));
        if (!file.open(QIODevice::WriteOnly) || file.write(block) != block.size()) {
            return 1;
        }
    }
    QFile big(corpus + QStringLiteral(".big"));
    if (!big.open(QIODevice::WriteOnly)) {
        return 1;
    }
    QByteArray chunk(1024 * 1024, '\0');
    for (int i = 0; i < 200; ++i) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        big.write(chunk);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("KORVANE_HOME", home.path().toUtf8());
    // The refused MKD of folders that are there already are not news here.
    qputenv("QT_LOGGING_RULES", "korvane.ftp.debug=false");
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("make")) {
        return make(args.at(2));
    }
    if (args.size() != 7 || args.at(1) != QLatin1String("run")) {
        std::fprintf(stderr, "usage: bench_ftpdelivery make CORPUS | run SOURCE HOST PORT USER PASSWORD\n");
        return 2;
    }
    QDir().mkpath(home.filePath(QStringLiteral("data")));

    core::BackupSetRecord &set = core::shared().NewProject;
    set.ItemName = QStringLiteral("Bench");
    set.ItemType = 1;
    set.Compression = 0;
    set.ZIPName = QStringLiteral("Bench.zip");
    set.DestCount = 1;
    set.RotationType = 1;
    set.CurrentDestination = 1;
    core::DestinationRecord &dest = set.Dest[1];
    dest.Type = 2;
    dest.FTPHost = args.at(3);
    dest.FTPPort = args.at(4);
    dest.FTPUser = args.at(5);
    dest.FTPPass = args.at(6);
    dest.FTPFolder = QStringLiteral("/");
    dest.FTPPassive = -1;
    modGeneral::WriteProject({{true, args.at(2)}}, modGeneral::ExistingSet::Replace);
    const QString setFile = *modGeneral::SetFilePath(set.ItemName);
    QFile file(setFile);
    file.open(QIODevice::ReadOnly);
    const engine::RunSet runSet{set, QString::fromUtf8(file.readAll()), setFile, QString()};

    engine::BackupDelivery delivery;
    engine::BackupRun run(runSet, nullptr, nullptr, &delivery);
    run.RunBackup();
    const bool ok = run.overallSuccess();
    std::printf("%s\n", ok ? "ok" : qPrintable(core::shared().FailureReason));
    return ok ? 0 : 1;
}
