// Shows a window after its test mail has ended, for a screenshot:
//   testmail_show prefs|email delivered|refused|rejected
// "delivered" starts a local mail server; "refused" points at a port where nothing listens;
// "rejected" at a server that greets with a long refusal.
// KORVANE_HOME should name an empty temporary folder.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "core/Settings.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "core/testsupport/SmtpTestServer.h"
#include "editor/EditorForms.h"
#include "editor/frmEmailAdd.h"
#include "ui/frmPrefs2.h"

// Points the mail settings at a local port that behaves as the second argument asks, opens the
// chosen window and presses its test button half a second later. The servers are locals of main,
// so they stay alive and can answer while the event loop runs.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    modTrevisol::LoadBranding();
    modLanguages::RegisterDefaultMessages();
    core::shared().AppTitle = QStringLiteral("Korvane 1.0");
    modGeneral::EnsureWorkingFolders();
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("prefs");
    const bool delivered = argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("delivered");
    const bool rejected = argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("rejected");

    testsupport::SmtpTestServer server;
    quint16 port = 0;
    QTcpServer refusing;
    if (delivered && server.start()) {
        port = server.port();
    } else if (rejected) {
        // Port 0 lets the system choose a free port, which is read back with serverPort() and
        // stored in the settings below.
        refusing.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&refusing, &QTcpServer::newConnection, &refusing, [&refusing] {
            refusing.nextPendingConnection()->write(
                "554 " + QByteArray("No mail is taken from this address here; ask the postmaster. ").repeated(4)
                + "\r\n");
        });
        port = refusing.serverPort();
    } else {
        // Listening briefly yields a port number that was free a moment ago. The server is
        // destroyed at the end of this block, so a later connection to that port is refused.
        QTcpServer gone;
        gone.listen(QHostAddress::LocalHost, 0);
        port = gone.serverPort();
    }
    using core::Settings;
    Settings::set(Settings::Key::txtEmailFrom, QStringLiteral("backup@korvane.test"));
    Settings::set(Settings::Key::txtEmailTo, QStringLiteral("tester@korvane.test"));
    Settings::set(Settings::Key::txtServer, QStringLiteral("127.0.0.1"));
    Settings::set(Settings::Key::txtPort, QString::number(port));
    // The hook goes in before the window is built, because frmEmailAdd disables its send button
    // when it is constructed without a sender, and click() on a disabled button does nothing.
    editor::installMailHook();

    std::unique_ptr<QDialog> window;
    QString button;
    if (which == QLatin1String("email")) {
        window = std::make_unique<frmEmailAdd>();
        button = QStringLiteral("cmdSend");
    } else {
        window = std::make_unique<frmPrefs2>();
        // The unique_ptr owns the window; if closing deleted it as well, it would be deleted
        // twice.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        button = QStringLiteral("cmdTest");
    }
    window->show();
    QTimer::singleShot(500, window.get(), [&window, button] {
        window->findChild<QPushButton *>(button)->click();
    });
    return QApplication::exec();
}
