#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testsupport
{

/// A real SMTP server for tests: Debian's python3-aiosmtpd on 127.0.0.1 with a free port, AUTH
/// LOGIN over the plain connection (or implicit TLS with a given certificate), no size limit.
/// Every message it accepts is kept whole (after the server's removal of doubled dots) before the
/// server answers 250, so a send that succeeded finds its message here.
class SmtpTestServer
{
public:
    struct Options
    {
        QString user = QStringLiteral("mailer");
        QString password = QStringLiteral("s3cret pass");
        QString certificateFile; ///< PEM; with keyFile, the server speaks implicit TLS
        QString keyFile;
    };

    SmtpTestServer();
    explicit SmtpTestServer(const Options &options);
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer &) = delete;
    SmtpTestServer &operator=(const SmtpTestServer &) = delete;

    /// Starts the server and waits (on its output, within a generous bound) until it listens.
    bool start();
    quint16 port() const { return m_port; }
    /// What the server said on stderr (for failure messages).
    QByteArray diagnostics() const;

    struct Message
    {
        QByteArray content; ///< the DATA content as received, dots undone
        QString from;
        QStringList recipients;
    };
    /// The messages received so far, in order.
    QList<Message> messages() const;
    /// The user names of every AUTH attempt, in order.
    QStringList authAttempts() const;

private:
    Options m_options;
    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace testsupport
