// How long the FTP client takes over long replies and long listing lines: the cost must grow
// with their length only. Prints milliseconds of wall time per case (medians of a few runs).
//
//   bench_ftpreplies [runs]
//
// banner: a log-in whose 220 greeting has 8,000 continuation lines of 8 bytes, sent by a local
//         peer one line per write (so most arrive one per read), then USER, PASS and PWD.
// reader: the same 8,000 lines handed to ftp::ReplyReader one line at a time.
// line:   one listing line of "-rw-r--r-- 1 a", N blanks and "b" (refused: not a listing line);
//         160,000 blanks is over the line bound, 65,000 is just under it.
// listing: a listing of 100,000 ordinary UNIX lines.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "core/SharedState.h"
#include "ftp/FtpReplyReader.h"
#include "ftp/FtpSession.h"
#include "ftp/clsFtpClient.h"

namespace
{

constexpr int kBannerLines = 8000;

// Eight bytes a line, so the whole banner stays under the 64 KiB a reply may have.
QByteArray bannerLine(int i)
{
    return "220-" + QByteArray::number(10 + i % 90) + "\r\n";
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double timed(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double banner()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket *peer = nullptr;
    QTimer pace;
    pace.setInterval(0);
    int sent = 0;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [&] {
            while (peer->canReadLine()) {
                const QByteArray line = peer->readLine();
                peer->write(line.startsWith("USER")   ? "331 Password\r\n"
                            : line.startsWith("PASS") ? "230 In\r\n"
                                                      : "257 \"/\" is the folder\r\n");
            }
        });
        pace.start();
    });
    QObject::connect(&pace, &QTimer::timeout, &pace, [&] {
        if (peer == nullptr) {
            return;
        }
        if (sent < kBannerLines) {
            peer->write(bannerLine(sent++));
            peer->flush();
        } else {
            peer->write("220 Ready\r\n");
            pace.stop();
        }
    });
    clsFtpClient client;
    ftp::FtpSession ftp(client);
    core::Status s;
    const double ms = timed([&] {
        s = ftp.connectAndLogin({QStringLiteral("127.0.0.1"), server.serverPort(), QStringLiteral("u"), QString()});
    });
    if (!s.ok()) {
        std::fprintf(stderr, "banner: %s\n", qPrintable(s.error()));
        return -1;
    }
    return ms;
}

double reader()
{
    std::vector<QByteArray> lines;
    for (int i = 0; i < kBannerLines; ++i) {
        lines.push_back(bannerLine(i));
    }
    lines.push_back("220 Ready\r\n");
    return timed([&] {
        ftp::ReplyReader reader;
        ftp::FtpReply reply;
        for (const QByteArray &line : lines) {
            reader.append(line);
            if (reader.next(reply) != ftp::ReplyReader::Next::Incomplete) {
                break;
            }
        }
    });
}

double listingLine(int blanks)
{
    const QString line = QStringLiteral("-rw-r--r-- 1 a") + QString(blanks, QLatin1Char(' ')) + QStringLiteral("b\r\n");
    return timed([&] {
        (void)clsFtpClient::ParseDirectoryListing(line, QDateTime::currentDateTime());
    });
}

double listing()
{
    QString text;
    for (int i = 0; i < 100000; ++i) {
        text += QStringLiteral("-rw-r--r--   1 alice staff %1 Mar 15 10:30 file number %2.zip\r\n").arg(i * 7).arg(i);
    }
    return timed([&] {
        (void)clsFtpClient::ParseDirectoryListing(text, QDateTime::currentDateTime());
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const std::vector<std::pair<const char *, std::function<double()>>> cases = {
        {"banner of 8000 lines, one per write, with log-in", banner},
        {"reader: 8000 lines, one per append", reader},
        {"listing line with 160000 blanks", [] { return listingLine(160000); }},
        {"listing line with 65000 blanks", [] { return listingLine(65000); }},
        {"listing of 100000 lines", listing},
    };
    for (const auto &[name, work] : cases) {
        std::vector<double> values;
        for (int i = 0; i < runs; ++i) {
            values.push_back(work());
        }
        std::printf("%-52s %10.2f ms\n", name, median(values));
    }
    return 0;
}
