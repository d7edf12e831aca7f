// Prepares the program folders that bench/idle_cpu.sh and bench/scheduled_run.sh hand to the real
// korvane program.
//
//   bench_schedule idle HOME [sets]   the product's settings (no language window, no help, no
//                                     splash, logging on) and `sets` sets (default 1,000), each
//                                     scheduled daily about twelve hours from now, so none falls
//                                     due while the program is measured
//   bench_schedule due DIR [sets]     DIR prepared by `bench_run prepare`: the settings, the set
//                                     "Bench" written afresh (as `bench_run once` writes it) and
//                                     due at the start of the next minute that is at least LEAD
//                                     seconds away (default 8), and `sets` idle sets beside it
//                                     (default 0); prints the due minute as seconds since the epoch
//
// Run with XDG_CONFIG_HOME as the program will be started with; the program folder (KORVANE_HOME)
// is HOME, or DIR/home, where `bench_run once` keeps its set.
#include <cstdio>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include "app/tests/SetFixture.h"
#include "bench/BenchSets.h"
#include "core/Settings.h"
#include "core/modTrevisol.h"

namespace
{

const QString kPassword = QStringLiteral("bench password");

void storeSettings()
{
    // The stores keep the program's values under its product and company names.
    modTrevisol::LoadBranding();
    using core::Settings;
    Settings::set(Settings::Key::Language, QStringLiteral("English"));
    Settings::set(Settings::Key::showHelp, QStringLiteral("0"));
    Settings::set(Settings::Key::chkSplash, QStringLiteral("1"));
    Settings::set(Settings::Key::chkLog, QStringLiteral("1"));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString idleSetPath(const QString &data, int i)
{
    return data + QStringLiteral("Idle%1.sbd").arg(i, 4, 10, QLatin1Char('0'));
}

// Sets scheduled every day about twelve hours away: each has a next-run time the due check must
// weigh, and none of them falls due while the program is measured. Idle sets beyond the count,
// left by an earlier call, go.
bool writeIdleSets(const QString &home, int count)
{
    const QDateTime later = QDateTime::currentDateTime().addSecs(12 * 3600);
    const QString data = home + QStringLiteral("/data/");
    QDir().mkpath(data);
    for (int i = count + 1; QFile::exists(idleSetPath(data, i)); ++i) {
        QFile::remove(idleSetPath(data, i));
    }
    for (int i = 1; i <= count; ++i) {
        const QString path = idleSetPath(data, i);
        if (QFileInfo::exists(path)) {
            continue;
        }
        fixture::SetFile set;
        set.scheduler = QStringLiteral("-1");
        set.repeat = QStringLiteral("True");
        set.startDate = QStringLiteral("01/01/2020");
        set.startTime = later.toString(QStringLiteral("HH:mm:00"));
        set.files = {home + QStringLiteral("/src")};
        set.destinations = {fixture::folderBlock(home + QStringLiteral("/out"))};
        if (!writeFile(path, set.text().toUtf8())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
    }
    return true;
}

int idle(const QString &home, int count)
{
    storeSettings();
    QDir().mkpath(home + QStringLiteral("/src"));
    if (!writeIdleSets(home, count)) {
        return 1;
    }
    std::printf("%d idle sets in %s\n", count, qPrintable(home));
    return 0;
}

int due(const QString &dir, int count)
{
    const QString home = dir + QStringLiteral("/home");
    if (!QFileInfo::exists(dir + QStringLiteral("/pipeline.sh"))) {
        std::fprintf(stderr, "run bench_run prepare %s first\n", qPrintable(dir));
        return 1;
    }
    storeSettings();
    if (!writeIdleSets(home, count)) {
        return 1;
    }
    const QString destination = dir + QStringLiteral("/dest-ours");
    QDir(destination).removeRecursively();
    benchsupport::oneArchiveSet(dir + QStringLiteral("/corpus"), destination, kPassword);

    const int lead = qEnvironmentVariableIsSet("LEAD") ? qEnvironmentVariableIntValue("LEAD") : 8;
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()));
    minute = minute.addSecs(60);
    if (now.secsTo(minute) < lead) {
        minute = minute.addSecs(60);
    }
    // The set as bench_run writes it, with its schedule switched on for that one minute.
    const QString path = home + QStringLiteral("/data/Bench.sbd");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    text.replace(QStringLiteral("\r\nScheduler=0\r\n"), QStringLiteral("\r\nScheduler=-1\r\n"));
    text.replace(QStringLiteral("\r\nStartDate=\r\n"),
                 QStringLiteral("\r\nStartDate=") + minute.toString(QStringLiteral("dd/MM/yyyy"))
                     + QStringLiteral("\r\n"));
    text.replace(QStringLiteral("\r\nStartTime=\r\n"),
                 QStringLiteral("\r\nStartTime=") + minute.toString(QStringLiteral("HH:mm:00"))
                     + QStringLiteral("\r\n"));
    if (!writeFile(path, text.toUtf8())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(minute.toSecsSinceEpoch()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString dir = argc > 2 ? QDir(QString::fromLocal8Bit(argv[2])).absolutePath() : QString();
    const QString home = mode == QLatin1String("due") ? dir + QStringLiteral("/home") : dir;
    qputenv("KORVANE_HOME", home.toUtf8());
    QDir().mkpath(home + QStringLiteral("/data"));
    QCoreApplication app(argc, argv);
    if (mode == QLatin1String("idle")) {
        return idle(dir, argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 1000);
    }
    if (mode == QLatin1String("due")) {
        return due(dir, argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 0);
    }
    std::fprintf(stderr, "usage: bench_schedule idle HOME [sets] | due DIR [sets]\n");
    return 2;
}
