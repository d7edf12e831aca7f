// Shows the remote-folder browser on a local FTP server (pyftpdlib on 127.0.0.1) with a few
// folders and files, for looking at it on a display:
//   shot_ftpbrowse [START FOLDER]
//   shot_ftpbrowse --hostile     a scripted server whose listing holds names that lead elsewhere
//   shot_ftpbrowse --many N      a scripted server whose folder holds N entries
// KORVANE_HOME should name an empty temporary folder.
#include <QApplication>
#include <QDir>
#include <QFile>

#include "core/SharedState.h"
#include "core/modLanguages.h"
#include "core/testsupport/FtpTestServer.h"
#include "ftp/frmFTPBrowse.h"
#include "ftp/tests/ScriptedFtpFolders.h"

// Puts the browser window on a display against one of three local servers and runs the event loop
// until the window closes. The first argument picks the branch, and anything but the two options
// falls through to the real server as its start folder, even "--many" without a number. Each
// branch has its server ready before it builds the window from that server's port and log-in. The
// server is declared first, so it outlives the window that talks to it.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    modLanguages::RegisterDefaultMessages();
    core::shared().AppTitle = QStringLiteral("Korvane");
    if (argc > 1 && QByteArrayView(argv[1]) == "--hostile") {
        ScriptedFtpFolders scripted;
        // The folder asked for is ignored: every folder opened gives these same lines. Only
        // "2026-12-08" and "notes.txt" are plain names.
        scripted.listing = [](const QString &) -> QByteArray {
            return ScriptedFtpFolders::folderLine(".") + ScriptedFtpFolders::folderLine("..")
                   + ScriptedFtpFolders::folderLine("../../home") + ScriptedFtpFolders::folderLine("2026-12-08")
                   + ScriptedFtpFolders::fileLine("../../etc/passwd") + ScriptedFtpFolders::fileLine("a/b")
                   + ScriptedFtpFolders::fileLine("a\\b") + ScriptedFtpFolders::fileLine("notes.txt");
        };
        core::shared().FtpBrowseRequested = true;
        frmFTPBrowse window({QStringLiteral("127.0.0.1"),
                             QString::number(scripted.port()),
                             QStringLiteral("u"),
                             QStringLiteral("p"),
                             QStringLiteral("/backups"),
                             true});
        window.show();
        return app.exec();
    }
    if (argc > 2 && QByteArrayView(argv[1]) == "--many") {
        // Text that is no number gives 0, and so an empty folder.
        const int count = QByteArray(argv[2]).toInt();
        QByteArray listing;
        for (int i = 0; i < count; ++i) {
            // Padding to six digits keeps order by name and by number the same. The test for 10
            // comes first: entry 0 and entry 30 are folders, entry 3 is a .txt and entry 1 a .zip.
            const QByteArray name = "entry " + QByteArray::number(i).rightJustified(6, '0');
            listing += i % 10 == 0 ? ScriptedFtpFolders::folderLine(name)
                                   : ScriptedFtpFolders::fileLine(name + (i % 3 == 0 ? ".txt" : ".zip"));
        }
        ScriptedFtpFolders scripted;
        // Captured by reference, so the text must be declared before the server that reads it.
        scripted.listing = [&listing](const QString &) {
            return listing;
        };
        core::shared().FtpBrowseRequested = true;
        frmFTPBrowse window({QStringLiteral("127.0.0.1"),
                             QString::number(scripted.port()),
                             QStringLiteral("u"),
                             QStringLiteral("p"),
                             QStringLiteral("/backups"),
                             true});
        window.show();
        return app.exec();
    }
    testsupport::FtpTestServer server(testsupport::FtpTestServer::Anonymous::None);
    if (!server.start()) {
        qWarning("%s", qPrintable(server.error()));
        return 1;
    }
    // mkpath also makes the parent "backups", which must exist before the files are written into
    // it.
    for (const char *folder : {"backups/2026-12-01", "backups/2026-12-08", "backups/old sets", "pub"}) {
        QDir().mkpath(server.file(QString::fromUtf8(folder)));
    }
    const struct
    {
        const char *name;
        int size;
    } files[] = {{"backups/Documents.zip", 1234567}, {"backups/notes.txt", 2048}, {"backups/README", 312}};
    for (const auto &f : files) {
        QFile file(server.file(QString::fromUtf8(f.name)));
        file.open(QIODevice::WriteOnly);
        // Only the length counts: it is what the size column shows.
        file.write(QByteArray(f.size, 'x'));
    }
    core::shared().FtpBrowseRequested = true;
    const QString start = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/backups");
    frmFTPBrowse window({server.host(), QString::number(server.port()), server.user(), server.password(), start, true});
    window.show();
    return app.exec();
}
