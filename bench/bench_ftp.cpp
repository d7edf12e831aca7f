// FTP throughput: our client against curl, uploading and downloading the same 512 MiB file to and
// from the same local pyftpdlib server, in interleaved runs. Each transfer is a whole process as
// a user would start it; the figures are medians of wall time, throughput and peak resident
// memory, with our throughput as a ratio of curl's.
//
//   bench_ftp [runs] [MiB]                      the comparison (default 5 runs, 512 MiB)
//   bench_ftp up|down HOST PORT USER PASSWORD LOCAL REMOTE
//                                               one passive transfer with our client
#include <algorithm>
#include <cstdio>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "core/SharedState.h"
#include "ftp/FtpSession.h"
#include "ftp/clsFtpClient.h"

extern char **environ;

namespace
{

int transfer(const QStringList &args)
{
    clsFtpClient client;
    ftp::FtpSession ftp(client);
    core::Status s = ftp.connectAndLogin({args[1], args[2].toInt(), args[3], args[4], true});
    if (s.ok()) {
        s = args[0] == QLatin1String("up") ? ftp.upload(args[5], args[6]) : ftp.download(args[6], args[5], true);
    }
    if (!s.ok()) {
        std::fprintf(stderr, "bench_ftp: %s\n", qPrintable(s.error()));
        return 1;
    }
    ftp.quit();
    return 0;
}

struct Run
{
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

/// Runs a program to its end; wall time and peak resident memory of that process alone.
Run measure(const QStringList &command)
{
    std::vector<QByteArray> owned;
    std::vector<char *> argv;
    for (const QString &part : command) {
        owned.push_back(part.toLocal8Bit());
    }
    for (QByteArray &part : owned) {
        argv.push_back(part.data());
    }
    argv.push_back(nullptr);
    timeval start{};
    gettimeofday(&start, nullptr);
    pid_t pid = 0;
    Run run;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return run;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    timeval end{};
    gettimeofday(&end, nullptr);
    run.seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_usec - start.tv_usec) / 1e6;
    run.peakKiB = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

template <typename T>
T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex() : QByteArray();
}

int compare(int runs, qint64 mib)
{
    QTemporaryDir work;
    const QString home = work.filePath(QStringLiteral("served"));
    QDir().mkpath(home);

    // The local server, as the tests start it.
    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KORVANE_FTP_TEST_SERVER_SCRIPT),
                  home,
                  QStringLiteral("bench"),
                  QStringLiteral("bench-pw"),
                  QStringLiteral("none")});
    if (!server.waitForReadyRead(30000)) {
        std::fprintf(stderr, "bench_ftp: the FTP server did not start (python3-pyftpdlib)\n");
        return 1;
    }
    const QList<QByteArray> ready = server.readAllStandardOutput().trimmed().split(' ');
    const QString port = QString::fromLatin1(ready.value(1));

    const QString source = work.filePath(QStringLiteral("source.bin"));
    {
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        QRandomGenerator rng(1);
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (qint64 i = 0; i < mib; ++i) {
            for (char &c : block) {
                c = static_cast<char>(rng.generate());
            }
            file.write(block);
        }
    }
    QFile::copy(source, home + QStringLiteral("/served.bin"));
    const QByteArray sourceHash = fileHash(source);
    const QString self = QCoreApplication::applicationFilePath();
    const QString url = QStringLiteral("ftp://bench:bench-pw@127.0.0.1:%1/").arg(port);
    const QString ourDown = work.filePath(QStringLiteral("ours.bin"));
    const QString curlDown = work.filePath(QStringLiteral("curl.bin"));

    std::vector<Run> results[4];      // our upload, curl upload, our download, curl download
    for (int i = 0; i <= runs; ++i) { // the first round warms up and is not counted
        const Run round[4] = {
            measure({self,
                     QStringLiteral("up"),
                     QStringLiteral("127.0.0.1"),
                     port,
                     QStringLiteral("bench"),
                     QStringLiteral("bench-pw"),
                     source,
                     QStringLiteral("up_ours.bin")}),
            measure({QStringLiteral("curl"),
                     QStringLiteral("-sS"),
                     QStringLiteral("-T"),
                     source,
                     url + QStringLiteral("up_curl.bin")}),
            measure({self,
                     QStringLiteral("down"),
                     QStringLiteral("127.0.0.1"),
                     port,
                     QStringLiteral("bench"),
                     QStringLiteral("bench-pw"),
                     ourDown,
                     QStringLiteral("served.bin")}),
            measure({QStringLiteral("curl"),
                     QStringLiteral("-sS"),
                     QStringLiteral("-o"),
                     curlDown,
                     url + QStringLiteral("served.bin")}),
        };
        for (int k = 0; k < 4; ++k) {
            if (!round[k].ok) {
                std::fprintf(stderr, "bench_ftp: transfer %d of round %d failed\n", k, i);
                return 1;
            }
            if (i > 0) {
                results[k].push_back(round[k]);
            }
        }
    }
    const bool exact = fileHash(home + QStringLiteral("/up_ours.bin")) == sourceHash && fileHash(ourDown) == sourceHash
                       && fileHash(curlDown) == sourceHash
                       && fileHash(home + QStringLiteral("/up_curl.bin")) == sourceHash;

    std::printf("FTP %lld MiB on 127.0.0.1 (pyftpdlib, passive), %d runs each, medians; files byte-exact: %s\n",
                static_cast<long long>(mib),
                runs,
                exact ? "yes" : "NO");
    const char *names[4] = {"upload   korvane", "upload   curl -T", "download korvane", "download curl -o"};
    double throughput[4];
    for (int k = 0; k < 4; ++k) {
        std::vector<double> seconds;
        std::vector<long> peaks;
        for (const Run &run : results[k]) {
            seconds.push_back(run.seconds);
            peaks.push_back(run.peakKiB);
        }
        const double s = median(seconds);
        throughput[k] = double(mib) / s;
        std::printf("  %s  %7.2f s  %8.1f MiB/s  peak RSS %6.1f MiB\n",
                    names[k],
                    s,
                    throughput[k],
                    double(median(peaks)) / 1024.0);
    }
    std::printf("  throughput korvane / curl: upload %.2fx, download %.2fx\n",
                throughput[0] / throughput[1],
                throughput[2] / throughput[3]);
    server.closeWriteChannel();
    server.waitForFinished(5000);
    return exact ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 7 && (args[0] == QLatin1String("up") || args[0] == QLatin1String("down"))) {
        return transfer(args);
    }
    return compare(args.value(0, QStringLiteral("5")).toInt(), args.value(1, QStringLiteral("512")).toLongLong());
}
