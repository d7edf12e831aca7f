// The FTP destination dialog's browse button opens the remote-folder browser through the
// installed hook and takes the chosen folder back (pyftpdlib on 127.0.0.1).
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "app/FtpHooks.h"
#include "core/testsupport/FtpTestServer.h"
#include "core/testsupport/TestHome.h"
#include "editor/EditorHooks.h"
#include "editor/frmAddFTP.h"
#include "ftp/frmFTPBrowse.h"

class tst_FtpHooks : public QObject
{
    Q_OBJECT

private slots:
    void browseWritesTheChosenFolder_data();
    void browseWritesTheChosenFolder();
};

// Ok takes over the folder chosen in the browser. Cancel expects " / " with both spaces, which
// shows that the field is left exactly as it was and not even trimmed.
void tst_FtpHooks::browseWritesTheChosenFolder_data()
{
    QTest::addColumn<bool>("select");
    QTest::addColumn<QString>("folder");
    QTest::newRow("Ok") << true << QStringLiteral("/backups");
    QTest::newRow("Cancel") << false << QStringLiteral(" / ");
}

void tst_FtpHooks::browseWritesTheChosenFolder()
{
    QFETCH(bool, select);
    QFETCH(QString, folder);
    testsupport::TestHome home;
    testsupport::FtpTestServer server(testsupport::FtpTestServer::Anonymous::None);
    // Where the server cannot be started the test is skipped with the server's own message, not
    // failed.
    if (!server.start()) {
        QSKIP(qPrintable(server.error()));
    }
    // Created in the server's root before browsing, since the driver below waits for this very
    // entry.
    QVERIFY(QDir().mkpath(server.file(QStringLiteral("backups"))));
    // Must come before the click on Browse, which reaches the browser through this hook.
    installFtpHooks();

    frmAddFTP dialog;
    dialog.findChild<QLineEdit *>(QStringLiteral("txtFTPHost"))->setText(server.host());
    dialog.findChild<QLineEdit *>(QStringLiteral("txtFTPPort"))->setText(QString::number(server.port()));
    dialog.findChild<QLineEdit *>(QStringLiteral("txtFTPUsername"))->setText(server.user());
    dialog.findChild<QLineEdit *>(QStringLiteral("txtFTPPassword"))->setText(server.password());
    dialog.findChild<QLineEdit *>(QStringLiteral("txtFTPFolder"))->setText(QStringLiteral(" / "));
    auto *browse = dialog.findChild<QPushButton *>(QStringLiteral("cmdBrowse"));
    QVERIFY(browse->isEnabled());

    // Drives the modal browser once it lists the server's top folder; gives up after some
    // hundred looks rather than leave the test hanging in the modal window.
    bool driven = false;
    // Counts the timer's ticks without a match: at 20 ms each, 500 of them are about ten seconds.
    int looks = 0;
    QTimer driver;
    driver.setInterval(20);
    // browse->click() blocks while the modal browser is open, so the test can act on it only from
    // a timer that fires inside the browser's own event loop.
    connect(&driver, &QTimer::timeout, this, [&] {
        auto *browser = qobject_cast<frmFTPBrowse *>(QApplication::activeModalWidget());
        auto *list = browser ? browser->findChild<QTreeView *>(QStringLiteral("ListView1")) : nullptr;
        // Stays empty until the browser is open and its listing has arrived, so each tick simply
        // looks again.
        const QModelIndexList rows = list == nullptr ? QModelIndexList()
                                                     : list->model()->match(list->model()->index(0, 0),
                                                                            Qt::DisplayRole,
                                                                            QStringLiteral("backups"),
                                                                            1,
                                                                            Qt::MatchExactly);
        if (rows.isEmpty()) {
            if (++looks > 500 && browser != nullptr) {
                driver.stop();
                // Closing the browser lets click() return with driven still false, and the test
                // then fails.
                browser->reject();
            }
            return;
        }
        // Stopped before the button is clicked, so that no further tick acts on a browser that is
        // closing.
        driver.stop();
        driven = true;
        list->setCurrentIndex(rows.first());
        browser->findChild<QPushButton *>(select ? QStringLiteral("cmdSelect") : QStringLiteral("cmdCancel"))->click();
    });
    driver.start();
    // Returns only after the browser has closed, so the folder field can be read right away.
    browse->click();
    QVERIFY(driven);
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("txtFTPFolder"))->text(), folder);
    // The hook is kept outside the dialog and would outlive it, so it is emptied here; the next
    // data row installs it again.
    editor::setFtpFolderBrowser({});
}

QTEST_MAIN(tst_FtpHooks)
#include "tst_ftphooks.moc"
