// A whole restore of an encrypted one-archive version from a folder to a new location, timed as a
// process against the shell pipeline that does the same: openssl enc -d -bf-cbc of the archive,
// unzip -q, cp -r to the new location.
//
//   bench_restore prepare DIR [files] [MiB]   backs up a generated corpus with the engine into
//                                             DIR, and writes DIR/pipeline.sh for the tools
//   bench_restore run DIR                     restores that version to DIR/restored-ours
//   bench_restore clean DIR                   deletes the earlier runs' output (DIR/trash)
//
// Time the two side by side with a process timer, for example
//   /usr/bin/time -v ./bench/bench_restore run DIR   and   /usr/bin/time -v sh DIR/pipeline.sh
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include "archive/modHEX.h"
#include "bench/BenchSets.h"
#include "bench/BenchSupport.h"
#include "core/LineSafeText.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "engine/BackupRun.h"
#include "engine/Delivery.h"
#include "restore/RestoreJob.h"
#include "restore/RestoreRun.h"

namespace
{

const QString kPassword = QStringLiteral("bench password");

// The restore's window: nothing shown, every replace answered Yes to All.
struct QuietWindow final : restore::RestoreWindow
{
    QString status;
    QString statusText() const override { return status; }
    void setStatusText(const QString &text) override
    {
        // With BENCH_PHASES set, each phase's start is printed with the time since the start.
        if (phases && !text.startsWith(QLatin1String("[Restoring Files]"))) {
            std::fprintf(stderr,
                         "%8.3f %s\n",
                         static_cast<double>(clock.nsecsElapsed()) / 1e9,
                         qPrintable(text.left(40)));
        }
        status = text;
    }
    bool phases = qEnvironmentVariableIsSet("BENCH_PHASES");
    QElapsedTimer clock;
    bool cancelRequested() const override { return false; }
    qint16 askReplace() override { return restore::answer::kYesToAll; }
    void ended(restore::RestoreEnd) override {}
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

int prepare(const QString &dir, int files, qint64 mib)
{
    const QString corpus = dir + QStringLiteral("/corpus");
    const QString backup = dir + QStringLiteral("/backup");
    const QStringList paths = benchsupport::makeCorpus(corpus, files, mib * 1024 * 1024);

    const engine::RunSet runSet = benchsupport::oneArchiveSet(corpus, backup, kPassword);
    const core::BackupSetRecord &set = runSet.project;
    const QString &setFile = runSet.setFile;
    {
        engine::BackupDelivery delivery;
        engine::BackupRun run(runSet, nullptr, nullptr, &delivery);
        run.RunBackup();
    }
    const QString version = modGeneral::CutSection(QString::fromUtf8(readAll(setFile)), QStringLiteral("VERSIONS"))
                                .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)
                                .value(0);
    const auto job = restore::jobFromVersionLine(version, set, setFile);
    if (!job.ok()) {
        std::fprintf(stderr, "the backup recorded no version\n");
        return 1;
    }
    QByteArray choice;
    for (const QString &path : paths) {
        choice += core::escapeLineBreakers(path).toUtf8() + "\r\n";
    }
    writeAll(restore::choiceFilePath(setFile), choice);
    writeAll(dir + QStringLiteral("/version.txt"), version.toUtf8());

    // The tools' copy of the same version: the same zip, encrypted by openssl with the password.
    const QString archive = job->backupFolder + QLatin1Char('/') + job->archiveName;
    const QString toolZip = dir + QStringLiteral("/tool.zip");
    if (!modHEX::BlowfishDecryptFile(archive + QStringLiteral(".bf"), toolZip, kPassword)) {
        std::fprintf(stderr, "the version's archive cannot be decrypted\n");
        return 1;
    }
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    const QStringList legacy = {QStringLiteral("-provider"),
                                QStringLiteral("legacy"),
                                QStringLiteral("-provider"),
                                QStringLiteral("default")};
    QStringList enc = QStringList{QStringLiteral("enc"), QStringLiteral("-bf-cbc")} + legacy;
    enc << QStringLiteral("-pass") << QStringLiteral("pass:") + kPassword << QStringLiteral("-in") << toolZip
        << QStringLiteral("-out") << toolZip + QStringLiteral(".bf");
    benchsupport::runTool(openssl, enc);
    QFile::remove(toolZip);

    const QByteArray script = "#!/bin/sh\n"
                              "# The same restore with the tools: decrypt, unzip, copy to the new location.\n"
                              "set -e\n"
                              "cd '"
                              + dir.toUtf8()
                              + "'\n"
                                "mkdir -p trash\n"
                                "[ ! -e restored-tools ] || mv restored-tools trash/tools-$$\n"
                                "rm -rf work\n"
                                "mkdir -p restored-tools work/x\n"
                                "openssl enc -d -bf-cbc -provider legacy -provider default -pass 'pass:"
                              + kPassword.toUtf8()
                              + "' -in tool.zip.bf -out work/tool.zip\n"
                                "unzip -q work/tool.zip -d work/x\n"
                                "cp -rp work/x/. restored-tools/\n"
                                "rm -rf work\n";
    writeAll(dir + QStringLiteral("/pipeline.sh"), script);
    std::printf("prepared %d files, %lld MiB in %s\n", files, static_cast<long long>(mib), qPrintable(dir));
    return 0;
}

int run(const QString &dir)
{
    const QString setFile = *modGeneral::SetFilePath(QStringLiteral("Bench"));
    core::BackupSetRecord set;
    set.ItemName = QStringLiteral("Bench");
    auto job =
        restore::jobFromVersionLine(QString::fromUtf8(readAll(dir + QStringLiteral("/version.txt"))), set, setFile);
    if (!job.ok()) {
        std::fprintf(stderr, "run prepare first\n");
        return 1;
    }
    restore::RestoreJob restoreJob = *job;
    restoreJob.choiceFile = restore::choiceFilePath(setFile);
    restoreJob.newRoot = dir + QStringLiteral("/restored-ours");
    QuietWindow window;
    window.clock.start();
    // A restore to a new location goes to an empty folder: the last run's output is moved aside
    // (as the pipeline does with its own), and `bench_restore clean DIR` deletes it.
    QDir().mkpath(dir + QStringLiteral("/trash"));
    QDir().rename(restoreJob.newRoot, dir + QStringLiteral("/trash/ours-%1").arg(QCoreApplication::applicationPid()));
    restore::RestoreRun restoreRun(restoreJob, &window);
    restoreRun.RestoreBackup();
    if (!restoreRun.notRestored().isEmpty()) {
        std::fprintf(stderr,
                     "%lld entries not restored, first: %s\n",
                     static_cast<long long>(restoreRun.notRestored().size()),
                     qPrintable(restoreRun.notRestored().first()));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_restore prepare DIR [files] [MiB] | run DIR | clean DIR\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString dir = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    qputenv("KORVANE_HOME", (dir + QStringLiteral("/home")).toUtf8());
    QDir().mkpath(dir + QStringLiteral("/home/data"));
    QCoreApplication app(argc, argv);
    if (mode == QLatin1String("prepare")) {
        const int files = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 2000;
        const qint64 mib = argc > 4 ? QString::fromLocal8Bit(argv[4]).toLongLong() : 200;
        return prepare(dir, files, mib);
    }
    if (mode == QLatin1String("run")) {
        return run(dir);
    }
    if (mode == QLatin1String("clean")) {
        return QDir(dir + QStringLiteral("/trash")).removeRecursively() ? 0 : 1;
    }
    std::fprintf(stderr, "unknown mode\n");
    return 2;
}
