/*
 * Sends mail through modMail over local sockets and checks what the server got, how the send
 * ended, and what it left in the shared state and the status log. SmtpTestServer collects
 * messages, which maildecode turns back into attachments; ScriptedSmtpServer plays set replies to
 * force failures and odd timing. A test usually starts a server, calls account() with its port,
 * changes single settings if needed, and sends. MailSender is one shared instance, so it must be
 * idle between tests. Where time matters a MockClock is moved by hand, so half a minute of waiting
 * passes at once.
 */
#include <memory>

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "MailDecode.h"
#include "ScriptedSmtpServer.h"
#include "SendAndWait.h"
#include "core/Prompts.h"
#include "core/Settings.h"
#include "core/SharedState.h"
#include "core/modLanguages.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/SmtpTestServer.h"
#include "core/testsupport/TestHome.h"
#include "mail/modMail.h"
#include "mail/modUUEncode.h"

using core::Settings;
using Reply = ScriptedSmtpServer::Reply;

namespace
{

using Outcome = SendOutcome;

// Makes content that is the same in each run, so received bytes can be compared without stored
// files. The factor 131 is odd, so it runs through the byte values, and i / 251 shifts them to
// break the repeat after 256 bytes. With seed 1 the bytes start 1, 132, 7.
QByteArray pattern(qint64 size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + seed + i / 251) % 256);
    }
    return bytes;
}

// The dialogue of a plain send without AUTH, each reply whole.
QList<Reply> plainScript()
{
    // The positions matter, as tests cut this list or replace entries by index: 0 answers the
    // connection, 1 HELO, 2 MAIL FROM, 3 RCPT TO, 4 DATA, 5 the message and 6 QUIT. Each Reply is
    // itself a list of pieces, so a test can split one or add "CLOSE" to it.
    return {{"220 hello\r\n"},
            {"250 hi\r\n"},
            {"250 sender ok\r\n"},
            {"250 rcpt ok\r\n"},
            {"354 go\r\n"},
            {"250 kept\r\n"},
            {"221 bye\r\n"}};
}

} // namespace

class tst_MailSend : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void attachmentsArriveByteExact_data();
    void attachmentsArriveByteExact();
    void testMailCarriesItsAttachmentAndLeavesTheRunAlone();
    void recipientListsReachEveryAddress_data();
    void recipientListsReachEveryAddress();
    void accountDefaultsAndLog();
    void wrongPasswordFails();
    void failuresEndPromptly_data();
    void failuresEndPromptly();
    void splitMultiLineRepliesAreTakenWhole();
    void leftoversOfOneSendNeverReachTheNext();
    void silenceTimesOutOnTheClock();
    void endlessRepliesEndInTime_data();
    void endlessRepliesEndInTime();
    void earlyAcceptanceFails_data();
    void earlyAcceptanceFails();
    void slowButMovingUploadSucceeds();
    void oneSendAtATime();
    void incompleteAccount();

private:
    void account(quint16 port, bool auth, const QString &encoding = QStringLiteral("MIME"));
    QString writeFile(const QString &name, const QByteArray &bytes);
    Outcome send(const modMail::MailRequest &request);

    std::unique_ptr<testsupport::TestHome> m_home;
};

// Runs before each row. Logging is switched on because some tests read status.log, and destination
// 1 gets the same recipient that account() sets, for requests that name none. The record of shown
// message boxes is emptied, since tests count them from zero.
void tst_MailSend::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    core::shared().LogEnabled = true;
    core::shared().CurrentProject.CurrentDestination = 1;
    core::shared().CurrentProject.Dest[1].EmailID = QStringLiteral("tester@korvane.test");
    modLanguages::RegisterDefaultMessages();
    core::MessageBox::clearShown();
}

// A send still running here would reach into the next row through the shared sender. Two tests set
// its tick interval to 5; setting 0 keeps that value out of the rows that follow.
void tst_MailSend::cleanup()
{
    QVERIFY(!modMail::MailSender::instance().isBusy());
    modMail::MailSender::instance().setTickIntervalForTesting(0);
    m_home.reset();
}

// Fills in a complete account, so a test that needs one different value must set it after this
// call, or it is overwritten. With auth on the client opens with EHLO, without it with HELO, and a
// script has to match.
void tst_MailSend::account(quint16 port, bool auth, const QString &encoding)
{
    Settings::set(Settings::Key::txtEmailFrom, QStringLiteral("backup@korvane.test"));
    Settings::set(Settings::Key::txtEmailTo, QStringLiteral("tester@korvane.test"));
    Settings::set(Settings::Key::txtServer, QStringLiteral("127.0.0.1"));
    Settings::set(Settings::Key::txtPort, QString::number(port));
    Settings::set(Settings::Key::txtUsername, QStringLiteral("mailer"));
    Settings::set(Settings::Key::txtPassword2, QStringLiteral("s3cret pass"));
    Settings::set(Settings::Key::chkAuth, auth ? QStringLiteral("1") : QStringLiteral("0"));
    Settings::set(Settings::Key::chkSSL, QStringLiteral("0"));
    Settings::set(Settings::Key::Encoding, encoding);
}

QString tst_MailSend::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString relative = QStringLiteral("files/") + name;
    m_home->write(relative, bytes);
    return m_home->file(relative);
}

Outcome tst_MailSend::send(const modMail::MailRequest &request)
{
    return sendAndWait(request);
}

void tst_MailSend::attachmentsArriveByteExact_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("auth");
    QTest::newRow("MIME with AUTH LOGIN") << "MIME" << true;
    QTest::newRow("uuencode without AUTH") << "UUEncode" << false;
    // An unknown encoding falls back to MIME for the attachments, yet the body still names the
    // setting's own text, "Attachment Encoding: Base64".
    QTest::newRow("any other value is MIME") << "Base64" << false;
}

void tst_MailSend::attachmentsArriveByteExact()
{
    QFETCH(QString, encoding);
    QFETCH(bool, auth);
    testsupport::SmtpTestServer server;
    QVERIFY2(server.start(), server.diagnostics().constData());
    account(server.port(), auth, encoding);

    // Sizes around the line lengths; 45k+14 ends on a uuencoded line that starts with ".".
    const QList<QPair<QString, qint64>> files = {
        {QStringLiteral("empty.bin"), 0},
        {QStringLiteral("one.bin"), 1},
        {QStringLiteral("line.zip"), 45},
        {QStringLiteral("dots.bin"), 45 * 1000 + 14},
        {QStringLiteral("Grüße \"quoted\".bin"), 3 * 1024 * 1024 + 7},
    };
    modMail::MailRequest request;
    QList<maildecode::Attachment> expected;
    for (int i = 0; i < files.size(); ++i) {
        const QByteArray bytes = pattern(files.at(i).second, i);
        // Each path is followed by an empty entry. The count checked below, five attachments from
        // ten entries, shows that the empty ones are skipped.
        request.MailAttachments << writeFile(files.at(i).first, bytes) << QString();
        expected << maildecode::Attachment{files.at(i).first, bytes};
    }
    request.MailTo = QStringLiteral("archive@korvane.test");

    const Outcome outcome = send(request);
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason));
    QVERIFY(core::shared().MailFinished);
    QVERIFY(core::shared().MailSucceeded);
    QCOMPARE(modMail::MailSender::instance().statusText(), QStringLiteral("Message Sent"));

    const auto messages = server.messages();
    QCOMPARE(messages.size(), 1);
    const auto &m = messages.first();
    QCOMPARE(m.from, QStringLiteral("backup@korvane.test"));
    QCOMPARE(m.recipients, QStringList{QStringLiteral("archive@korvane.test")});
    QCOMPARE(server.authAttempts(), auth ? QStringList{QStringLiteral("mailer")} : QStringList());
    QVERIFY(m.content.contains("Your backup files are attached."));
    QVERIFY(m.content.contains(QByteArray(QByteArray("Attachment Encoding: ") + encoding.toUtf8())));
    // The headers receiving servers look for, in the form mail requires.
    static const QRegularExpression date(QStringLiteral(
        "\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d{1,2} [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n"));
    static const QRegularExpression id(
        QStringLiteral("\r\nMessage-ID: <\\d{17}\\.[A-Za-z0-9]{20}@korvane\\.test>\r\n"));
    QVERIFY(date.match(QString::fromUtf8(m.content)).hasMatch());
    QVERIFY(id.match(QString::fromUtf8(m.content)).hasMatch());

    const bool uu = encoding == QLatin1String("UUEncode");
    const QList<maildecode::Attachment> got =
        uu ? maildecode::uuAttachments(m.content) : maildecode::mimeAttachments(m.content);
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        // The uuencoded "begin" line has no quoting and is ASCII (the message is declared so);
        // MIME names with quotes or beyond ASCII travel RFC 2231-encoded.
        const QString name = expected.at(i).name;
        // In the uuencoded form "Grüße" is expected as "Gru_e": ü becomes u and ß an underscore,
        // while the quotes and the blank stay. In MIME the name comes back unchanged.
        QCOMPARE(got.at(i).name, uu ? QString(name).replace(QStringLiteral("üß"), QStringLiteral("u_")) : name);
        QVERIFY2(got.at(i).bytes == expected.at(i).bytes, qPrintable(expected.at(i).name));
    }
    if (!uu) {
        QVERIFY(m.content.contains("Content-Type: application/zip\r\n"));
        QVERIFY(m.content.contains("filename*=UTF-8''Gr%C3%BC%C3%9Fe%20%22quoted%22.bin"));
        QVERIFY(m.content.endsWith("--QOVANT--\r\n"));
    }
}

void tst_MailSend::testMailCarriesItsAttachmentAndLeavesTheRunAlone()
{
    testsupport::SmtpTestServer server;
    QVERIFY2(server.start(), server.diagnostics().constData());
    account(server.port(), true);
    core::SharedState &s = core::shared();
    // A backup run reports through these same fields, so a test mail must leave them as it found
    // them. The planted text and the false values would show a change.
    s.FailureReason = QStringLiteral("the run's own reason");
    s.MailFinished = false;
    s.MailSucceeded = false;

    modMail::MailRequest request;
    request.MailTestMode = true;
    // Must not be sent: test mode puts its own attachment.txt in place of the request's list, as
    // the single decoded attachment below shows.
    request.MailAttachments = {writeFile(QStringLiteral("ignored.bin"), "x")};
    const Outcome outcome = send(request);
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason));

    QCOMPARE(s.FailureReason, QStringLiteral("the run's own reason"));
    QVERIFY(!s.MailFinished);
    QVERIFY(!s.CancelRequested);
    QVERIFY(QFile::exists(m_home->file(QStringLiteral("tmp/attachment.txt"))));

    const auto messages = server.messages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().recipients, QStringList{QStringLiteral("tester@korvane.test")});
    QVERIFY(messages.first().content.contains("This is a test mailing by Korvane."));
    const auto got = maildecode::mimeAttachments(messages.first().content);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().name, QStringLiteral("attachment.txt"));
    QCOMPARE(got.first().bytes, QByteArray("This is a test attachment from Korvane\r\n"));

    // The status log: commands and piece sizes, never credentials or attachment content.
    const QByteArray log = m_home->read(QStringLiteral("status.log"));
    QVERIFY(log.contains("Send Standard: EHLO "));
    QVERIFY(log.contains("Send Standard: AUTH LOGIN"));
    QVERIFY(log.contains("Send Standard: MAIL FROM:<backup@korvane.test>"));
    QVERIFY(log.contains("Send Standard: RCPT TO:<tester@korvane.test>"));
    QVERIFY(log.contains("Send Standard: [message piece, "));
    QVERIFY(log.contains("Send Standard: QUIT"));
    QVERIFY(!log.contains("s3cret"));
    // AUTH LOGIN sends the name and the password in Base64, so a search for the plain password
    // alone would miss them in the log.
    QVERIFY(!log.contains(modGeneral::Base64Encode("s3cret pass")));
    QVERIFY(!log.contains(modGeneral::Base64Encode("mailer")));
    QVERIFY(!log.contains(QByteArray("This is a test attachment").toBase64()));
}

void tst_MailSend::recipientListsReachEveryAddress_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("separator");
    QTest::newRow("MIME, semicolons") << "MIME"
                                      << "; ";
    QTest::newRow("uuencode, commas") << "UUEncode"
                                      << ",";
}

// A list typed into one destination: each address gets a RCPT TO, and the To header, too long
// for one line, is folded between the addresses.
void tst_MailSend::recipientListsReachEveryAddress()
{
    QFETCH(QString, encoding);
    QFETCH(QString, separator);
    testsupport::SmtpTestServer server;
    QVERIFY2(server.start(), server.diagnostics().constData());
    account(server.port(), false, encoding);
    QStringList addresses;
    for (int i = 0; i < 40; ++i) {
        addresses << QStringLiteral("archive.department.number%1@korvane.test").arg(i);
    }
    modMail::MailRequest request;
    request.MailTo = addresses.join(separator) + separator;
    // Forty addresses of 39 or 40 characters make 1630 characters with commas, more than the 998
    // octets mail allows in one line, so the To header cannot stay whole. The trailing separator
    // must not add an empty recipient.
    QVERIFY(request.MailTo.size() > 1100);

    const Outcome outcome = send(request);
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason));
    const auto messages = server.messages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().recipients, addresses);
    const QByteArray content = messages.first().content;
    const QByteArray header = content.left(content.indexOf("\r\n\r\n") + 2);
    for (const QByteArray &line : header.split('\n')) {
        QVERIFY2(line.size() <= 79, line.constData()); // 78 and the CR
    }
    QByteArray to = header.mid(header.indexOf("\r\nTo: ") + 2);
    to.truncate(to.indexOf("\r\nSubject: "));
    // Unfolding removes only the CR LF. The blank that opens a continued line stays and is the one
    // after the comma, so the result can be compared with a plain ", " join.
    to.replace("\r\n", "");
    const QString unfolded = QString::fromUtf8(to);
    QStringList expected;
    for (const QString &address : addresses) {
        expected << (encoding == QLatin1String("MIME")
                         ? QLatin1Char('"') + address + QStringLiteral("\" <") + address + QLatin1Char('>')
                         : address);
    }
    QCOMPARE(unfolded, QStringLiteral("To: ") + expected.join(QStringLiteral(", ")));
}

void tst_MailSend::accountDefaultsAndLog()
{
    Settings::set(Settings::Key::txtPassword2, QStringLiteral("hidden-word"));
    // account() is not called here, so sender, server and user name are empty and the port falls
    // back to 25. The password must reach the returned account but not the log.
    const modMail::MailAccount a = modMail::GetMailAccount(false, QStringLiteral("run@korvane.test"));
    QCOMPARE(a.MailPort, QStringLiteral("25"));
    QCOMPARE(a.MailTo, QStringLiteral("run@korvane.test"));
    QVERIFY(!a.MailUseAuth);
    QCOMPARE(a.MailPassword, QStringLiteral("hidden-word"));
    const QByteArray log = m_home->read(QStringLiteral("status.log"));
    for (const char *line :
         {"To: run@korvane.test", "From: ", "Server: ", "Port: 25", "Username: ", "Auth: False", "SSL: False"}) {
        QVERIFY2(log.contains(line), line);
    }
    QVERIFY(!log.contains("hidden-word"));

    struct Case
    {
        const char *text;
        quint16 port;
    };
    // Leading digits count and the rest is ignored, so "587abc" gives 587, while "x25" has none
    // and gives 0. 70000 does not fit in 16 bits and also gives 0, instead of wrapping round to
    // 4464.
    for (const Case &c : {Case{"25", 25}, Case{"587abc", 587}, Case{"", 0}, Case{"x25", 0}, Case{"70000", 0}}) {
        QCOMPARE(modMail::MailPortNumber(QLatin1String(c.text)), c.port);
    }
}

void tst_MailSend::wrongPasswordFails()
{
    testsupport::SmtpTestServer server;
    QVERIFY2(server.start(), server.diagnostics().constData());
    account(server.port(), true);
    Settings::set(Settings::Key::txtPassword2, QStringLiteral("wrong"));
    const Outcome outcome = send({});
    QVERIFY(!outcome.succeeded);
    QVERIFY2(outcome.reason.contains(QLatin1String("refused the password: 535")), qPrintable(outcome.reason));
    QVERIFY(modMail::MailSender::instance().statusText().startsWith(QLatin1String("Error: 535")));
    QCOMPARE(core::shared().FailureReason, outcome.reason);
    QVERIFY(core::shared().MailFinished);
    QVERIFY(!core::shared().MailSucceeded);
    QVERIFY(server.messages().isEmpty());
}

void tst_MailSend::failuresEndPromptly_data()
{
    QTest::addColumn<QList<Reply>>("script");
    QTest::addColumn<bool>("withAttachment");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QByteArray>("lastSent"); // the client's last line; "" for nothing sent

    // Each copy is cut after the reply that is to end the send, and that last entry is then
    // replaced: mid(0, 4) keeps the entries up to RCPT TO, so index 3 becomes the refusal. "CLOSE"
    // has the server drop the connection, here after its 354.
    QList<Reply> closeAfterData = plainScript().mid(0, 5);
    closeAfterData[4] = {"354 go\r\n", "CLOSE"};
    QList<Reply> refusedRecipient = plainScript().mid(0, 4);
    refusedRecipient[3] = {"550 no such user\r\n"};
    QList<Reply> auth535 = {{"220 hello\r\n"},
                            {"250-hi\r\n250 AUTH LOGIN\r\n"},
                            {"334 VXNlcm5hbWU6\r\n"},
                            {"334 UGFzc3dvcmQ6\r\n"},
                            {"535 5.7.8 no\r\n"}};
    QList<Reply> closeAtMailFrom = plainScript().mid(0, 3);
    closeAtMailFrom[2] = {"CLOSE"};

    QTest::newRow("554 greeting") << QList<Reply>{{"554 no service\r\n"}} << false
                                  << "refused the connection: 554 no service" << QByteArray();
    // The encoded password has to be the client's last line: after the refusal nothing more is
    // sent, not even QUIT.
    QTest::newRow("535 after the password")
        << auth535 << false << "refused the password: 535 5.7.8 no" << modGeneral::Base64Encode("s3cret pass");
    QTest::newRow("refused recipient") << refusedRecipient << false << "refused RCPT TO: 550 no such user"
                                       << QByteArray("RCPT TO:<tester@korvane.test>");
    QTest::newRow("closed while waiting")
        << closeAtMailFrom << false << "closed the connection while waiting for the reply to MAIL FROM"
        << QByteArray("MAIL FROM:<backup@korvane.test>");
    // The expected text stops at "while", so the row holds whichever step of the upload notices
    // the drop.
    QTest::newRow("closed after DATA") << closeAfterData << true << "closed the connection while" << QByteArray();
    QTest::newRow("unreadable attachment") << plainScript() << true << "cannot be read" << QByteArray();
    QTest::newRow("connection refused") << plainScript() << false << "Could not connect to 127.0.0.1: " << QByteArray();
}

void tst_MailSend::failuresEndPromptly()
{
    QFETCH(QList<Reply>, script);
    QFETCH(bool, withAttachment);
    QFETCH(QString, reason);
    QFETCH(QByteArray, lastSent);
    // The clock stands still: a failure that waited for the time-out would never end.
    testsupport::MockClock clock;
    ScriptedSmtpServer server(script);
    // The rows have no column for this: a second reply that offers AUTH means the script expects a
    // login. The size is tested first because the greeting row has a single reply.
    const bool auth = script.size() > 1 && script.at(1).value(0).contains("AUTH");
    account(server.port(), auth);
    if (QTest::currentDataTag() == QByteArray("connection refused")) {
        server.close();
    }

    modMail::MailRequest request;
    if (withAttachment) {
        // A large attachment for the closing server; a missing one for the unreadable row.
        request.MailAttachments = {QTest::currentDataTag() == QByteArray("unreadable attachment")
                                       ? m_home->file(QStringLiteral("files/missing.zip"))
                                       : writeFile(QStringLiteral("big.bin"), pattern(8 * 1024 * 1024, 1))};
    }
    const Outcome outcome = send(request);
    QVERIFY(!outcome.succeeded);
    QVERIFY2(outcome.reason.contains(reason), qPrintable(outcome.reason));
    QVERIFY(modMail::MailSender::instance().statusText().startsWith(QLatin1String("Error: ")));
    QVERIFY(core::shared().MailFinished);
    QVERIFY(!core::shared().MailSucceeded);
    QVERIFY(!core::shared().CancelRequested);
    // A null lastSent skips this check. The received text ends in CR LF, so the split leaves an
    // empty last entry; the client's last line is the one before it, with a CR that chopped(1)
    // takes off.
    if (!lastSent.isNull()) {
        const QList<QByteArray> lines = server.received().split('\n');
        QCOMPARE(lines.size() >= 2 ? lines.at(lines.size() - 2).chopped(1) : QByteArray(), lastSent);
    }
    // A missing file has to be noticed before the client connects, so the server never sees a mail
    // that cannot be completed.
    if (QTest::currentDataTag() == QByteArray("unreadable attachment")) {
        QCOMPARE(server.connections(), 0);
    }
}

// A reply ends at the line whose code is followed by a blank; "250-" lines go on. The first cut
// falls inside "greets" and the second between two lines, so neither half a line nor a whole
// "250-" line may be taken for the end. AUTH is offered only in the last piece, so a client that
// went on early would miss it.
void tst_MailSend::splitMultiLineRepliesAreTakenWhole()
{
    testsupport::MockClock clock;
    // The EHLO reply arrives in three pieces, the pieces cutting through its lines.
    ScriptedSmtpServer server({{"220 hello\r\n"},
                               {"250-mail.test gree", "ts you\r\n250-SIZE 1000\r\n", "250 AUTH LOGIN\r\n"},
                               {"334 VXNlcm5hbWU6\r\n"},
                               {"334 UGFzc3dvcmQ6\r\n"},
                               {"235 ok\r\n"},
                               {"250 sender ok\r\n"},
                               {"250 rcpt ok\r\n"},
                               {"354 go\r\n"},
                               {"250 kept\r\n"},
                               {"221 bye\r\n"}});
    account(server.port(), true);
    const Outcome outcome = send({});
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason));
    QVERIFY(!server.spokeTooEarly());
    QVERIFY(server.received().contains("\r\nAUTH LOGIN\r\n"));
}

void tst_MailSend::leftoversOfOneSendNeverReachTheNext()
{
    testsupport::MockClock clock;
    QList<Reply> chatty = plainScript();
    // The extra line arrives with the reply to the message and answers nothing. If it were kept,
    // the second send would take the 220 for its greeting and go on, instead of reporting the 554
    // its own server sends.
    chatty[5] = {"250 kept\r\n220 stray greeting\r\n"};
    ScriptedSmtpServer first(chatty);
    account(first.port(), false);
    const Outcome sent = send({});
    QVERIFY2(sent.succeeded, qPrintable(sent.reason));

    ScriptedSmtpServer second({{"554 busy\r\n"}});
    account(second.port(), false);
    const Outcome refused = send({});
    QVERIFY(!refused.succeeded);
    QVERIFY2(refused.reason.contains(QLatin1String("554 busy")), qPrintable(refused.reason));
}

void tst_MailSend::silenceTimesOutOnTheClock()
{
    testsupport::MockClock clock;
    ScriptedSmtpServer server(QList<Reply>{Reply{}}); // accepts, never greets
    account(server.port(), false);
    modMail::MailSender &sender = modMail::MailSender::instance();
    // Both spies are set up before the send begins, so that no signal is missed.
    QSignalSpy finished(&sender, &modMail::MailSender::finished);
    QSignalSpy status(&sender, &modMail::MailSender::statusChanged);
    QVERIFY(modMail::SendBackupMail({}));
    // The clock may move only once the client is connected and waiting for the greeting; before
    // that, the 29 seconds would not measure the server's silence.
    QTRY_VERIFY(status.contains(QVariantList{QStringLiteral("Connected"), false}));
    // 29 seconds of silence are not yet a time-out.
    clock.advanceSecs(29);
    // This status shows that the sender has gone on waiting after the clock moved. Without it, an
    // empty finished spy could just mean that the sender had not looked at the clock yet.
    QTRY_VERIFY(status.last().at(0).toString().startsWith(QLatin1String("Connecting to Mail Server 127.0.0.1... (")));
    QVERIFY(finished.isEmpty());
    clock.advanceSecs(1);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("Could not connect to 127.0.0.1 - timed out"));
    QCOMPARE(sender.statusText(), QStringLiteral("Error: Could not connect to 127.0.0.1 - timed out"));
    QCOMPARE(core::shared().FailureReason, QStringLiteral("Could not connect to 127.0.0.1 - timed out"));
    // A time-out asks for the run to be cancelled, unlike the failures in failuresEndPromptly(),
    // which leave CancelRequested false.
    QVERIFY(core::shared().CancelRequested);
    QVERIFY(core::shared().MailFinished);
}

void tst_MailSend::endlessRepliesEndInTime_data()
{
    QTest::addColumn<QByteArray>("piece"); // written again and again
    QTest::addColumn<int>("everyMs");      // of the program's clock between pieces; 0 floods
    QTest::addColumn<bool>("greeting");    // the greeting never ends, else the reply to HELO
    QTest::addColumn<QString>("reason");

    const QByteArray line = "250-still talking\r\n";
    // Each piece comes half a second after the last, well within the silence limit, so only the
    // deadline for the whole reply can end this. Thirty seconds are 60 such pieces.
    QTest::newRow("250- lines every half second")
        << line << 500 << false
        << "The mail server 127.0.0.1 timed out while waiting for the reply to HELO: its reply did not end within 30 "
           "seconds";
    QTest::newRow("220- greeting every half second")
        << QByteArray("220-welcome\r\n") << 500 << true << "Could not connect to 127.0.0.1 - timed out";
    // The line has 19 bytes, so one piece is 19 * 4096 = 77824 bytes and passes the cap of 65536
    // by itself. With 0 the talking does not move the clock, so a size limit and not a deadline
    // must end the send.
    QTest::newRow("250- lines at full speed")
        << line.repeated(4096) << 0 << false
        << "The mail server 127.0.0.1 sent a reply longer than 65536 bytes while waiting for the reply to HELO";
    QTest::newRow("a line that never ends")
        << QByteArray(8192, 'x') << 0 << false
        << "The mail server 127.0.0.1 sent a reply line longer than 4096 bytes while waiting for the reply to HELO";
}

// A server that keeps talking without ever ending its reply: every wait has a deadline besides
// its silence limit, and the reply buffer has caps.
void tst_MailSend::endlessRepliesEndInTime()
{
    QFETCH(QByteArray, piece);
    QFETCH(int, everyMs);
    QFETCH(bool, greeting);
    QFETCH(QString, reason);
    testsupport::MockClock clock;
    modMail::MailSender &sender = modMail::MailSender::instance();
    sender.setTickIntervalForTesting(5);
    // An empty Reply leaves the client waiting: at once for the greeting, or after a 220 for the
    // answer to HELO.
    ScriptedSmtpServer server(greeting ? QList<Reply>{Reply{}} : QList<Reply>{{"220 hello\r\n"}, Reply{}});
    account(server.port(), false);
    QSignalSpy finished(&sender, &modMail::MailSender::finished);
    QVERIFY(modMail::SendBackupMail({}));
    // Talking starts only when the client waits for the reply under test; earlier pieces would be
    // taken for the answer to another step.
    QTRY_VERIFY(server.connections() == 1 && (greeting || server.received().startsWith("HELO ")));

    // The server talks until the client goes, or until two minutes of the clock have passed.
    QTimer talk;
    connect(&talk, &QTimer::timeout, this, [&] {
        if (clock.monotonicMs() > 120 * 1000 || !server.send(piece)) {
            talk.stop();
            return;
        }
        clock.advanceMs(everyMs);
    });
    talk.start(2);
    // Ends on either outcome, so a client that hangs gives the message below and not a bare
    // time-out. With half a second of the clock per turn of the 2 ms timer, thirty seconds take
    // about 60 turns.
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() || !talk.isActive(), 60000);
    QVERIFY2(!finished.isEmpty(), "the send never ended");
    QCOMPARE(finished.first().at(1).toString(), reason);
    QVERIFY(clock.monotonicMs() <= 35 * 1000); // the deadline, give or take the timers' turns
    QCOMPARE(core::shared().FailureReason, reason);
    QVERIFY(!core::shared().MailSucceeded);
}

void tst_MailSend::earlyAcceptanceFails_data()
{
    QTest::addColumn<Reply>("answer"); // to the first bytes of the message
    QTest::newRow("250 and close") << Reply{"250 kept\r\n", "CLOSE"};
    QTest::newRow("250 and the connection kept") << Reply{"250 kept\r\n"};
    QTest::newRow("221 and close") << Reply{"221 bye\r\n", "CLOSE"};
}

// A server that answers after the first bytes of the message never had it whole: only a reply
// after the end-of-data line has left counts.
void tst_MailSend::earlyAcceptanceFails()
{
    QFETCH(Reply, answer);
    testsupport::MockClock clock;
    QList<Reply> script = plainScript();
    // Entry 5 is the answer to the message. With the settings below it is given after 1024 bytes,
    // long before the 600 KiB attachment is through.
    script[5] = answer;
    ScriptedSmtpServer server(script);
    server.setReadChunk(16 * 1024);
    server.answerMessageAfter(1024);
    account(server.port(), false);
    modMail::MailRequest request;
    // Small enough that the whole message is written into the socket at once.
    request.MailAttachments = {writeFile(QStringLiteral("half.bin"), pattern(600 * 1024, 5))};
    const Outcome outcome = send(request);
    QVERIFY2(!outcome.succeeded, "a message the server never had whole counted as sent");
    QVERIFY2(outcome.reason.startsWith(
                 QLatin1String("The mail server 127.0.0.1 answered before the whole message was sent: ")),
             qPrintable(outcome.reason));
    QVERIFY(!core::shared().MailSucceeded);
    QVERIFY(!server.received().contains("\r\n.\r\n"));
}

// A server that reads steadily at 50 KiB a second of the program's clock (its own receive buffer
// small, as a slow reader's stays) takes a message of 8 MiB in minutes: as long as it keeps taking bytes, the send
// never times out.
void tst_MailSend::slowButMovingUploadSucceeds()
{
    testsupport::MockClock clock;
    modMail::MailSender &sender = modMail::MailSender::instance();
    sender.setTickIntervalForTesting(5);
    ScriptedSmtpServer server(plainScript());
    constexpr qint64 kPerSecond = 50 * 1024;
    server.setPaced(kPerSecond / 10);
    account(server.port(), false);
    QTimer reader;
    // A full read takes a tenth of a second's worth, 5120 bytes, and moves the clock by 5120 *
    // 1000 / 51200 = 100 ms. When nothing is read the clock stands still, so a slow machine cannot
    // cause a time-out.
    connect(&reader, &QTimer::timeout, this, [&] {
        // The clock moves with the bytes taken, not with the test's own pace.
        clock.advanceMs(server.readSome() * 1000 / kPerSecond);
    });
    reader.start(1);
    modMail::MailRequest request;
    // Base64 makes four characters of three bytes, so 8388608 bytes become about 11.2 million. At
    // 51200 a second that is some 218 seconds, which is why the last check can ask for more than
    // 200.
    const qint64 attachment = 8 * 1024 * 1024;
    request.MailAttachments = {writeFile(QStringLiteral("large.bin"), pattern(attachment, 3))};
    const Outcome outcome = send(request);
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason));
    // About 11 MiB encoded at 50 KiB a second: far past one 30-second limit.
    QVERIFY(clock.monotonicMs() > 200 * 1000);
}

void tst_MailSend::oneSendAtATime()
{
    testsupport::MockClock clock;
    ScriptedSmtpServer server(QList<Reply>{Reply{}});
    account(server.port(), false);
    modMail::MailSender &sender = modMail::MailSender::instance();
    QSignalSpy finished(&sender, &modMail::MailSender::finished);
    QSignalSpy status(&sender, &modMail::MailSender::statusChanged);
    QVERIFY(modMail::SendBackupMail({}));
    QVERIFY(sender.isBusy());
    QTRY_VERIFY(status.contains(QVariantList{QStringLiteral("Connected"), false}));
    core::shared().FailureReason = QStringLiteral("unchanged");

    modMail::MailRequest test;
    test.MailTestMode = true;
    // The second request is turned down at once: false comes back and a box tells the user, while
    // the first send and the state it reports through stay as they were.
    QVERIFY(!modMail::SendBackupMail(test));
    QCOMPARE(core::MessageBox::shown().size(), 1);
    QVERIFY(core::MessageBox::shown().first().text.contains(QLatin1String("being sent")));
    QCOMPARE(core::shared().FailureReason, QStringLiteral("unchanged"));
    QVERIFY(!core::shared().MailFinished);
    QVERIFY(!core::shared().CancelRequested);
    QVERIFY(sender.isBusy());

    // Thirty seconds let the first send time out, which leaves the sender idle for cleanup(). A
    // single finished signal shows that the refused request gave none.
    clock.advanceSecs(30);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(2).toBool(), false); // the run's mail ended, nothing else
}

void tst_MailSend::incompleteAccount()
{
    // Both places that hold a default recipient are emptied, as init() fills the second. Sender
    // and server are missing too, because account() has not been called yet.
    Settings::set(Settings::Key::txtEmailTo, QString());
    core::shared().CurrentProject.Dest[1].EmailID.clear();
    for (const bool testMail : {false, true}) {
        // Reset in each pass: the run's mail sets MailFinished and the test mail must leave it
        // false, so a value left from the first pass would spoil the second.
        core::shared().MailFinished = false;
        core::MessageBox::clearShown();
        modMail::MailRequest request;
        request.MailTestMode = testMail;
        const Outcome outcome = send(request);
        QVERIFY(!outcome.succeeded);
        QCOMPARE(core::shared().MailFinished, !testMail);
        if (testMail) {
            // The user asked for this mail: the box tells what is missing.
            QCOMPARE(core::MessageBox::shown().size(), 1);
            QCOMPARE(core::MessageBox::shown().first().text,
                     QStringLiteral("You must fill out email server preferences before sending mail."));
            QVERIFY(outcome.reason.isEmpty());
        } else {
            // A run may be a scheduled one nobody watches: no window, the reason instead.
            QVERIFY(core::MessageBox::shown().isEmpty());
            QCOMPARE(outcome.reason,
                     QStringLiteral("The mail account has no recipient, no sender address, no mail server"));
            QCOMPARE(core::shared().FailureReason, outcome.reason);
        }
    }

    // Addresses that would add commands of their own never reach a server.
    ScriptedSmtpServer server(plainScript());
    account(server.port(), false);
    // Sent as it is, this address would end the MAIL FROM line early and add a RCPT TO line of its
    // own. It is set after account(), which stores a valid sender.
    Settings::set(Settings::Key::txtEmailFrom, QStringLiteral("a@b.test>\r\nRCPT TO:<other@b.test"));
    modMail::MailRequest request;
    request.MailTo = QStringLiteral("run@korvane.test");
    const Outcome outcome = send(request);
    QVERIFY(!outcome.succeeded);
    QVERIFY(outcome.reason.contains(QLatin1String("control character")));
    QCOMPARE(server.connections(), 0);
}

QTEST_MAIN(tst_MailSend)
#include "tst_mailsend.moc"
