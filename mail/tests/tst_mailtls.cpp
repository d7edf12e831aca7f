/*
 * Sends mail through the mail sender to local SMTP servers and checks that an attachment survives
 * the trip over TLS, and that a peer with an unacceptable certificate, or with no TLS at all, gets
 * no credentials. The authorities and server certificates are made once for the whole run, while
 * the test home and the accepted authority are set anew around each test. A test starts its server
 * first, writes the account settings with that server's port, then sends and examines the outcome
 * along with what the server or the log recorded.
 */
#include <memory>

#include <QSignalSpy>
#include <QTest>

#include "MailDecode.h"
#include "ScriptedSmtpServer.h"
#include "SendAndWait.h"
#include "TestCertificates.h"
#include "core/Settings.h"
#include "core/SharedState.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/SmtpTestServer.h"
#include "core/testsupport/TestHome.h"
#include "mail/modMail.h"
#include "mail/modUUEncode.h"

using core::Settings;

class tst_MailTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void attachmentArrivesThroughTls();
    void refusedPeersFailBeforeAnyCredential_data();
    void refusedPeersFailBeforeAnyCredential();
    void plainServerOnTheTlsPort();

private:
    void account(quint16 port);
    QPair<bool, QString> send(modMail::MailRequest request);

    TestCertificates m_certs;
    std::unique_ptr<testsupport::TestHome> m_home;
};

void tst_MailTls::initTestCase()
{
    // The authorities come first because the server certificates below are issued by them. If this
    // function fails, Qt Test runs none of the test functions.
    QVERIFY(m_certs.makeAuthority(QStringLiteral("ca")));
    QVERIFY(m_certs.makeAuthority(QStringLiteral("stranger")));
    QVERIFY(m_certs.makeServer(QStringLiteral("good"), QStringLiteral("ca"), QStringLiteral("IP:127.0.0.1")));
    // The two bad certificates have one flaw each: this one has the accepted issuer but a foreign
    // name, the next has the right address but an issuer that is not accepted. With both flaws in
    // one certificate, the test could not tell which check refused it.
    QVERIFY(m_certs.makeServer(QStringLiteral("othername"),
                               QStringLiteral("ca"),
                               QStringLiteral("DNS:mail.other.example")));
    QVERIFY(
        m_certs.makeServer(QStringLiteral("untrusted"), QStringLiteral("stranger"), QStringLiteral("IP:127.0.0.1")));
}

void tst_MailTls::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    modMail::MailSender::instance().setCaCertificatesForTesting(m_certs.authority(QStringLiteral("ca")));
}

void tst_MailTls::cleanup()
{
    // The sender is a single instance that outlives the test, so the authority set in init() would
    // otherwise stay with it.
    modMail::MailSender::instance().setCaCertificatesForTesting({});
    m_home.reset();
}

// Needs a server that already has its port. Authentication and TLS are both switched on, so the
// sender holds credentials it could give away in the tests that expect a refusal.
void tst_MailTls::account(quint16 port)
{
    Settings::set(Settings::Key::txtEmailFrom, QStringLiteral("backup@korvane.test"));
    Settings::set(Settings::Key::txtServer, QStringLiteral("127.0.0.1"));
    Settings::set(Settings::Key::txtPort, QString::number(port));
    Settings::set(Settings::Key::txtUsername, QStringLiteral("mailer"));
    Settings::set(Settings::Key::txtPassword2, QStringLiteral("s3cret pass"));
    Settings::set(Settings::Key::chkAuth, QStringLiteral("1"));
    Settings::set(Settings::Key::chkSSL, QStringLiteral("1"));
}

// The request is taken by value so that the recipient can be filled in here. A caller may
// therefore pass an empty request when the content does not matter.
QPair<bool, QString> tst_MailTls::send(modMail::MailRequest request)
{
    request.MailTo = QStringLiteral("archive@korvane.test");
    const SendOutcome outcome = sendAndWait(request);
    return {outcome.succeeded, outcome.reason};
}

void tst_MailTls::attachmentArrivesThroughTls()
{
    testsupport::SmtpTestServer::Options options;
    options.certificateFile = m_certs.certificate(QStringLiteral("good"));
    options.keyFile = m_certs.key(QStringLiteral("good"));
    testsupport::SmtpTestServer server(options);
    QVERIFY2(server.start(), server.diagnostics().constData());
    account(server.port());
    core::shared().LogEnabled = true;

    // 45,014 bytes, so the data does not end on a multiple of 45. As 13 and 256 have no common
    // factor, any 256 bytes in a row hold each byte value once, including zero, CR, LF and those
    // above 127, which a text conversion would damage.
    QByteArray bytes(45 * 1000 + 14, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 13 % 256);
    }
    m_home->write(QStringLiteral("files/set.zip"), bytes);
    modMail::MailRequest request;
    request.MailAttachments = {m_home->file(QStringLiteral("files/set.zip"))};
    const auto [ok, reason] = send(request);
    QVERIFY2(ok, qPrintable(reason));
    // Comparing the whole list also catches a second login attempt.
    QCOMPARE(server.authAttempts(), QStringList{QStringLiteral("mailer")});
    const auto messages = server.messages();
    // The size checks here and below come before first(), which needs a list that is not empty.
    QCOMPARE(messages.size(), 1);
    const auto got = maildecode::mimeAttachments(messages.first().content);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().bytes, bytes);
    // The log must show that the login went out over TLS, yet must not hold the password in plain
    // text.
    const QByteArray log = m_home->read(QStringLiteral("status.log"));
    QVERIFY(log.contains("SSL: True"));
    QVERIFY(log.contains("Secure Session Connected"));
    QVERIFY(log.contains("Send SSL: AUTH LOGIN"));
    QVERIFY(!log.contains("s3cret"));
}

void tst_MailTls::refusedPeersFailBeforeAnyCredential_data()
{
    // The first column is a name given to makeServer() in initTestCase(); the second is a part of
    // the failure message.
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("reason");
    QTest::newRow("untrusted issuer") << "untrusted"
                                      << "the certificate's issuer is not trusted";
    QTest::newRow("name mismatch") << "othername"
                                   << "the certificate's name does not match the server name";
}

void tst_MailTls::refusedPeersFailBeforeAnyCredential()
{
    QFETCH(QString, certificate);
    QFETCH(QString, reason);
    testsupport::MockClock clock; // a failure that waited for the time-out would never end
    testsupport::SmtpTestServer::Options options;
    options.certificateFile = m_certs.certificate(certificate);
    options.keyFile = m_certs.key(certificate);
    testsupport::SmtpTestServer server(options);
    QVERIFY2(server.start(), server.diagnostics().constData());
    account(server.port());
    const auto [ok, why] = send({});
    QVERIFY(!ok);
    QVERIFY2(why.contains(reason), qPrintable(why));
    QVERIFY(why.startsWith(QLatin1String("The TLS certificate of 127.0.0.1 was refused")));
    QVERIFY(server.authAttempts().isEmpty());
    QVERIFY(server.messages().isEmpty());
    // Finished and succeeded are separate flags in the shared state: a refused mail counts as
    // finished, so code that waits for the end is not left waiting.
    QVERIFY(core::shared().MailFinished);
    QVERIFY(!core::shared().MailSucceeded);
}

void tst_MailTls::plainServerOnTheTlsPort()
{
    testsupport::MockClock clock;
    // These plain replies would lead a client without TLS into the login dialogue, so a fall back
    // to plain text would show up in received().
    ScriptedSmtpServer server({{"220 plain hello\r\n"}, {"250 hi\r\n"}, {"334 VXNlcm5hbWU6\r\n"}});
    account(server.port());
    const auto [ok, why] = send({});
    QVERIFY(!ok);
    QVERIFY2(why.startsWith(QLatin1String("The TLS handshake with 127.0.0.1 failed")), qPrintable(why));
    QVERIFY(!server.received().contains("AUTH"));
    QVERIFY(!server.received().contains("EHLO"));
    // AUTH LOGIN carries the user name in Base64, so the encoded form is what has to be absent.
    QVERIFY(!server.received().contains(modGeneral::Base64Encode("mailer")));
}

QTEST_MAIN(tst_MailTls)
#include "tst_mailtls.moc"
