// Pruning a long VERSIONS section: a set with many folder version lines (20,000 by default) keeps
// ten. The lines name time-stamp folders below a destination in a temporary folder; with "folders"
// as the second argument those folders exist and are deleted as well. Prints the time the pruning
// took; time the whole process from outside for figures of record.
// Run by hand: ./bench/bench_prune [lines] [folders]
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "core/SetStore.h"
#include "engine/VersionPruning.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int lines = args.size() > 1 ? args.at(1).toInt() : 20000;
    const bool folders = args.size() > 2 && args.at(2) == QLatin1String("folders");
    QTemporaryDir dir;
    qputenv("KORVANE_HOME", dir.path().toUtf8());
    const QString destination = dir.filePath(QStringLiteral("dest"));

    core::BackupSetRecord set;
    set.ItemName = QStringLiteral("Bench");
    set.UseTimeStamp = -1;
    set.DeleteBackups = 1;
    set.DestCount = 1;
    set.RotationType = 1;
    set.CurrentDestination = 1;
    set.Dest[1].Type = 1;
    set.Dest[1].LocalFolder = destination;

    // Newest first, as runs add them.
    QString text = QStringLiteral("<STATS>\r\nStatus=Success\r\n</STATS>\r\n<VERSIONS>\r\n");
    for (int i = lines; i >= 1; --i) {
        const QString folder = destination + QStringLiteral("/%1 Bench").arg(i, 6, 10, QLatin1Char('0'));
        if (folders) {
            QDir().mkpath(folder);
        }
        text += QStringLiteral("LAN|") + folder + QLatin1Char('|') + folder
                + QStringLiteral("/Bench.zip|14/12/2026 09:05:00|1|1|0|\r\n");
    }
    text += QStringLiteral("</VERSIONS>\r\n");
    set.LastFolder = QStringLiteral("%1 Bench").arg(lines, 6, 10, QLatin1Char('0'));

    QStringList versions = modGeneral::CutSection(text, QStringLiteral("VERSIONS")).split(QStringLiteral("\r\n"));
    qint16 keep = 10;
    qint16 present = static_cast<qint16>(versions.size() - 2);
    QElapsedTimer timer;
    timer.start();
    engine::VersionPruning::instance().SyncVersions(set, versions, keep, present, text);
    const qint64 ms = timer.elapsed();
    std::printf("%d lines pruned to %d in %lld ms\n", lines, int(present), static_cast<long long>(ms));
    return present == keep ? 0 : 1;
}
