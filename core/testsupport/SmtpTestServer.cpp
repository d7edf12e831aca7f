/*
 * Runs a small SMTP server, kept here as Python source, in a child process and reads back what it
 * received. The two sides share a temporary folder: the script writes a content file and an
 * envelope file for each message and appends login names to a log, and messages() and
 * authAttempts() read that folder afresh on each call. start() must succeed first, since it takes
 * the port from the script's first output line. The child runs until its standard input closes.
 */
#include "core/testsupport/SmtpTestServer.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "core/Wait.h"

namespace testsupport
{
namespace
{

// The server, run by Debian's python3 (where python3-aiosmtpd lives).
const char kScript[] = R"PY(
import asyncio, os, ssl, sys
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

folder, user, password, cert, key = sys.argv[1:6]

class Handler:
    def __init__(self):
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(folder, "message-%05d" % self.count)
        with open(base + ".env", "w", encoding="utf-8") as f:
            f.write(envelope.mail_from + "\n" + "\n".join(envelope.rcpt_tos) + "\n")
        with open(base + ".tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".tmp", base + ".eml")
        return "250 OK kept"

def authenticator(server, session, envelope, mechanism, auth_data):
    login = getattr(auth_data, "login", b"") or b""
    with open(os.path.join(folder, "auth.log"), "a", encoding="utf-8") as f:
        f.write(login.decode("utf-8", "replace") + "\n")
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
          and auth_data.password == password.encode())
    return AuthResult(success=ok, handled=False)

loop = asyncio.new_event_loop()
asyncio.set_event_loop(loop)
handler = Handler()
context = None
if cert:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

def factory():
    return SMTP(handler, authenticator=authenticator, auth_require_tls=False,
                data_size_limit=None, loop=loop)

server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0, ssl=context))
print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)

def stdin_closed():
    if not os.read(0, 1024):
        loop.stop()

loop.add_reader(0, stdin_closed)
loop.run_forever()
)PY";

QString python()
{
    // Only /usr/bin is searched, so another python3 earlier on PATH is not preferred; the bare
    // name is the fallback.
    const QString debian = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    return debian.isEmpty() ? QStringLiteral("python3") : debian;
}

} // namespace

SmtpTestServer::SmtpTestServer()
    : SmtpTestServer(Options{})
{}

SmtpTestServer::SmtpTestServer(const Options &options)
    : m_options(options)
{}

SmtpTestServer::~SmtpTestServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        // The script reads end of file on its input and stops its loop; the kill is for one that
        // has not ended within five seconds.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool SmtpTestServer::start()
{
    m_process.setProgram(python());
    // The order must match the unpacking of sys.argv[1:6] in the script. An empty certificate path
    // makes it serve without TLS.
    m_process.setArguments({QStringLiteral("-c"),
                            QString::fromUtf8(kScript),
                            m_folder.path(),
                            m_options.user,
                            m_options.password,
                            m_options.certificateFile,
                            m_options.keyFile});
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        return false;
    }
    // Waits on the server's own "PORT n" line; the bound only guards against a server that dies.
    core::waitUntil(
        [this] {
            // Waiting for a whole line keeps readLine() from taking half of it, and a child that
            // has exited ends the wait as well.
            return m_process.canReadLine() || m_process.state() == QProcess::NotRunning;
        },
        30000);
    const QByteArray line = m_process.readLine().trimmed();
    if (!line.startsWith("PORT ")) {
        return false;
    }
    // "PORT 40123" gives 40123; text that is no number gives 0, which is reported as failure.
    m_port = static_cast<quint16>(line.mid(5).toUInt());
    return m_port != 0;
}

QByteArray SmtpTestServer::diagnostics() const
{
    // Reading empties the process's buffer, hence the cast in a const method: a second call
    // returns only what arrived since the first.
    return const_cast<QProcess &>(m_process).readAllStandardError();
}

QList<SmtpTestServer::Message> SmtpTestServer::messages() const
{
    QList<Message> list;
    const QDir dir(m_folder.path());
    // The script writes the envelope first and renames the content to .eml last, so a file listed
    // here is complete and has its envelope. The zero-padded count makes name order the order of
    // arrival: message-00002 comes before message-00010.
    for (const QString &name : dir.entryList({QStringLiteral("message-*.eml")}, QDir::Files, QDir::Name)) {
        Message m;
        QFile content(dir.filePath(name));
        if (content.open(QIODevice::ReadOnly)) {
            m.content = content.readAll();
        }
        // "message-00001.eml" without its last four characters leads to "message-00001.env".
        QFile envelope(dir.filePath(name.chopped(4) + QStringLiteral(".env")));
        if (envelope.open(QIODevice::ReadOnly)) {
            QStringList lines = QString::fromUtf8(envelope.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            m.from = lines.value(0);
            m.recipients = lines.mid(1);
        }
        list << m;
    }
    return list;
}

QStringList SmtpTestServer::authAttempts() const
{
    QFile file(QDir(m_folder.path()).filePath(QStringLiteral("auth.log")));
    if (!file.open(QIODevice::ReadOnly)) {
        // The log first appears with a login attempt, so no file means no attempts.
        return {};
    }
    // One login name per attempt, whether accepted or refused; passwords are not logged.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace testsupport
