// Encrypts and decrypts one large file with our ".bf" cipher and with OpenSSL's BF-CBC (zero IV,
// same key), then prints the throughputs side by side. Both sides stream the same 1 MiB chunks
// from file to file and write through QSaveFile (temporary file, flush to disk, rename), as our
// file procedures must. Also measures the bare cipher in memory, and how much the resident memory
// grows during a file run, which must stay flat in the file size.
//
// Usage: bench_blowfish [--size-mib=N] [google benchmark options]. The rows run three times each
// in random interleaved order unless repetitions or interleaving are given. The files live in a
// temporary folder under TMPDIR.
//
// Whole processes, to be timed from outside side by side with OpenSSL's command-line tool:
//   bench_blowfish prepare DIR [MiB]    writes DIR/source.zip (random bytes, 200 MiB unless given),
//                                       its image DIR/image.bf, and DIR/openssl-decrypt.sh, which
//                                       decrypts that same image with openssl enc (BF-CBC, zero IV,
//                                       no padding, the password's bytes as the key)
//   bench_blowfish decrypt DIR [synced] decrypts DIR/image.bf into DIR/restored.zip as a restore
//                                       decrypts its archive (not synced; "synced" as the decrypt
//                                       tool does, on the disk before it takes its name)
// for example with /usr/bin/time, all cores and then pinned to one (taskset -c 0):
//   /usr/bin/time -v ./bench/bench_blowfish decrypt DIR   and   /usr/bin/time -v sh DIR/openssl-decrypt.sh

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>

#include "archive/BlowfishImage.h"
#include "archive/modHEX.h"
#include "archive/tests/OpenSslBlowfish.h"
#include "bench/BenchSupport.h"

namespace
{

const QString kPassword = QStringLiteral("benchmark password");
qint64 g_fileBytes = 256LL * 1024 * 1024;
QString g_folder;

QString path(const char *name)
{
    return g_folder + QLatin1Char('/') + QLatin1String(name);
}

// Linux keeps a high-water mark of the resident set that can be reset, so each run's own peak
// is measured rather than the process's.
void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

// A field of /proc/self/status in MiB ("VmHWM" the peak since the last reset, "VmRSS" now).
double statusMiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(QByteArray(field + ':'))) {
                return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
            }
        }
    }
    return 0;
}

// Throughput of every run, per row, for the summary.
std::map<std::string, std::vector<double>> g_runs;
double g_fileGrowthMiB = 0;

// The median run, which a busy machine disturbs least.
double medianMiBPerSecond(const std::string &row)
{
    std::vector<double> runs = g_runs[row];
    if (runs.empty()) {
        return 0;
    }
    std::sort(runs.begin(), runs.end());
    const std::size_t middle = runs.size() / 2;
    return runs.size() % 2 != 0 ? runs[middle] : (runs[middle - 1] + runs[middle]) / 2;
}

bool makeSource()
{
    QSaveFile f(path("source.zip"));
    if (!f.open(QIODevice::WriteOnly)) {
        return false;
    }
    QByteArray chunk(archive::kImageChunkBytes, Qt::Uninitialized);
    for (qint64 done = 0; done < g_fileBytes; done += chunk.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        if (f.write(chunk) != chunk.size()) {
            return false;
        }
    }
    return f.commit();
}

// OpenSSL's side: the same 1 MiB chunks from file to file.
bool opensslStream(const QString &from, const QString &to, bool encrypt)
{
    opensslbf::Cipher cipher("BF-CBC", kPassword.toUtf8(), encrypt);
    QFile in(from);
    QSaveFile out(to);
    if (!cipher.ok() || !in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        return false;
    }
    QByteArray input(archive::kImageChunkBytes, Qt::Uninitialized);
    QByteArray output(archive::kImageChunkBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(input.data(), input.size());
        if (got <= 0) {
            return got == 0 && out.commit();
        }
        if (!cipher.update(input.constData(), static_cast<int>(got), output.data())
            || out.write(output.constData(), got) != got) {
            return false;
        }
    }
}

template <typename Work>
void timedRuns(benchmark::State &state, const std::string &row, qint64 bytes, Work work, bool fileRow = true)
{
    double growth = 0;
    for (auto _ : state) {
        resetPeakRss();
        const double before = statusMiB("VmRSS");
        QElapsedTimer timer;
        timer.start();
        if (!work()) {
            state.SkipWithError("run failed");
            return;
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        g_runs[row].push_back(double(bytes) / seconds / (1024.0 * 1024.0));
        growth = std::max(growth, statusMiB("VmHWM") - before);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    // What the run itself added to the resident memory at its peak.
    state.counters["RSS_growth_MiB"] = growth;
    if (fileRow) {
        g_fileGrowthMiB = std::max(g_fileGrowthMiB, growth);
    }
}

void BM_EncryptFile_Korvane(benchmark::State &state)
{
    timedRuns(state, "encrypt file: korvane", g_fileBytes, [] {
        return bool(modHEX::BlowfishEncryptFile(path("source.zip"), path("source.zip.bf"), kPassword));
    });
}

void BM_EncryptFile_OpenSSL(benchmark::State &state)
{
    timedRuns(state, "encrypt file: openssl", g_fileBytes, [] {
        return opensslStream(path("source.zip"), path("openssl.bf"), true);
    });
}

void BM_DecryptFile_Korvane(benchmark::State &state)
{
    timedRuns(state, "decrypt file: korvane", g_fileBytes, [] {
        return bool(modHEX::BlowfishDecryptFile(path("image.bf"), path("restored.zip"), kPassword));
    });
}

void BM_DecryptFile_OpenSSL(benchmark::State &state)
{
    // Our image is plain BF-CBC with a zero IV, so OpenSSL reads it directly.
    timedRuns(state, "decrypt file: openssl", g_fileBytes, [] {
        return opensslStream(path("image.bf"), path("openssl.out"), false);
    });
}

// The bare cipher over a 16 MiB buffer, without files.
constexpr qint64 kMemoryBytes = 16LL * 1024 * 1024;

void BM_CbcMemory_Korvane(benchmark::State &state)
{
    const bool encrypt = state.range(0) != 0;
    modHEX::BlowfishState keyed;
    modHEX::BlowfishSetKey(keyed, kPassword);
    QByteArray buffer(kMemoryBytes, 'm');
    timedRuns(
        state,
        encrypt ? "encrypt memory: korvane" : "decrypt memory: korvane",
        kMemoryBytes,
        [&] {
            quint32 cl = 0;
            quint32 cr = 0;
            auto *data = reinterpret_cast<uchar *>(buffer.data());
            if (encrypt) {
                archive::cbcEncrypt(keyed, data, buffer.size(), cl, cr);
            } else {
                archive::cbcDecrypt(keyed, data, buffer.size(), cl, cr);
            }
            benchmark::DoNotOptimize(buffer.data());
            return true;
        },
        false);
}

void BM_CbcMemory_OpenSSL(benchmark::State &state)
{
    const bool encrypt = state.range(0) != 0;
    QByteArray buffer(kMemoryBytes, 'm');
    QByteArray output(kMemoryBytes, Qt::Uninitialized);
    timedRuns(
        state,
        encrypt ? "encrypt memory: openssl" : "decrypt memory: openssl",
        kMemoryBytes,
        [&] {
            opensslbf::Cipher cipher("BF-CBC", kPassword.toUtf8(), encrypt);
            const bool ok = cipher.update(buffer.constData(), static_cast<int>(buffer.size()), output.data());
            benchmark::DoNotOptimize(output.data());
            return ok;
        },
        false);
}

void printSummary()
{
    std::printf("\nmedian runs\n%-10s %-8s %14s %14s %8s\n",
                "direction",
                "medium",
                "korvane MiB/s",
                "openssl MiB/s",
                "ratio");
    for (const char *direction : {"encrypt", "decrypt"}) {
        for (const char *medium : {"file", "memory"}) {
            const std::string prefix = std::string(direction) + ' ' + medium + ": ";
            const double ours = medianMiBPerSecond(prefix + "korvane");
            const double theirs = medianMiBPerSecond(prefix + "openssl");
            std::printf("%-10s %-8s %14.1f %14.1f %8.2f\n",
                        direction,
                        medium,
                        ours,
                        theirs,
                        theirs > 0 ? ours / theirs : 0.0);
        }
    }
    std::printf("largest growth of resident memory during a file run: %.1f MiB for a %lld MiB file\n",
                g_fileGrowthMiB,
                g_fileBytes / (1024 * 1024));
}

// The whole-process modes' key: sixteen bytes, the key length `openssl enc -bf-cbc -K` takes
// as it is (a shorter one it pads with zeros, which is another Blowfish key).
const QString kProcessPassword = QStringLiteral("bench password16");

int prepareFolder(const QString &dir, qint64 mib)
{
    g_folder = dir;
    g_fileBytes = mib * 1024 * 1024;
    if (!QDir().mkpath(dir) || !makeSource()
        || !modHEX::BlowfishEncryptFile(path("source.zip"), path("image.bf"), kProcessPassword)) {
        std::fprintf(stderr, "could not write the source file or its image in %s\n", qPrintable(dir));
        return 1;
    }
    QByteArray openssl = "openssl enc -d -bf-cbc";
    for (const QString &argument : benchsupport::opensslLegacy()) {
        openssl += ' ' + argument.toLocal8Bit();
    }
    const QByteArray script = "#!/bin/sh\n"
                              "# The image bench_blowfish decrypts, decrypted by OpenSSL into openssl.out.\n"
                              "exec "
                              + openssl + " -K " + kProcessPassword.toUtf8().toHex()
                              + " -iv 0000000000000000 -nopad -in " + benchsupport::shellQuoted(path("image.bf"))
                              + " -out " + benchsupport::shellQuoted(path("openssl.out")) + '\n';
    if (!benchsupport::writeFile(path("openssl-decrypt.sh"), script, true)) {
        return 1;
    }
    std::printf("prepared a %lld MiB image in %s\n", static_cast<long long>(mib), qPrintable(dir));
    return 0;
}

int decryptFolder(const QString &dir, bool synced)
{
    g_folder = dir;
    const core::Status done =
        modHEX::BlowfishDecryptFile(path("image.bf"),
                                    path("restored.zip"),
                                    kProcessPassword,
                                    synced ? modHEX::DecryptedFile::Durable : modHEX::DecryptedFile::Scratch);
    if (!done) {
        std::fprintf(stderr, "decryption failed: %s\n", qPrintable(done.error()));
        return 1;
    }
    return 0;
}

} // namespace

BENCHMARK(BM_EncryptFile_Korvane)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_EncryptFile_OpenSSL)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_DecryptFile_Korvane)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_DecryptFile_OpenSSL)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_CbcMemory_Korvane)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_CbcMemory_OpenSSL)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList words = app.arguments();
    if (words.size() >= 3 && words.at(1) == QLatin1String("prepare")) {
        return prepareFolder(words.at(2), words.size() >= 4 ? words.at(3).toLongLong() : 200);
    }
    if (words.size() >= 3 && words.at(1) == QLatin1String("decrypt")) {
        return decryptFolder(words.at(2), words.value(3) == QLatin1String("synced"));
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size-mib=", 11) == 0) {
            g_fileBytes = std::atoll(argv[i] + 11) * 1024 * 1024;
        }
    }
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    g_folder = folder.path();
    if (!makeSource()) {
        std::fprintf(stderr, "could not write the source file\n");
        return 1;
    }
    // The decrypt rows read this image, since the rows run in any order.
    if (!modHEX::BlowfishEncryptFile(path("source.zip"), path("image.bf"), kPassword)) {
        std::fprintf(stderr, "could not write the image\n");
        return 1;
    }
    // Interleaving the repetitions in random order keeps both sides under the same load, cache and
    // disk conditions on a busy machine.
    std::vector<char *> arguments(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=3";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    const bool ownOptions = std::any_of(argv + 1, argv + argc, [](const char *argument) {
        return std::strncmp(argument, "--benchmark_repetitions", 23) == 0
               || std::strncmp(argument, "--benchmark_enable_random_interleaving", 38) == 0;
    });
    if (!ownOptions) {
        arguments.insert(arguments.end(), {repetitions, interleaving, aggregates});
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
