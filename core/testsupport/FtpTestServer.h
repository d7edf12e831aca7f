#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testsupport
{

/// A real FTP server for tests: pyftpdlib on 127.0.0.1 with a port the system picks, serving a
/// fresh temporary home. It knows one user with a password and, as asked, anonymous read or
/// read/write access. start() returns once the server printed its ready line; the server ends
/// with this object.
class FtpTestServer
{
public:
    enum class Anonymous
    {
        None,
        Read,
        Write,
    };

    explicit FtpTestServer(Anonymous anonymous = Anonymous::Write);
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer &) = delete;
    FtpTestServer &operator=(const FtpTestServer &) = delete;

    /// Starts the server; false (with error()) when Python or pyftpdlib is missing.
    bool start();
    QString error() const { return m_error; }

    quint16 port() const { return m_port; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString user() const { return QStringLiteral("korvane"); }
    QString password() const { return m_password; }
    /// The user's password from the next start() on.
    void setPassword(const QString &password) { m_password = password; }
    /// A fault the server shows from the next start() on, for what a sound server never does:
    /// "short-upload" keeps only the first 1000 bytes of each stored file and answers 226 all the
    /// same; "half-download" sends the first half of each file and answers 226 (SIZE still tells
    /// the whole size); "drop-upload" hangs up the whole session once 1000 bytes of an upload
    /// came in, leaving the partial file; "refuse-rename" answers RNFR with 550; "refuse-upload"
    /// answers every STOR with 553, as a server does that cannot create the file. "none" (the
    /// default) is the sound server.
    void setFault(const QString &fault) { m_fault = fault; }
    /// The folder the server serves.
    QString home() const { return m_home.path(); }
    /// A path below the served folder.
    QString file(const QString &relative) const { return m_home.path() + QLatin1Char('/') + relative; }

    /// The Python interpreter that has pyftpdlib ("" when none).
    static QString python();
    /// The server script.
    static QString script();

private:
    Anonymous m_anonymous;
    QTemporaryDir m_home;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_password = QStringLiteral("pa55-Word!");
    QString m_fault = QStringLiteral("none");
    QString m_error;
};

} // namespace testsupport
