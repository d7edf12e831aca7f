#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "archive/modHEX.h"
#include "core/Prompts.h"
#include "core/Settings.h"
#include "core/SharedState.h"
#include "core/modLanguages.h"
#include "core/testsupport/SmtpTestServer.h"
#include "engine/Delivery.h"
#include "engine/tests/RunFixture.h"
#include "mail/MailMessage.h"
#include "mail/modMail.h"
#include "mail/tests/MailDecode.h"
#include "mail/tests/ScriptedSmtpServer.h"
#include "mail/tests/TestCertificates.h"

using namespace enginetest;
using core::Settings;

namespace
{

/// An address a mail server would refuse: longer than a mail command takes.
QString longAddress()
{
    return QString(MailMessage::kMaxAddressOctets, QLatin1Char('a')) + QStringLiteral("@korvane.test");
}

const QString kPassword = QStringLiteral("s3cret");

// Writes the account of a send to 127.0.0.1:port; its password is the test server's.
void account(quint16 port, bool tls)
{
    Settings::set(Settings::Key::txtEmailFrom, QStringLiteral("backup@korvane.test"));
    Settings::set(Settings::Key::txtServer, QStringLiteral("127.0.0.1"));
    Settings::set(Settings::Key::txtPort, QString::number(port));
    Settings::set(Settings::Key::txtUsername, QStringLiteral("mailer"));
    Settings::set(Settings::Key::txtPassword2, QStringLiteral("s3cret pass"));
    Settings::set(Settings::Key::chkAuth, QStringLiteral("1"));
    Settings::set(Settings::Key::chkSSL, tls ? QStringLiteral("1") : QStringLiteral("0"));
}

// The user's file an attachment stands for: decrypted and unzipped as a restore does.
QByteArray unpacked(const maildecode::Attachment &attachment, const QString &folder)
{
    QDir().mkpath(folder);
    QString path = folder + QStringLiteral("/") + attachment.name;
    writeFile(path, attachment.bytes);
    if (path.endsWith(QLatin1String(".bf"))) {
        const QString plain = path.chopped(3);
        if (!modHEX::BlowfishDecryptFile(path, plain, kPassword)) {
            return "cannot decrypt " + path.toUtf8();
        }
        path = plain;
    }
    if (path.endsWith(QLatin1String(".zip"))) {
        const QString into = folder + QStringLiteral("/unzipped");
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"),
                    {QStringLiteral("-q"), QStringLiteral("-o"), path, QStringLiteral("-d"), into});
        const QStringList files = unzip.waitForFinished() && unzip.exitCode() == 0 ? filesBelow(into) : QStringList();
        if (files.size() != 1) {
            return "unzip of " + path.toUtf8() + " gave " + files.join(u',').toUtf8();
        }
        path = into + QStringLiteral("/") + files.first();
        const QByteArray bytes = readAll(path);
        QDir(into).removeRecursively();
        return bytes;
    }
    return readAll(path);
}

} // namespace

class tst_MailDelivery : public RunTestCase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void packingModes_data();
    void packingModes();
    void longNamesAttachUnderTheirNames_data();
    void longNamesAttachUnderTheirNames();
    void mailFailureLeavesTheNextDestination_data();
    void mailFailureLeavesTheNextDestination();
    void cancelDuringTheSend();
    void runListUnreadableWhenTheStepStarts();

private:
    core::BackupSetRecord record(int compression, int protect) const
    {
        core::BackupSetRecord set;
        set.ItemName = QStringLiteral("Daily");
        set.ItemType = 1;
        set.DestCount = 1;
        set.RotationType = 2;
        set.CurrentDestination = 1;
        set.Compression = static_cast<qint16>(compression);
        set.ProtectData = static_cast<qint16>(protect);
        set.ZIPName = QStringLiteral("My Backup.zip");
        set.BFPassword = kPassword;
        set.Dest[1].Type = 3;
        set.Dest[1].EmailID = QStringLiteral("archive@korvane.test");
        return set;
    }

    /// Runs the set once; returns its set file's text afterwards.
    QString run(engine::RunSet &set, FakeWindow *window = nullptr)
    {
        FakeWindow own;
        engine::BackupDelivery delivery;
        engine::BackupRun backup(set, window != nullptr ? window : &own, nullptr, &delivery);
        backup.RunBackup();
        m_archive = delivery.archivePath();
        return QString::fromUtf8(readAll(set.setFile));
    }

    TestCertificates m_certs;
    QString m_archive;
};

void tst_MailDelivery::initTestCase()
{
    QVERIFY(m_certs.makeAuthority(QStringLiteral("ca")));
    QVERIFY(m_certs.makeServer(QStringLiteral("good"), QStringLiteral("ca"), QStringLiteral("IP:127.0.0.1")));
    modLanguages::RegisterDefaultMessages();
}

void tst_MailDelivery::init()
{
    m_run = std::make_unique<RunHome>();
    core::MessageBox::setTestMode(true);
    modMail::MailSender::instance().setCaCertificatesForTesting(m_certs.authority(QStringLiteral("ca")));
}

void tst_MailDelivery::cleanup()
{
    // A send still under way (a cancelled run's) ends on its time-out before its server goes.
    m_run->clock.advanceSecs(60);
    QTRY_VERIFY_WITH_TIMEOUT(!modMail::MailSender::instance().isBusy(), 10000);
    modMail::MailSender::instance().setCaCertificatesForTesting({});
    core::MessageBox::setTestMode(false);
    m_run.reset();
}

void tst_MailDelivery::packingModes_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("protect");
    QTest::addColumn<bool>("tls");
    QTest::newRow("copies") << 0 << 0 << false;
    QTest::newRow("copies encrypted") << 0 << 1 << false;
    QTest::newRow("one archive") << 1 << 0 << false;
    QTest::newRow("one archive encrypted") << 1 << 1 << false;
    QTest::newRow("archive per file") << 2 << 0 << false;
    QTest::newRow("archive per file encrypted") << 2 << 1 << false;
    QTest::newRow("one archive over TLS") << 1 << 0 << true;
    QTest::newRow("archive per file encrypted over TLS") << 2 << 1 << true;
}

// One mail with the run's files: the received attachments are the set's files (or its archive)
// byte for byte; nothing packed for the mail is left behind.
void tst_MailDelivery::packingModes()
{
    QFETCH(int, compression);
    QFETCH(int, protect);
    QFETCH(bool, tls);
    testsupport::SmtpTestServer::Options options;
    if (tls) {
        options.certificateFile = m_certs.certificate(QStringLiteral("good"));
        options.keyFile = m_certs.key(QStringLiteral("good"));
    }
    testsupport::SmtpTestServer server(options);
    QVERIFY2(server.start(), server.diagnostics().constData());
    account(server.port(), tls);

    // Two files of the same name: their packed forms must not overwrite each other.
    QList<QByteArray> contents = {QByteArray("alpha"), QByteArray(70000, 'b') + "end", QByteArray("charlie\0\r\n", 10)};
    writeFile(src(QStringLiteral("a.txt")), contents.at(0));
    writeFile(src(QStringLiteral("sub/a.txt")), contents.at(1));
    writeFile(src(QStringLiteral("c.bin")), contents.at(2));
    // A folder destination follows; while it runs, what was packed for the mail must be gone.
    core::BackupSetRecord r = record(compression, protect);
    r.DestCount = 2;
    r.Dest[2].Type = 1;
    r.Dest[2].LocalFolder = home(QStringLiteral("dest2"));
    engine::RunSet set = makeSet(r, {m_run->sources->path()});
    FakeWindow window;
    QStringList packedLeft = {QStringLiteral("folder destination not reached")};
    window.onStatus = [&](const QString &status) {
        if (status.startsWith(QLatin1String("[Moving files to the backup location]"))
            && m_run->link.updates.size() == 1) {
            packedLeft = filesBelow(home(QStringLiteral("systmp"))).filter(QStringLiteral("/mail/"));
        }
    };
    const QString text = run(set, &window);
    QVERIFY2(packedLeft.isEmpty(), qPrintable(packedLeft.join(u',')));
    QVERIFY2(m_run->link.updates.value(0).endsWith(QLatin1String("|Success|0:00:00")),
             qPrintable(m_run->link.updates.value(0)));

    QCOMPARE(stats(text, "Status"), QStringLiteral("Success"));
    // Only the folder destination writes a version line: a mail is nothing a restore can fetch.
    const QStringList versions =
        modGeneral::CutSection(text, QStringLiteral("VERSIONS")).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(versions.size(), 1);
    QVERIFY(versions.first().startsWith(QLatin1String("LAN|")));
    const auto messages = server.messages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().recipients, QStringList{QStringLiteral("archive@korvane.test")});
    const QList<maildecode::Attachment> got = maildecode::mimeAttachments(messages.first().content);
    if (compression == 1) {
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().name, QFileInfo(m_archive).fileName());
        QCOMPARE(got.first().bytes, readAll(m_archive));
    } else {
        QCOMPARE(got.size(), 3);
        QList<QByteArray> received;
        for (int i = 0; i < got.size(); ++i) {
            received << unpacked(got.at(i), home(QStringLiteral("received/%1").arg(i)));
        }
        std::sort(received.begin(), received.end());
        std::sort(contents.begin(), contents.end());
        QCOMPARE(received, contents);
        // Nothing was packed beside the sources.
        QCOMPARE(filesBelow(m_run->sources->path()),
                 QStringList({QStringLiteral("a.txt"), QStringLiteral("c.bin"), QStringLiteral("sub/a.txt")}));
    }
    const QStringList lines = log();
    QVERIFY(lines.contains(QStringLiteral("Performing Email Backup")));
    QVERIFY(lines.contains(QStringLiteral("Sending Mail")));
    QVERIFY(!core::shared().CancelRequested);
}

void tst_MailDelivery::longNamesAttachUnderTheirNames_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("protect");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("encoding");
    QTest::newRow("archive per file, 251 bytes") << 2 << 0 << 251 << ".zip"
                                                 << "MIME";
    QTest::newRow("archive per file, 255 bytes") << 2 << 0 << 255 << ".zip"
                                                 << "MIME";
    QTest::newRow("encrypted copy, 255 bytes") << 0 << 1 << 255 << ".bf"
                                               << "MIME";
    QTest::newRow("encrypted archive per file, 255 bytes, uuencoded") << 2 << 1 << 255 << ".zip.bf"
                                                                      << "UUEncode";
}

// What is packed for a file with a long name is packed under a name of the run's own: the mail
// carries it under the file's name and the packing's ending, which no local file could have.
void tst_MailDelivery::longNamesAttachUnderTheirNames()
{
    QFETCH(int, compression);
    QFETCH(int, protect);
    QFETCH(int, length);
    QFETCH(QString, ending);
    QFETCH(QString, encoding);
    testsupport::SmtpTestServer server;
    QVERIFY2(server.start(), server.diagnostics().constData());
    account(server.port(), false);
    Settings::set(Settings::Key::Encoding, encoding);
    const QString longName = QString(length - 4, QLatin1Char('l')) + QStringLiteral(".txt");
    writeFile(src(QStringLiteral("a.txt")), "alpha");
    writeFile(src(longName), "long");
    engine::RunSet set = makeSet(record(compression, protect), {m_run->sources->path()});
    const QString text = run(set);
    Settings::set(Settings::Key::Encoding, QStringLiteral("MIME"));

    QCOMPARE(stats(text, "Status"), QStringLiteral("Success"));
    QCOMPARE(server.messages().size(), 1);
    const QByteArray content = server.messages().first().content;
    const QList<maildecode::Attachment> got =
        encoding == QLatin1String("MIME") ? maildecode::mimeAttachments(content) : maildecode::uuAttachments(content);
    QStringList names;
    for (const maildecode::Attachment &attachment : got) {
        names << attachment.name;
        // Written under a short name: the received one may be longer than a local file's may be.
        const maildecode::Attachment saved{QStringLiteral("f") + ending, attachment.bytes};
        QCOMPARE(unpacked(saved, home(QStringLiteral("received/%1").arg(names.size()))),
                 readAll(src(attachment.name.chopped(ending.size()))));
    }
    names.sort();
    QCOMPARE(names, QStringList({QStringLiteral("a.txt") + ending, longName + ending}));
}

void tst_MailDelivery::mailFailureLeavesTheNextDestination_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("reason");
    QTest::newRow("sent") << ""
                          << "";
    QTest::newRow("server refuses the connection") << "refused"
                                                   << "";
    QTest::newRow("server never answers") << "silent"
                                          << "Could not connect to 127.0.0.1 - timed out";
    QTest::newRow("account without a server") << "account"
                                              << "(Destination1 EMAIL = FAILURE, the mail account has no mail server)";
    QTest::newRow("destination without a recipient")
        << "recipient"
        << "(Destination1 EMAIL = FAILURE, the destination names no recipient)";
    // In the words of the send, which refuses such an address too.
    QTest::newRow("recipient address too long")
        << "long recipient"
        << QString(u"(Destination1 EMAIL = FAILURE, " + MailMessage::RecipientProblem(longAddress()) + u')');
    QTest::newRow("sender address too long")
        << "long sender"
        << QString(u"(Destination1 EMAIL = FAILURE, " + MailMessage::SenderProblem(longAddress()) + u')');
}

// E-mail, then a folder, all destinations per run: whatever became of the mail, the folder gets
// the run's archive, and the run is not cancelled.
void tst_MailDelivery::mailFailureLeavesTheNextDestination()
{
    QFETCH(QString, failure);
    QFETCH(QString, reason);
    testsupport::MockClock &clock = m_run->clock;
    testsupport::SmtpTestServer server;
    ScriptedSmtpServer silent(QList<ScriptedSmtpServer::Reply>{ScriptedSmtpServer::Reply{}});
    QVERIFY2(server.start(), server.diagnostics().constData());
    account(server.port(), false);
    if (failure == QLatin1String("refused")) {
        ScriptedSmtpServer closed({});
        closed.close();
        account(closed.port(), false);
    } else if (failure == QLatin1String("silent")) {
        account(silent.port(), false);
    } else if (failure == QLatin1String("account")) {
        Settings::set(Settings::Key::txtServer, QString());
    } else if (failure == QLatin1String("long sender")) {
        Settings::set(Settings::Key::txtEmailFrom, longAddress());
    }

    writeFile(src(QStringLiteral("a.txt")), "alpha");
    core::BackupSetRecord r = record(1, 1);
    r.DestCount = 2;
    r.Dest[2].Type = 1;
    r.Dest[2].LocalFolder = home(QStringLiteral("dest2"));
    if (failure == QLatin1String("recipient")) {
        r.Dest[1].EmailID = QStringLiteral("  ");
    } else if (failure == QLatin1String("long recipient")) {
        r.Dest[1].EmailID = longAddress();
    }
    engine::RunSet set = makeSet(r, {src(QStringLiteral("a.txt"))});
    FakeWindow window;
    window.onStatus = [&clock, failure](const QString &status) {
        // The silent server holds the send until the mail client's time-out.
        if (failure == QLatin1String("silent") && status == QLatin1String("Connected")) {
            clock.advanceSecs(30);
        }
    };
    const QString text = run(set, &window);

    // The folder destination delivered the same encrypted archive the mail had.
    QCOMPARE(filesBelow(home(QStringLiteral("dest2"))), QStringList{QStringLiteral("My_Backup.zip.bf")});
    QCOMPARE(readAll(home(QStringLiteral("dest2/My_Backup.zip.bf"))), readAll(m_archive));
    QVERIFY(!core::shared().CancelRequested);
    // The set list's row after the mail destination: "name|file|status|duration".
    const QString status = m_run->link.updates.value(0).section(u'|', 2, 2);
    // What the set records after its last destination names the mail's failure as well: the
    // folder's success does not hide it.
    const QString last = m_run->link.updates.value(1).section(u'|', 2, 2);
    QCOMPARE(stats(text, "Status"), last);
    if (failure.isEmpty()) {
        QCOMPARE(last, QStringLiteral("Success"));
        QCOMPARE(status, QStringLiteral("Success"));
        QCOMPARE(server.messages().size(), 1);
        QCOMPARE(maildecode::mimeAttachments(server.messages().first().content).first().bytes, readAll(m_archive));
        return;
    }
    QVERIFY2(status.startsWith(QLatin1String("FAILURE ")), qPrintable(status));
    if (!reason.isEmpty()) {
        QVERIFY2(status.contains(reason), qPrintable(status));
    } else {
        // The mail client's own words on the refused connection.
        QVERIFY2(status.size() > QStringLiteral("FAILURE ").size(), qPrintable(status));
    }
    QVERIFY(server.messages().isEmpty());
    if (reason.startsWith(QLatin1String("(Destination1 EMAIL = FAILURE, "))) {
        // Found before the step packs or sends anything.
        QVERIFY(!log().contains(QStringLiteral("Sending Mail")));
    }
    // No window, not even for the account: a scheduled run may have nobody to close it.
    QVERIFY(core::MessageBox::shown().isEmpty());
    QVERIFY(log().contains(QStringLiteral("Backup Complete: Success!")));
    QVERIFY2(last.startsWith(status + QStringLiteral(" (Destination2 LAN = Success)")), qPrintable(last));
    QVERIFY2(status.startsWith(QLatin1String("FAILURE (Destination1 EMAIL = FAILURE")), qPrintable(status));
    QCOMPARE(log().constLast(), QStringLiteral("Overall Status: FAILURE"));
    // The set keeps the version the folder received.
    QCOMPARE(versionLines(text).size(), 1);
}

// A Cancel while the mail is on its way ends the run in its cancel path; later destinations get
// nothing.
void tst_MailDelivery::cancelDuringTheSend()
{
    ScriptedSmtpServer silent(QList<ScriptedSmtpServer::Reply>{ScriptedSmtpServer::Reply{}});
    account(silent.port(), false);
    writeFile(src(QStringLiteral("a.txt")), "alpha");
    core::BackupSetRecord r = record(1, 0);
    r.DestCount = 2;
    r.Dest[2].Type = 1;
    r.Dest[2].LocalFolder = home(QStringLiteral("dest2"));
    engine::RunSet set = makeSet(r, {src(QStringLiteral("a.txt"))});
    FakeWindow window;
    window.onStatus = [](const QString &status) {
        if (status == QLatin1String("Connected")) {
            core::shared().CancelRequested = true;
        }
    };
    const QString text = run(set, &window);
    QVERIFY2(stats(text, "Status").contains(QLatin1String("CANCELLED")), qPrintable(stats(text, "Status")));
    QVERIFY(!QFileInfo::exists(home(QStringLiteral("dest2"))) || filesBelow(home(QStringLiteral("dest2"))).isEmpty());
}

// The run's list is gone when the e-mail step starts: nothing is sent, and the step fails
// instead of mailing an empty message as a success.
void tst_MailDelivery::runListUnreadableWhenTheStepStarts()
{
    testsupport::SmtpTestServer server;
    QVERIFY2(server.start(), server.diagnostics().constData());
    account(server.port(), false);
    writeFile(src(QStringLiteral("a.txt")), "alpha");
    engine::RunSet set = makeSet(record(0, 0), {src(QStringLiteral("a.txt"))});
    const QString list = home(QStringLiteral("data/Daily.lst"));
    FakeWindow window;
    window.onStatus = [&list](const QString &status) {
        if (status == QLatin1String("[Moving files to the backup location]")) {
            QFile::remove(list);
        }
    };
    const QString text = run(set, &window);
    const QString status = stats(text, "Status");
    QVERIFY2(
        status.startsWith(QStringLiteral(
            "FAILURE (Destination1 EMAIL = FAILURE, the file list could not be read: No such file or directory (")),
        qPrintable(status));
    QVERIFY(server.messages().isEmpty());
    QVERIFY(!log().contains(QStringLiteral("Overall Status: Success")));
}

QTEST_MAIN(tst_MailDelivery)
#include "tst_maildelivery.moc"
