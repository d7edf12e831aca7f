/*
 * Clicks "cmdSend" in the e-mail dialog while TCP servers inside the test process play the mail
 * server, and checks the status label, the button and the recorded message boxes. A test opens its
 * Home, writes the account into the global Settings, installs the mail hook and only then builds
 * the dialog. The mail runs on the event loop, so a click returns at once and the end is awaited
 * with the QTRY macros. The hook and the one MailSender instance are shared by the whole process,
 * which is why a test ends by setting an empty sender.
 */
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "core/Settings.h"
#include "core/testsupport/SmtpTestServer.h"
#include "editor/EditorForms.h"
#include "editor/EditorHooks.h"
#include "editor/frmEmailAdd.h"
#include "editor/tests/EditorTestSupport.h"
#include "mail/modMail.h"

using core::Settings;
using editortest::child;
using editortest::shownTexts;

/// The e-mail dialog's "Send Test Message" goes through the mail client.
class TestTestMail final : public QObject
{
    Q_OBJECT

private slots:
    void sendsThroughTheMailClientOneAtATime();
    void reportsItsOutcome_data();
    void reportsItsOutcome();
    void cancelledWithTheDialog();
    void longOutcomeShownWhole();

private:
    // Needs an open Home, and has to run before the click that sends the mail.
    static void account(quint16 port);
};

void TestTestMail::account(quint16 port)
{
    Settings::set(Settings::Key::txtEmailFrom, QStringLiteral("backup@korvane.test"));
    Settings::set(Settings::Key::txtEmailTo, QStringLiteral("tester@korvane.test"));
    Settings::set(Settings::Key::txtServer, QStringLiteral("127.0.0.1"));
    Settings::set(Settings::Key::txtPort, QString::number(port));
    Settings::set(Settings::Key::chkAuth, QStringLiteral("0"));
    Settings::set(Settings::Key::chkSSL, QStringLiteral("0"));
}

void TestTestMail::sendsThroughTheMailClientOneAtATime()
{
    editortest::Home home;
    testsupport::SmtpTestServer server;
    QVERIFY2(server.start(), server.diagnostics().constData());
    Settings::set(Settings::Key::txtEmailFrom, QStringLiteral("backup@korvane.test"));
    Settings::set(Settings::Key::txtEmailTo, QStringLiteral("tester@korvane.test"));
    Settings::set(Settings::Key::txtServer, QStringLiteral("127.0.0.1"));
    Settings::set(Settings::Key::txtPort, QString::number(server.port()));
    Settings::set(Settings::Key::chkAuth, QStringLiteral("0"));
    Settings::set(Settings::Key::chkSSL, QStringLiteral("0"));
    editor::installMailHook();

    // Two dialogs share the single MailSender, so the second click meets a busy client.
    frmEmailAdd first;
    frmEmailAdd second;
    auto *send = child<QPushButton>(&first, "cmdSend");
    QVERIFY(send->isEnabled());
    send->click();
    QVERIFY(!send->isEnabled());
    // Another test mail while this one runs is refused with the client's message.
    child<QPushButton>(&second, "cmdSend")->click();
    // The exact list also shows that the first dialog has reported nothing yet.
    QCOMPARE(shownTexts(),
             QStringList{QStringLiteral("A mail is being sent right now. Please try again when it has been sent.")});
    QVERIFY(child<QPushButton>(&second, "cmdSend")->isEnabled());

    // Waiting turns the event loop, which the transfer needs to get on; the button comes back when
    // the mail has ended.
    QTRY_VERIFY_WITH_TIMEOUT(send->isEnabled(), 20000);
    QVERIFY(modMail::MailSender::instance().lastSucceeded());
    // Counted after the first mail has ended: the refused click has not left a second one queued.
    QCOMPARE(server.messages().size(), 1);
    editor::setTestMailSender({});
}

void TestTestMail::reportsItsOutcome_data()
{
    QTest::addColumn<bool>("serverUp");
    QTest::newRow("delivered") << true;
    QTest::newRow("refused: nothing listens") << false;
}

// The dialog shows how its test goes and how it ended, with the reason.
void TestTestMail::reportsItsOutcome()
{
    QFETCH(bool, serverUp);
    editortest::Home home;
    testsupport::SmtpTestServer server;
    if (serverUp) {
        QVERIFY2(server.start(), server.diagnostics().constData());
        account(server.port());
    } else {
        // Port 0 lets the system pick a free port. The number is read while the server still
        // listens; the end of this block closes it, so the later connection finds nobody there.
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        account(gone.serverPort());
    }
    editor::installMailHook();
    frmEmailAdd dialog;
    auto *status = child<QLabel>(&dialog, "lblTestStatus");
    child<QPushButton>(&dialog, "cmdSend")->click();
    // Read before the event loop turns again, so this is the text set by the click itself.
    QCOMPARE(status->text(), QStringLiteral("Connecting..."));
    QTRY_VERIFY_WITH_TIMEOUT(!shownTexts().isEmpty(), 30000);
    // The label and the message box must carry the same words.
    QCOMPARE(shownTexts(), QStringList{status->text()});
    if (serverUp) {
        QCOMPARE(status->text(), QStringLiteral("The test message was sent."));
        QCOMPARE(server.messages().size(), 1);
    } else {
        // Only the beginning is compared, as the rest of the reason is not fixed here.
        QVERIFY2(
            status->text().startsWith(QStringLiteral("The test message was not sent: Could not connect to 127.0.0.1")),
            qPrintable(status->text()));
    }
    editor::setTestMailSender({});
}

// A server that refuses with a long reply: the dialog grows until every line of the outcome shows.
void TestTestMail::longOutcomeShownWhole()
{
    editortest::Home home;
    QTcpServer refusing;
    QVERIFY(refusing.listen(QHostAddress::LocalHost, 0));
    connect(&refusing, &QTcpServer::newConnection, &refusing, [&refusing] {
        // The socket is a child of the server and goes with it, so nothing has to delete it.
        QTcpSocket *peer = refusing.nextPendingConnection();
        // A 5xx code in place of the greeting is a permanent refusal in SMTP. The sentence has 61
        // characters, so four of them give 244, far too long for one line of the dialog.
        peer->write("554 " + QByteArray("No mail is taken from this address here; ask the postmaster. ").repeated(4)
                    + "\r\n");
    });
    account(refusing.serverPort());
    editor::installMailHook();
    frmEmailAdd dialog;
    // The height is only meaningful once the window has been laid out on screen, so the dialog is
    // shown before the mail starts.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *status = child<QLabel>(&dialog, "lblTestStatus");
    child<QPushButton>(&dialog, "cmdSend")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!shownTexts().isEmpty(), 30000);
    QVERIFY2(status->text().contains(QStringLiteral("ask the postmaster")), qPrintable(status->text()));
    // heightForWidth() gives the height the wrapped text needs at the label's present width; a
    // smaller label would cut lines off.
    QVERIFY2(status->height() >= status->heightForWidth(status->width()),
             qPrintable(QStringLiteral("%1 px high, %2 px needed")
                            .arg(status->height())
                            .arg(status->heightForWidth(status->width()))));
    // The dialog may grow in height, but a long reply must not stretch it past 1280 pixels.
    QVERIFY(dialog.frameGeometry().width() <= 1280);
    editor::setTestMailSender({});
}

// Cancel closes the dialog and ends its test mail; nothing is reported after it.
void TestTestMail::cancelledWithTheDialog()
{
    editortest::Home home;
    QTcpServer silent; // takes the connection and never greets
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    account(silent.serverPort());
    editor::installMailHook();
    frmEmailAdd dialog;
    dialog.show();
    child<QPushButton>(&dialog, "cmdSend")->click();
    // With no greeting the mail cannot finish by itself, so it is surely still running when Cancel
    // is pressed.
    QVERIFY(modMail::MailSender::instance().isBusy());
    child<QPushButton>(&dialog, "cmdCancel")->click();
    // Checked without waiting: Cancel has to end the mail before the click returns.
    QVERIFY(!modMail::MailSender::instance().isBusy());
    QVERIFY(!modMail::MailSender::instance().lastSucceeded());
    QCOMPARE(shownTexts(), QStringList());
    editor::setTestMailSender({});
}

// QTEST_MAIN makes the QApplication the widgets need. The moc include below it is required because
// the Q_OBJECT class lives in a .cpp file.
QTEST_MAIN(TestTestMail)
#include "tst_testmail.moc"
