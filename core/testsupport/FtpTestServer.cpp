/*
 * Runs the Python server script as a child process and learns its port from the line it prints.
 * start() picks an interpreter, passes the settings as arguments and blocks until that line
 * arrives or the launch has failed. Password and fault are read only at launch, so they must be
 * set before it. The child's open standard input keeps it alive until the destructor.
 */
#include "core/testsupport/FtpTestServer.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStandardPaths>

namespace testsupport
{

FtpTestServer::FtpTestServer(Anonymous anonymous)
    : m_anonymous(anonymous)
{}

FtpTestServer::~FtpTestServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel(); // the script ends when its input closes
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            // Waits again so that the killed child is gone before its QProcess is destroyed.
            m_process.waitForFinished(5000);
        }
    }
}

QString FtpTestServer::script()
{
    return QStringLiteral(KORVANE_FTP_TEST_SERVER_SCRIPT);
}

QString FtpTestServer::python()
{
    // Debian's pyftpdlib belongs to the system interpreter; a python3 earlier on PATH may lack it.
    QStringList candidates{QStringLiteral("/usr/bin/python3")};
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!onPath.isEmpty()) {
        candidates << onPath;
    }
    for (const QString &candidate : candidates) {
        if (!QFileInfo(candidate).isExecutable()) {
            continue;
        }
        QProcess probe;
        probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")});
        // The import itself is the test: an interpreter that hangs, crashes or exits with an error
        // is passed over for the next.
        if (probe.waitForFinished(15000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) {
            return candidate;
        }
    }
    return {};
}

bool FtpTestServer::start()
{
    const QString interpreter = python();
    if (interpreter.isEmpty()) {
        m_error = QStringLiteral("no python3 with pyftpdlib (Debian package python3-pyftpdlib)");
        return false;
    }
    const char *anonymous = m_anonymous == Anonymous::Write  ? "write"
                            : m_anonymous == Anonymous::Read ? "read"
                                                             : "none";
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(interpreter, {script(), home(), user(), password(), QString::fromLatin1(anonymous), m_fault});
    if (!m_process.waitForStarted(15000)) {
        m_error = m_process.errorString();
        return false;
    }
    // Wait for the ready line; the bound only matters when the server cannot start at all.
    const QDeadlineTimer deadline(30000);
    QByteArray output;
    // The line may come in pieces, so output is gathered up to a newline; a child that exits ends
    // the loop early.
    while (!output.contains('\n') && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        output += m_process.readAllStandardOutput();
    }
    const QList<QByteArray> words = output.trimmed().split(' ');
    // "READY 40123" passes and gives port 40123; toUShort() yields 0 for text or a number above
    // 65535, which counts as failure.
    if (words.size() != 2 || words[0] != "READY" || words[1].toUShort() == 0) {
        m_error = QStringLiteral("the FTP server did not start: ")
                  + QString::fromLocal8Bit(output + m_process.readAllStandardError());
        return false;
    }
    m_port = words[1].toUShort();
    return true;
}

} // namespace testsupport
