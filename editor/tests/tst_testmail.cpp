#include <QPushButton>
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
};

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

    frmEmailAdd first;
    frmEmailAdd second;
    auto *send = child<QPushButton>(&first, "cmdSend");
    QVERIFY(send->isEnabled());
    send->click();
    QVERIFY(!send->isEnabled());
    // Another test mail while this one runs is refused with the client's message.
    child<QPushButton>(&second, "cmdSend")->click();
    QCOMPARE(shownTexts(),
             QStringList{QStringLiteral("A mail is being sent right now. Please try again when it has been sent.")});
    QVERIFY(child<QPushButton>(&second, "cmdSend")->isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(send->isEnabled(), 20000);
    QVERIFY(modMail::MailSender::instance().lastSucceeded());
    QCOMPARE(server.messages().size(), 1);
    editor::setTestMailSender({});
}

QTEST_MAIN(TestTestMail)
#include "tst_testmail.moc"
