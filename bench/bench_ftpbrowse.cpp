// The remote-folder browser's window on a large folder: for each count of entries, opens the
// window (offscreen unless a platform is given) against a scripted FTP server on 127.0.0.1 whose
// listing holds that many entries (one in ten a folder), and prints the time from show() to the
// filled list, the longest time the event loop was held until then and in the second after (while
// the view lays out and draws the rows), and the process's peak resident memory so far (the
// server's copy of the listing included).
//   bench_ftpbrowse [COUNT ...]      default: 20000
// Counts go up in one process, so each peak covers the smaller runs before it too; run one count
// per process for a figure of its own.
#include <cstdio>
#include <functional>

#include <sys/resource.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include "core/SharedState.h"
#include "core/modLanguages.h"
#include "ftp/frmFTPBrowse.h"
#include "ftp/tests/ScriptedFtpFolders.h"

namespace
{

// How long the event loop is watched after the list was filled, while the view lays it out.
constexpr qint64 kSettleMs = 1000;

long peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

QByteArray listingOf(int count)
{
    QByteArray text;
    text.reserve(qsizetype(count) * 56);
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "entry " + QByteArray::number(i).rightJustified(7, '0');
        text += i % 10 == 0 ? ScriptedFtpFolders::folderLine(name) : ScriptedFtpFolders::fileLine(name + ".dat");
    }
    return text;
}

void measure(int count)
{
    ScriptedFtpFolders server;
    const QByteArray listing = listingOf(count);
    server.listing = [&listing](const QString &) {
        return listing;
    };
    core::shared().FtpBrowseRequested = true;
    frmFTPBrowse window({QStringLiteral("127.0.0.1"),
                         QString::number(server.port()),
                         QStringLiteral("u"),
                         QStringLiteral("p"),
                         QStringLiteral("/pub"),
                         true});
    auto *list = window.findChild<QAbstractItemView *>(QStringLiteral("ListView1"));
    auto *status = window.findChild<QLabel *>(QStringLiteral("stBar"));

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestHold = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        longestHold = std::max(longestHold, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    QEventLoop loop;
    qint64 filled = -1;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (filled < 0 && status->text() == QLatin1String("Connected!") && list->model()->rowCount() == count + 1) {
            filled = clock.elapsed();
            loop.quit();
        } else if (clock.elapsed() > 600 * 1000) {
            std::printf("%d entries: not filled within 10 minutes\n", count);
            loop.quit();
        }
    });
    clock.start();
    ticker.start();
    watch.start();
    window.show();
    loop.exec();
    const qint64 holdWhileListing = longestHold;
    longestHold = 0;
    // The view lays out and draws the filled list in the turns after it: those holds count too.
    qint64 drawnAt = -1;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (clock.elapsed() > filled + kSettleMs) {
            loop.quit();
        }
    });
    class PaintSpy final : public QObject
    {
    public:
        explicit PaintSpy(std::function<void()> painted)
            : m_painted(std::move(painted))
        {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                m_painted();
            }
            return false;
        }

    private:
        std::function<void()> m_painted;
    } spy([&] {
        if (drawnAt < 0) {
            drawnAt = clock.elapsed();
        }
    });
    list->viewport()->installEventFilter(&spy);
    list->viewport()->update();
    loop.exec();
    std::printf("%d entries: filled in %lld ms (first rows drawn at %lld ms), event loop held at most %lld ms "
                "until filled and %lld ms in the %lld ms after, peak RSS %ld MiB\n",
                count,
                static_cast<long long>(filled),
                static_cast<long long>(drawnAt),
                static_cast<long long>(holdWhileListing),
                static_cast<long long>(longestHold),
                static_cast<long long>(kSettleMs),
                peakRssMiB());
    std::fflush(stdout);
    window.reject();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    modLanguages::RegisterDefaultMessages();
    core::shared().AppTitle = QStringLiteral("Korvane");
    QList<int> counts;
    for (int i = 1; i < argc; ++i) {
        counts << QByteArray(argv[i]).toInt();
    }
    if (counts.isEmpty()) {
        counts << 20000;
    }
    for (const int count : std::as_const(counts)) {
        measure(count);
    }
    return 0;
}
