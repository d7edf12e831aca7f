#pragma once

// A scripted FTP server over a made-up tree of folders, for what a real server will not serve:
// hostile names in listings, folders without end, listings that fail. It logs in any user, keeps
// a working folder, lists it through `listing` over a passive data connection, and takes DELE and
// RMD (recorded). Active mode is refused, as at a passive-only server or behind NAT.
#include <functional>

#include <QStringList>

#include "ftp/tests/ScriptedFtpServer.h"

class ScriptedFtpFolders
{
public:
    /// A UNIX-style listing line for a folder or a file.
    static QByteArray folderLine(const QByteArray &name)
    {
        return "drwxr-xr-x 2 u g 4096 Dec 14 09:05 " + name + "\r\n";
    }
    static QByteArray fileLine(const QByteArray &name) { return "-rw-r--r-- 1 u g 5 Dec 14 09:05 " + name + "\r\n"; }

    ScriptedFtpFolders()
    {
        server.onCommand = [this](const QByteArray &line) {
            answer(line);
        };
    }

    quint16 port() const { return server.port(); }

    /// The LIST text of a folder (lines as folderLine and fileLine give them).
    std::function<QByteArray(const QString &folder)> listing = [](const QString &) -> QByteArray {
        return QByteArray();
    };
    /// Whether CWD into the folder succeeds.
    std::function<bool(const QString &folder)> exists = [](const QString &) {
        return true;
    };
    /// Whether LIST of the folder is refused.
    std::function<bool(const QString &folder)> listRefused = [](const QString &) {
        return false;
    };

    /// Called once a listing's data has gone out and its 226 has been sent.
    std::function<void()> onListed;

    QString cwd = QStringLiteral("/");
    QStringList deleted; ///< DELE arguments
    QStringList removed; ///< RMD arguments
    int portCommands = 0;
    int listings = 0;

    ScriptedFtpServer server;
    ScriptedDataPort data;

private:
    QString resolve(const QString &path) const
    {
        if (path.startsWith(QLatin1Char('/'))) {
            return path;
        }
        return cwd.endsWith(QLatin1Char('/')) ? QString(cwd + path) : QString(cwd + QLatin1Char('/') + path);
    }

    void sendListing(QTcpSocket *socket, const QByteArray &text)
    {
        socket->write(text);
        socket->disconnectFromHost();
        // The final reply follows the close, as real servers send it.
        const auto done = [this] {
            server.send("226 Transfer complete\r\n");
            if (onListed) {
                onListed();
            }
        };
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            done();
        } else {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, done);
        }
    }

    void answer(const QByteArray &line)
    {
        const QString argument = QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
        if (line.startsWith("PORT") || line.startsWith("EPRT")) {
            ++portCommands;
            server.send("500 Active mode is not served here\r\n");
        } else if (line.startsWith("CWD")) {
            const QString folder = resolve(argument);
            if (exists(folder)) {
                cwd = folder;
                server.send("250 Folder changed\r\n");
            } else {
                server.send("550 No such folder\r\n");
            }
        } else if (line.startsWith("PWD")) {
            server.send("257 \"" + cwd.toUtf8() + "\" is the current directory\r\n");
        } else if (line.startsWith("LIST")) {
            ++listings;
            if (listRefused(cwd)) {
                server.send("550 Listing refused\r\n");
                return;
            }
            server.send("150 Here it comes\r\n");
            const QByteArray text = listing(cwd);
            if (data.connection && data.connection->state() == QAbstractSocket::ConnectedState) {
                sendListing(data.connection, text);
            } else {
                data.onAccept = [this, text](QTcpSocket *socket) {
                    // Dropping the handler frees this closure: keep what it needs first.
                    ScriptedFtpFolders *self = this;
                    const QByteArray listed = text;
                    self->data.onAccept = {};
                    self->sendListing(socket, listed);
                };
            }
        } else if (line.startsWith("DELE")) {
            deleted << resolve(argument);
            server.send("250 Deleted\r\n");
        } else if (line.startsWith("RMD")) {
            removed << resolve(argument);
            server.send("250 Removed\r\n");
        } else if (line.startsWith("QUIT")) {
            server.send("221 Bye\r\n");
        } else if (line.startsWith("USER") || line.startsWith("PASS") || line.startsWith("TYPE")
                   || line.startsWith("PASV") || line.startsWith("NOOP")) {
            server.answerLogin(line, &data);
        } else {
            server.send("502 Not implemented\r\n");
        }
    }
};
