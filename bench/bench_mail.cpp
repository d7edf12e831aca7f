// Sends a 100 MiB attachment to a local SMTP server (python3-aiosmtpd) with our mail client and,
// side by side, the same file through `base64` plus `curl --upload-file` of the message built from
// it. Each side runs as a whole process under /usr/bin/time; prints the median times, the ratio
// and our peak memory.
//
//   bench_mail [MIB]               the side-by-side run (3 rounds; 100 MiB unless given)
//   bench_mail serve               only the server: prints "PORT n", runs until stdin closes
//   bench_mail send PORT FILE      one send of FILE by our client to 127.0.0.1:PORT
#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "core/Settings.h"
#include "core/SharedState.h"
#include "core/modTrevisol.h"
#include "mail/modMail.h"

namespace
{

// The server keeps nothing: both sides pay the same for the server's reading.
const char kServer[] = R"PY(
import asyncio, os, sys
from aiosmtpd.smtp import SMTP
class Handler:
    async def handle_DATA(self, server, session, envelope):
        return "250 OK %d bytes" % len(envelope.original_content)
loop = asyncio.new_event_loop()
asyncio.set_event_loop(loop)
server = loop.run_until_complete(loop.create_server(
    lambda: SMTP(Handler(), data_size_limit=None, loop=loop), "127.0.0.1", 0))
print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
loop.add_reader(0, lambda: os.read(0, 1024) or loop.stop())
loop.run_forever()
)PY";

bool startServer(QProcess &server, quint16 &port)
{
    server.setProgram(QStringLiteral("/usr/bin/python3"));
    server.setArguments({QStringLiteral("-c"), QString::fromUtf8(kServer)});
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    if (!server.waitForStarted(10000)) {
        return false;
    }
    while (!server.canReadLine() && server.waitForReadyRead(30000)) {
    }
    const QByteArray line = server.readLine().trimmed();
    port = static_cast<quint16>(line.mid(5).toUInt());
    return line.startsWith("PORT ") && port != 0;
}

int send(const QString &port, const QString &file)
{
    QTemporaryDir home;
    qputenv("KORVANE_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    modTrevisol::LoadBranding();
    using core::Settings;
    Settings::set(Settings::Key::txtEmailFrom, QStringLiteral("bench@korvane.test"));
    Settings::set(Settings::Key::txtServer, QStringLiteral("127.0.0.1"));
    Settings::set(Settings::Key::txtPort, port);
    Settings::set(Settings::Key::Encoding, QStringLiteral("MIME"));
    modMail::MailRequest request;
    request.MailAttachments = {file};
    request.MailTo = QStringLiteral("archive@korvane.test");
    modMail::SendBackupMail(request);
    modMail::WaitForMail();
    if (!core::shared().MailSucceeded) {
        std::fprintf(stderr, "send failed: %s\n", qPrintable(core::shared().FailureReason));
        return 1;
    }
    return 0;
}

struct Timing
{
    double seconds = 0;
    double peakKiB = 0;
    int exitCode = -1;
};

Timing timed(const QStringList &command)
{
    QProcess p;
    p.setProgram(QStringLiteral("/usr/bin/time"));
    p.setArguments(QStringList{QStringLiteral("-f"), QStringLiteral("TIMED %e %M")} + command);
    p.start();
    p.waitForFinished(-1);
    Timing t;
    t.exitCode = p.exitCode();
    const QList<QByteArray> lines = p.readAllStandardError().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("TIMED ")) {
            const QList<QByteArray> parts = line.split(' ');
            t.seconds = parts.value(1).toDouble();
            t.peakKiB = parts.value(2).toDouble();
        }
    }
    return t;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

int sideBySide(const QString &self, int mebibytes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("archive.zip"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            return 1;
        }
        QRandomGenerator rng(7);
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < mebibytes; ++i) {
            rng.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            out.write(block);
        }
    }
    const QString head = dir.filePath(QStringLiteral("head.txt"));
    {
        QFile out(head);
        out.open(QIODevice::WriteOnly);
        out.write("From: <bench@korvane.test>\nTo: <archive@korvane.test>\nSubject: bench\nMIME-Version: 1.0\n"
                  "Content-Type: multipart/mixed; boundary=\"QOVANT\"\n\n--QOVANT\n"
                  "Content-Type: application/zip\nContent-Transfer-Encoding: base64\n"
                  "Content-Disposition: attachment; filename=\"archive.zip\"\n\n");
    }
    QProcess server;
    quint16 port = 0;
    if (!startServer(server, port)) {
        std::fprintf(stderr, "the SMTP server did not start\n");
        return 1;
    }
    const QString message = dir.filePath(QStringLiteral("message.eml"));
    const QString tools = QStringLiteral("{ cat '%1'; base64 '%2'; printf -- '--QOVANT--\\n'; } > '%3' && "
                                         "curl -sS --crlf --upload-file '%3' --mail-from bench@korvane.test "
                                         "--mail-rcpt archive@korvane.test smtp://127.0.0.1:%4")
                              .arg(head, file, message)
                              .arg(port);
    QList<double> ours;
    QList<double> theirs;
    QList<double> ourPeak;
    for (int round = 0; round < 3; ++round) {
        const Timing a = timed({self, QStringLiteral("send"), QString::number(port), file});
        const Timing b = timed({QStringLiteral("sh"), QStringLiteral("-c"), tools});
        if (a.exitCode != 0 || b.exitCode != 0) {
            std::fprintf(stderr, "a run failed (ours %d, tools %d)\n", a.exitCode, b.exitCode);
            return 1;
        }
        ours << a.seconds;
        theirs << b.seconds;
        ourPeak << a.peakKiB;
        std::printf("round %d: korvane %.2f s (%.0f MiB peak), base64+curl %.2f s\n",
                    round + 1,
                    a.seconds,
                    a.peakKiB / 1024,
                    b.seconds);
    }
    server.closeWriteChannel();
    server.waitForFinished(5000);
    const double a = median(ours);
    const double b = median(theirs);
    std::printf("100 MiB attachment to aiosmtpd: korvane %.2f s, base64+curl %.2f s, ratio %.2f, "
                "korvane peak memory %.0f MiB\n",
                a,
                b,
                a / b,
                median(ourPeak) / 1024);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("send")) {
        return send(args.at(2), args.at(3));
    }
    if (args.size() == 2 && args.at(1) == QLatin1String("serve")) {
        QProcess server;
        quint16 port = 0;
        if (!startServer(server, port)) {
            return 1;
        }
        std::printf("PORT %u\n", port);
        std::fflush(stdout);
        while (std::fgetc(stdin) != EOF) {
        }
        server.closeWriteChannel();
        server.waitForFinished(5000);
        return 0;
    }
    const int mebibytes = args.size() == 2 ? args.at(1).toInt() : 100;
    return sideBySide(QCoreApplication::applicationFilePath(), mebibytes > 0 ? mebibytes : 100);
}
