/*
 * Exercises clsSendMail from its property setters up to whole deliveries and checks both the
 * signals it emits and the bytes a server gets. The in-process peers listen on a loopback port
 * picked by the system and run on the same thread as the mail object, so they answer only while
 * send() or a later QTRY check lets the event loop run. A delivery case builds a peer, fills the
 * mail with address(), hooks an Outcome up with watch() and then calls send(), after which the
 * outcome is already complete. Time-outs run on a mock clock that ClockPusher moves on, so waits
 * of several seconds take milliseconds. The remaining cases call the static encoders and checkers
 * directly, and one delivers to a separate aiosmtpd process.
 */
#include <functional>
#include <map>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include "DnsResponder.h"
#include "core/Wait.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/SmtpTestServer.h"
#include "core/testsupport/TestHome.h"
#include "mail/clsSendMail.h"
#include "mail/modMXQuery.h"

namespace
{

/// A mail or POP3 peer on 127.0.0.1 that answers each command line through a script. After a
/// "354" reply it gathers the message up to the lone "." line, undoing the dot doubling the way
/// a server does, and answers "250".
class ScriptedPeer final : public QObject
{
public:
    // Sent as soon as a client connects. Left empty, nothing is written, and the client sees a
    // server that accepts the connection and then stays silent.
    QByteArray greeting = "220 peer ready\r\n";
    QByteArray messageReply = "250 queued\r\n"; // the answer to the whole message
    int splitAt = 0; // replies longer than this go out in two writes, the second a moment later
    // Maps one command line to its full reply, line end included. An empty result means silence,
    // except after QUIT. With no script set, each command gets "250 ok", DATA too, so message mode
    // is never entered and a delivery needs a script such as smtpReply.
    std::function<QByteArray(const QByteArray &)> script;
    // Each line received outside message mode, without its line end. Base64 answers to login
    // prompts land here as well. The list grows across connections and is not cleared by the peer.
    QList<QByteArray> commands;
    QList<QByteArray> messages;    // as a server reads them
    QList<QByteArray> rawMessages; // as they came on the wire
    // Accepted connections so far. Zero proves that a send was refused before the network was
    // touched, and one after two sends proves that the connection was reused.
    int connections = 0;

    ScriptedPeer()
    {
        // Port 0 lets the system choose a free port, which port() then reports, so peers can run
        // side by side: popBeforeSmtp() needs two at once.
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = m_server.nextPendingConnection();
            ++connections;
            // The input buffer and the message flag belong to the peer, not to the socket. They
            // are reset here so that an unfinished line or message from an earlier connection
            // can't leak into the new one. This supports clients one after another, not two
            // talking at the same time.
            m_in.clear();
            m_inData = false;
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                onData(s);
            });
            if (!greeting.isEmpty()) {
                s->write(greeting);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QStringList commandTexts() const
    {
        QStringList out;
        for (const QByteArray &c : commands) {
            out << QString::fromLatin1(c);
        }
        return out;
    }

private:
    // Consumes the complete lines in the buffer and answers each in turn. TCP may deliver half a
    // line or several lines at once, so the rest after the last CR LF stays in m_in until the next
    // readyRead.
    void onData(QTcpSocket *s)
    {
        m_in += s->readAll();
        qsizetype end;
        // Only the pair CR LF ends a line. A bare CR or LF stays inside the line, so a client that
        // sends one shows up in commands or messages with it.
        while ((end = m_in.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_in.left(end);
            m_in.remove(0, end + 2);
            if (m_inData) {
                // The lone dot is compared before any dot is removed. A body line of one dot
                // arrives as ".." and therefore doesn't end the message.
                if (line == ".") {
                    m_inData = false;
                    messages << m_message;
                    rawMessages << m_raw;
                    s->write(messageReply);
                } else {
                    m_raw += line + "\r\n";
                    // Takes off one leading dot only: "..hidden" on the wire becomes ".hidden"
                    // here, while m_raw keeps both dots so that a case can check the doubling
                    // itself.
                    m_message += (line.startsWith('.') ? line.mid(1) : line) + "\r\n";
                }
                continue;
            }
            commands << line;
            QByteArray reply = script ? script(line) : QByteArray("250 ok\r\n");
            // Message mode depends on the reply as well as the command. A script that refuses DATA
            // leaves the peer reading commands.
            if (line == "DATA" && reply.startsWith("354")) {
                m_inData = true;
                m_message.clear();
                m_raw.clear();
            }
            if (line == "QUIT") {
                // An empty script result can't silence QUIT: the peer says goodbye anyway.
                // disconnectFromHost() closes the socket only after the pending reply has been
                // written.
                s->write(reply.isEmpty() ? QByteArray("221 bye\r\n") : reply);
                s->disconnectFromHost();
                continue;
            }
            // Cuts a reply in two to check that the client waits for a whole line. With splitAt at
            // 12, the 18 bytes of "334 VXNlcm5hbWU6" and its line end go out as "334 VXNlcm5h"
            // and, 20 ms later, "bWU6" with the line end.
            if (splitAt > 0 && reply.size() > splitAt) {
                s->write(reply.left(splitAt));
                // Pushes the first piece out now. Without it both pieces could sit in the socket's
                // buffer and leave together.
                s->flush();
                const QByteArray rest = reply.mid(splitAt);
                // The socket is the timer's context object, so the second write is dropped if the
                // socket has been destroyed in the meantime.
                QTimer::singleShot(20, s, [s, rest] {
                    s->write(rest);
                });
            } else {
                s->write(reply);
            }
        }
    }

    QTcpServer m_server;
    QByteArray m_in;
    bool m_inData = false;
    // The message being gathered, with doubled dots undone. It and m_raw are cleared when DATA is
    // accepted and copied to the public lists at the lone dot, so a message that breaks off is not
    // listed.
    QByteArray m_message;
    QByteArray m_raw;
};

/// The usual answers of a mail server.
QByteArray smtpReply(const QByteArray &line)
{
    // The 354 is what switches ScriptedPeer to message mode. Scripts that alter a single answer
    // fall back on this function for the other lines.
    if (line == "DATA") {
        return "354 go ahead\r\n";
    }
    if (line == "QUIT") {
        return "221 bye\r\n";
    }
    return "250 ok\r\n";
}

// What one mail object has signalled since watch() was called. The cases compare the complete
// failures list, so a failure reported twice is caught as well as a missing one.
struct Outcome
{
    int succeeded = 0;
    QStringList failures;
    QStringList statuses;
};

// Must be called before send(), since earlier signals are not recovered. The outcome is captured
// by reference and has to be alive whenever the mail emits; the connections themselves end with
// the mail object.
void watch(clsSendMail &mail, Outcome &outcome)
{
    QObject::connect(&mail, &clsSendMail::SendSuccesful, &mail, [&] {
        ++outcome.succeeded;
    });
    QObject::connect(&mail, &clsSendMail::SendFailed, &mail, [&](const QString &e) {
        outcome.failures << e;
    });
    QObject::connect(&mail, &clsSendMail::Status, &mail, [&](const QString &s) {
        outcome.statuses << s;
    });
}

/// Moves the injected clock on while the class waits for a peer that stays silent.
class ClockPusher final
{
public:
    // Each 2 ms of real time adds one second of mock time while the condition holds, so a 5 second
    // time-out is over after about five ticks. The condition keeps time still until the peer has
    // reached the silent step; otherwise an earlier, healthy wait could run out first. The clock
    // is held by reference and must outlive the pusher.
    explicit ClockPusher(testsupport::MockClock &clock, const std::function<bool()> &when = {})
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [&clock, when] {
            if (!when || when()) {
                clock.advanceMs(1000);
            }
        });
        // The timer fires only while an event loop runs, so mock time moves on while the class
        // under test waits and processes events.
        m_timer.start(2);
    }

private:
    QTimer m_timer;
};

// Gives the mail everything a delivery needs: host, port, sender, one recipient, subject and text.
// Cases call it first and then override single properties.
void address(clsSendMail &mail, quint16 port)
{
    // Set before the host because setSMTPHost() judges a name by the level in force. At level 0
    // even a single-label name is accepted, as the "stricter level" row of propertyWrites shows.
    mail.setSMTPHostValidation(0);
    mail.setSMTPHost(QStringLiteral("127.0.0.1"));
    mail.setSMTPPort(port);
    mail.setConnectTimeout(5);
    // In seconds. greetingTimesOut() relies on this value when it expects at least 5000 ms of mock
    // time to have passed.
    mail.setMessageTimeout(5);
    mail.setFrom(QStringLiteral("backup@example.com"));
    mail.setRecipient(QStringLiteral("ops@example.com"));
    mail.setSubject(QStringLiteral("Nightly"));
    mail.setMessage(QStringLiteral("All done."));
}

using Setter = std::function<void(clsSendMail &, const QString &)>;
using Getter = std::function<QString(const clsSendMail &)>;

// Lets data rows name a property as text. Each entry pairs a setter taking a string with a getter
// returning one; numeric properties convert on the way, and text that is not a number turns into
// 0. Lookups use at(), so a misspelt name throws instead of adding an empty entry.
const std::map<QString, std::pair<Setter, Getter>> &properties()
{
    static const std::map<QString, std::pair<Setter, Getter>> table = {
        {"Recipient", {&clsSendMail::setRecipient, &clsSendMail::Recipient}},
        {"CcRecipient", {&clsSendMail::setCcRecipient, &clsSendMail::CcRecipient}},
        {"BccRecipient", {&clsSendMail::setBccRecipient, &clsSendMail::BccRecipient}},
        {"RecipientDisplayName", {&clsSendMail::setRecipientDisplayName, &clsSendMail::RecipientDisplayName}},
        {"from", {&clsSendMail::setFrom, &clsSendMail::from}},
        {"FromDisplayName", {&clsSendMail::setFromDisplayName, &clsSendMail::FromDisplayName}},
        {"Subject", {&clsSendMail::setSubject, &clsSendMail::Subject}},
        {"ReplyToAddress", {&clsSendMail::setReplyToAddress, &clsSendMail::ReplyToAddress}},
        {"Delimiter", {&clsSendMail::setDelimiter, &clsSendMail::Delimiter}},
        {"ContentBase", {&clsSendMail::setContentBase, &clsSendMail::ContentBase}},
        {"Attachment", {&clsSendMail::setAttachment, &clsSendMail::Attachment}},
        {"SMTPHost", {&clsSendMail::setSMTPHost, &clsSendMail::SMTPHost}},
        {"ConnectRetry",
         {[](clsSendMail &m, const QString &v) {
              m.setConnectRetry(v.toInt());
          },
          [](const clsSendMail &m) {
              return QString::number(m.ConnectRetry());
          }}},
        {"ConnectTimeout",
         {[](clsSendMail &m, const QString &v) {
              m.setConnectTimeout(v.toInt());
          },
          [](const clsSendMail &m) {
              return QString::number(m.ConnectTimeout());
          }}},
        {"MaxRecipients",
         {[](clsSendMail &m, const QString &v) {
              m.setMaxRecipients(v.toInt());
          },
          [](const clsSendMail &m) {
              return QString::number(m.MaxRecipients());
          }}},
        {"SMTPPort",
         {[](clsSendMail &m, const QString &v) {
              m.setSMTPPort(v.toInt());
          },
          [](const clsSendMail &m) {
              return QString::number(m.SMTPPort());
          }}},
        {"Priority",
         {[](clsSendMail &m, const QString &v) {
              m.setPriority(v.toInt());
          },
          [](const clsSendMail &m) -> QString {
              // Joins number and text so that one comparison covers both. Priority 2 after 5 reads
              // "2/Low": the number changes while the text stays from the earlier write.
              return QString::number(m.Priority()) + QLatin1Char('/') + m.PriorityText();
          }}},
        {"EmailAddressValidation",
         {[](clsSendMail &m, const QString &v) {
              m.setEmailAddressValidation(v.toInt());
          },
          [](const clsSendMail &m) {
              return QString::number(m.EmailAddressValidation());
          }}},
        {"SMTPHostValidation",
         {[](clsSendMail &m, const QString &v) {
              m.setSMTPHostValidation(v.toInt());
          },
          [](const clsSendMail &m) {
              return QString::number(m.SMTPHostValidation());
          }}},
    };
    return table;
}

} // namespace

// Qt Test runs each private slot as a case of its own and calls it once per row where a slot of
// the same name ending in _data exists. The cases share no members, so each builds its own mail
// and peer.
class TestSendMail final : public QObject
{
    Q_OBJECT

private slots:
    // Each row writes properties in order, then checks one stored value and the whole list of
    // messages. Refused input is handled in two ways: bad text such as a subject with a line break
    // is stored and reported, while an out-of-range number or a malformed host leaves the former
    // value in place.
    void propertyWrites_data()
    {
        QTest::addColumn<QStringList>("writes"); // "Property=value", in order
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("errors");
        const QString rcpt = QStringLiteral("Missing or Invalid Recipient E-mail Address");
        // The list must match completely, so an empty one proves that an earlier message was
        // withdrawn. "Recipient=a@host" leaves a complaint, and the valid list written after it
        // removes it. Rows without a preceding write of the same property show the default, such
        // as 40 for ConnectTimeout after 121 is refused.
        const struct
        {
            const char *tag;
            QStringList writes;
            const char *property, *expected;
            QStringList errors;
        } cases[] = {
            {"second recipient single-label",
             {"Recipient=a@example.com;b@host"},
             "Recipient",
             "a@example.com;b@host",
             {rcpt}},
            {"valid list clears the message",
             {"Recipient=a@host", "Recipient= a@example.com ; b@t.co"},
             "Recipient",
             "a@example.com;b@t.co",
             {}},
            {"tabs and line pairs cleaned", {"CcRecipient=a@exam\tple.com\r\n"}, "CcRecipient", "a@example.com", {}},
            {"lone line feed refused unvalidated",
             {"EmailAddressValidation=0", "Recipient=a@x.com\nRCPT TO:<b@y.com>"},
             "EmailAddressValidation",
             "0",
             {rcpt}},
            {"bcc with carriage return",
             {"BccRecipient=a@x.com\rDATA"},
             "BccRecipient",
             "a@x.com\rDATA",
             {"Invalid Bcc: Recipient E-mail Address"}},
            {"sender with line feed",
             {"from=a@x.com\nBcc: c@z.com"},
             "from",
             "a@x.com\nBcc: c@z.com",
             {"Missing or Invalid Sender E-mail Address"}},
            {"sender name with line feed",
             {"FromDisplayName=Ops\nBcc: c@z.com"},
             "FromDisplayName",
             "Ops\nBcc: c@z.com",
             {"Invalid Sender Display Name"}},
            {"recipient name with CR",
             {"RecipientDisplayName=Ops\rX"},
             "RecipientDisplayName",
             "Ops\rX",
             {"Invalid Recipient Display Name"}},
            {"subject with line break",
             {"Subject=Hi\r\nBcc: c@z.com"},
             "Subject",
             "Hi\r\nBcc: c@z.com",
             {"Invalid Subject"}},
            {"subject rewritten clean", {"Subject=Hi\nX", "Subject=Hi\tthere"}, "Subject", "Hi\tthere", {}},
            {"reply-to with line break",
             {"ReplyToAddress=a@x.com\r\nX: y"},
             "ReplyToAddress",
             "a@x.com\r\nX: y",
             {"Invalid Reply-to Address"}},
            {"delimiter keeps one character", {"Delimiter=; "}, "Delimiter", ";", {}},
            {"no delimiter, one entry",
             {"Delimiter=", "CcRecipient=a@example.com, b@example.com"},
             "CcRecipient",
             "a@example.com, b@example.com",
             {"Invalid Cc: Recipient E-mail Address"}},
            {"other delimiter",
             {"Delimiter=,", "CcRecipient=a@example.com, b@example.com"},
             "CcRecipient",
             "a@example.com,b@example.com",
             {}},
            {"retry out of range kept", {"ConnectRetry=7", "ConnectRetry=25"}, "ConnectRetry", "7", {}},
            {"timeout out of range kept", {"ConnectTimeout=121"}, "ConnectTimeout", "40", {}},
            {"negative recipient limit", {"MaxRecipients=-5"}, "MaxRecipients", "5", {}},
            {"priority 1", {"Priority=1"}, "Priority", "1/High", {}},
            {"priority 2 keeps the text", {"Priority=5", "Priority=2"}, "Priority", "2/Low", {}},
            {"content base", {"ContentBase=www.example.com\\img"}, "ContentBase", "http://www.example.com/img/", {}},
            {"content base with scheme", {"ContentBase=HTTP://x/"}, "ContentBase", "HTTP://x/", {}},
            {"port out of range", {"SMTPPort=2525", "SMTPPort=70000"}, "SMTPPort", "2525", {"Invalid Remote Port"}},
            {"host by form, bad top label",
             {"SMTPHostValidation=1", "SMTPHost=mail.example.com", "SMTPHost=mail.example.c0m"},
             "SMTPHost",
             "mail.example.com",
             {"Invalid or Missing SMTP Host Name"}},
            {"stricter level checks the host again",
             {"SMTPHostValidation=0", "SMTPHost=mailhost", "SMTPHostValidation=1"},
             "SMTPHost",
             "mailhost",
             {"Invalid or Missing SMTP Host Name"}},
            {"missing attachment",
             {"Attachment=/nonexistent/a.zip"},
             "Attachment",
             "/nonexistent/a.zip",
             {"The file you tried to attach does not exist"}},
        };
        for (const auto &c : cases) {
            QTest::newRow(c.tag) << c.writes << QString::fromLatin1(c.property) << QString::fromLatin1(c.expected)
                                 << c.errors;
        }
    }
    void propertyWrites()
    {
        QFETCH(QStringList, writes);
        QFETCH(QString, property);
        QFETCH(QString, expected);
        QFETCH(QStringList, errors);
        // Built before the mail, because a new clsSendMail starts from stored settings. The
        // temporary home keeps settings from outside the case away from it.
        testsupport::TestHome home;
        clsSendMail mail;
        for (const QString &w : writes) {
            // Splits at the first equals sign only, so a value may contain more of them.
            // "Delimiter=" yields an empty value, which is how a row switches the delimiter off.
            const qsizetype eq = w.indexOf(QLatin1Char('='));
            properties().at(w.left(eq)).first(mail, w.mid(eq + 1));
        }
        QCOMPARE(properties().at(property).second(mail), expected);
        QCOMPARE(mail.errors(), errors);
    }

    // The rows sit on the edges of the check. The last label needs two letters at least and no
    // digit, yet "xn--p1ai" passes; a dotted address passes with 239 as its first number and fails
    // with 240. The part before the at sign may be empty, but a second at sign is refused.
    void addressesAndDomains_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        const struct
        {
            const char *address;
            bool valid;
        } cases[] = {
            {"ops@example.com", true},
            {"ops@t.co", true},
            {"ops@mail.example.photography", true},
            {"ops@x.xn--p1ai", true},
            {"ops@239.1.2.3", true},
            {"ops@240.1.2.3", false},
            {"a@b@example.com", false},
            {"ops@host", false},
            {"ops@example.c", false},
            {"ops@exa mple.com", false},
            {"ops@-x.com", false},
            {"ops@example..com", false},
            {"ops@example.c0m", false},
            {"@example.com", true},
        };
        for (const auto &c : cases) {
            QTest::newRow(c.address) << QString::fromLatin1(c.address) << c.valid;
        }
    }
    void addressesAndDomains()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(clsSendMail::IsValidEmailAddress(address), valid);
    }

    // Three instances live one after another on the same home. Each block destroys its instance
    // before the next is built, so a value can reach the next one only through the store.
    void settingsPersistBetweenInstances()
    {
        testsupport::TestHome home;
        {
            clsSendMail first;
            first.setPersistentSettings(true);
            first.setSMTPHostValidation(0);
            first.setSMTPHost(QStringLiteral("relay.example.com"));
            first.setSMTPPort(2525);
            first.setFrom(QStringLiteral("backup@example.com"));
            first.setUseAuthentication(true);
            first.setUsername(QStringLiteral("ops"));
            first.setPassword(QStringLiteral("secret"));
            first.setConnectRetry(25); // rejected: not stored
        }
        {
            clsSendMail second;
            QVERIFY(second.PersistentSettings());
            QCOMPARE(second.SMTPHost(), QStringLiteral("relay.example.com"));
            QCOMPARE(second.SMTPPort(), 2525);
            QCOMPARE(second.from(), QStringLiteral("backup@example.com"));
            QVERIFY(second.UseAuthentication());
            QCOMPARE(second.Username(), QStringLiteral("ops"));
            // The user name comes back but the password doesn't, so a program that relies on
            // stored settings has to set the password again for each instance.
            QCOMPARE(second.Password(), QString());
            // 4 is the default: the 25 given to the first instance was out of range and must not
            // have reached the store.
            QCOMPARE(second.ConnectRetry(), 4);
            // Makes the third instance start from defaults, with an empty host and port 25.
            second.setPersistentSettings(false);
        }
        clsSendMail third;
        QVERIFY(!third.PersistentSettings());
        QCOMPARE(third.SMTPHost(), QString());
        QCOMPARE(third.SMTPPort(), 25);
        // The store is the product's own, and the password is nowhere in it.
        const QByteArray store = home.read(QStringLiteral("config/korvane/user.conf"));
        QVERIFY(!store.isEmpty());
        // Still present although persistence was switched off by the second instance. Switching
        // off stops the values from being loaded; it doesn't erase them from the file.
        QVERIFY(store.contains("relay.example.com"));
        QVERIFY(!store.contains("secret"));
        QVERIFY(!store.contains("Parlemon"));
    }

    // The decoder is strict. A line break or a blank inside the text makes the whole result empty
    // instead of being skipped, so wrapped base64 has to be joined before it is passed in.
    void decodeBase64_data()
    {
        QTest::addColumn<QString>("encoded");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("prompt") << "VXNlcm5hbWU6"
                                << "Username:";
        QTest::newRow("one byte") << "YQ=="
                                  << "a";
        QTest::newRow("two bytes") << "YWI="
                                   << "ab";
        QTest::newRow("line break") << "VXNl\r\ncm5hbWU6"
                                    << "";
        QTest::newRow("blank") << "VXNl cm5h"
                               << "";
    }
    void decodeBase64()
    {
        QFETCH(QString, encoded);
        QFETCH(QString, decoded);
        QCOMPARE(clsSendMail::DecodeBase64String(encoded), decoded);
    }

    // Covers the two jobs of PrepareBody(): turning each kind of line end into CR LF and cutting
    // lines longer than 998 characters. It adds no line end after the last line.
    void bodyPreparation_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("prepared");
        const QString x(2000, QLatin1Char('x'));
        QTest::newRow("empty") << QString() << QString();
        // Without a blank the cut falls at exactly 998 characters: 2000 becomes 998, 998 and 4.
        QTest::newRow("2000 without blanks") << x << x.left(998) + "\r\n" + x.mid(998, 998) + "\r\n" + x.right(4);
        // 990 letters, a blank and 20 more letters make 1011 characters, over the limit. The cut
        // comes after the blank at position 991, and the blank stays at the end of the first line
        // so that no character is lost.
        const QString words = QString(990, QLatin1Char('a')) + " " + QString(20, QLatin1Char('b'));
        QTest::newRow("cut after the last blank")
            << words << QString(990, QLatin1Char('a')) + " \r\n" + QString(20, QLatin1Char('b'));
        // Line ends have to be converted before lengths are counted. Only then are the 999
        // characters after the CR a line of their own, cut into 998 and 1.
        QTest::newRow("bare CR goes out as CR LF") << "one\r" + x.left(999) << "one\r\n" + x.left(998) + "\r\n" + "x";
        // In "d\r\r\n" the first CR is a line end by itself and the following CR LF is another,
        // which gives an empty line. Treating the three characters as one end would swallow that
        // line.
        QTest::newRow("mixed line ends") << "a\r\nb\nc\rd\r\r\n"
                                         << "a\r\nb\r\nc\r\nd\r\n\r\n";
        // The boundary itself: a line of exactly 998 is not cut.
        QTest::newRow("998 stays whole") << x.left(998) << x.left(998);
        QTest::newRow("LF lines go out with CR LF") << "one\ntwo\n"
                                                    << "one\r\ntwo\r\n";
    }
    void bodyPreparation()
    {
        QFETCH(QString, body);
        QFETCH(QString, prepared);
        QCOMPARE(clsSendMail::PrepareBody(body), prepared);
    }

    // Checks the header encoder and both attachment encoders on inputs just below and just above
    // the point where they start a new line or refuse.
    void headerWordsAndEncoders()
    {
        // 50 characters, one of them outside ASCII, which forces encoding. The result is too long
        // for one encoded word: 42 characters go into the first and the remaining 8 into the
        // second.
        const QString accented = QString(49, QLatin1Char('a')) + QChar(0xE9);
        const QStringList words = clsSendMail::EncodeHeaderText(accented, false).split(QStringLiteral("\r\n"));
        QCOMPARE(words.size(), 2);
        QVERIFY(words[0].startsWith(QLatin1String("=?ISO-8859-1?B?")) && words[0].endsWith(QLatin1String("?=")));
        // The tab marks the second word as a continuation of the same header; without it a reader
        // would take the line for a new header.
        QVERIFY(words[1].startsWith(QLatin1String("\t=?ISO-8859-1?B?")));
        // Skips the tab and the 15 characters of the prefix, then drops the closing "?=". What is
        // left must decode to seven letters and the single byte 0xE9, so the text is Latin-1 and
        // not UTF-8.
        QCOMPARE(QByteArray::fromBase64(words[1].mid(16).chopped(2).toLatin1()), QByteArray("aaaaaaa\xe9"));
        QCOMPARE(clsSendMail::EncodeHeaderText(QStringLiteral("Nightly run"), false), QStringLiteral("Nightly run"));
        // The second argument asks for quotes around text that needs no encoding, as in a display
        // name. The subject-like text above is passed through without them.
        QCOMPARE(clsSendMail::EncodeHeaderText(QStringLiteral("Ops"), true), QStringLiteral("\"Ops\""));

        QCOMPARE(clsSendMail::Base64EncodeBytes("abcd"), QByteArray("YWJjZA==\r\n"));
        // 57 bytes make 76 base64 characters, a full line. Byte 58 starts a second one, and the
        // last line gets its CR LF too.
        QCOMPARE(clsSendMail::Base64EncodeBytes(QByteArray(57, 'a')).count("\r\n"), 1);
        QCOMPARE(clsSendMail::Base64EncodeBytes(QByteArray(58, 'a')).count("\r\n"), 2);
        const QByteArray bytes(46, 'A');
        // One length character plus 60 for the 45 bytes, with no line end. The length character is
        // 32 + 45 = 77, the letter M.
        QCOMPARE(clsSendMail::UUEncodeLine(bytes.left(45)).size(), 61);
        QCOMPARE(clsSendMail::UUEncodeLine(bytes.left(45)).left(1), QByteArray("M"));
        // The length 1 gives "!". The bits of A, 01000001, split into 16 and, filled up with
        // zeros, 16 again; adding 32 gives "0" twice. The missing two bytes show as "==".
        QCOMPARE(clsSendMail::UUEncodeLine("A"), QByteArray("!00=="));
        // A zero group is written as a backtick, not as a blank. The _qba literal is needed
        // because a plain string would end at its first zero byte and pass no data.
        QCOMPARE(clsSendMail::UUEncodeLine("\0\0\0"_qba), QByteArray("#````"));
        // More bytes than one line can state in its length character are refused with an empty
        // result, so callers have to cut the data into lines first.
        QCOMPARE(clsSendMail::UUEncodeLine(QByteArray(64, 'a')), QByteArray());
    }

    // The half-hour rows guard the sign. At -30 minutes the whole hours are 0 and carry no sign,
    // so it must be taken from the full offset to give "-0030" rather than "+0030".
    void timeZoneText_data()
    {
        QTest::addColumn<int>("offsetMinutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTC+1") << 60 << "+0100";
        QTest::newRow("UTC-5") << -300 << "-0500";
        QTest::newRow("UTC+5:30") << 330 << "+0530";
        QTest::newRow("UTC-0:30") << -30 << "-0030";
        QTest::newRow("UTC+0:30") << 30 << "+0030";
        QTest::newRow("UTC-9:30") << -570 << "-0930";
        QTest::newRow("UTC") << 0 << "+0000";
    }
    void timeZoneText()
    {
        QFETCH(int, offsetMinutes);
        QFETCH(QString, text);
        // The function takes seconds, while the rows give minutes for readability.
        QCOMPARE(clsSendMail::TimeZoneText(offsetMinutes * 60), text);
    }

    // The day of the month has no leading zero, while hours, minutes and seconds have two digits
    // each.
    void dateHeader()
    {
        const QDateTime when(QDate(2026, 1, 4), QTime(7, 5, 9));
        // The offset is the one valid at that date, not today's. In a zone with summer time the
        // two differ for part of the year.
        const QString expected = QStringLiteral("Sun, 4 Jan 2026 07:05:09 ")
                                 + clsSendMail::TimeZoneText(QTimeZone::systemTimeZone().offsetFromUtc(when));
        QCOMPARE(clsSendMail::DateHeaderText(when), expected);
    }

    // Each row breaks a single rule and is otherwise in order, so the failure text shows which
    // rule stopped the send.
    void repliesOutOfBoundsFail_data()
    {
        QTest::addColumn<QByteArray>("heloReply");
        QTest::addColumn<QByteArray>("messageReply");
        QTest::addColumn<QString>("failure");
        // 8000 continuation lines of 10 bytes make 80000, over the 65536 allowed. Each line is
        // short and the last one is a good 250, so only the total can be refused.
        QTest::newRow("reply over 64 KiB")
            << QByteArray("250-more\r\n").repeated(8000) + "250 ok\r\n"
            << QByteArray("250 queued\r\n") << "The SMTP Host sent a reply longer than 65536 bytes\r\n";
        // 5006 bytes in one line pass the line limit of 4096 while staying far below the limit for
        // the whole reply.
        QTest::newRow("line over 4 KiB") << QByteArray("250 ") + QByteArray(5000, 'x') + "\r\n"
                                         << QByteArray("250 queued\r\n")
                                         << "The SMTP Host sent a reply line longer than 4096 bytes\r\n";
        // 221 begins with a 2 like a success code, but the message counts as sent only after 250.
        // The failure text is then the server's own reply.
        QTest::newRow("221 to the message")
            << QByteArray("250 ok\r\n") << QByteArray("221 closing\r\n") << "221 closing\r\n";
    }
    // A reply past the caps ends the connection at once (an endless one would otherwise fill
    // memory until the time-out); only a 250 accepts the message.
    void repliesOutOfBoundsFail()
    {
        QFETCH(QByteArray, heloReply);
        QFETCH(QByteArray, messageReply);
        QFETCH(QString, failure);
        ScriptedPeer peer;
        peer.messageReply = messageReply;
        peer.script = [heloReply](const QByteArray &line) {
            return line.startsWith("HELO") ? heloReply : smtpReply(line);
        };
        clsSendMail mail;
        address(mail, peer.port());
        Outcome outcome;
        watch(mail, outcome);
        mail.send();
        QCOMPARE(outcome.failures, QStringList{failure});
        QCOMPARE(outcome.succeeded, 0);
    }

    // One refused recipient fails the whole send: the message isn't delivered to the accepted one
    // either.
    void refusedSecondRecipient()
    {
        ScriptedPeer peer;
        peer.script = [](const QByteArray &line) {
            return line == "RCPT TO: <b@example.com>" ? QByteArray("550 No such user\r\n") : smtpReply(line);
        };
        clsSendMail mail;
        address(mail, peer.port());
        mail.setRecipient(QStringLiteral("ops@example.com;b@example.com"));
        Outcome outcome;
        watch(mail, outcome);
        mail.send();
        QCOMPARE(outcome.failures, QStringList{QStringLiteral("550 No such user\r\n")});
        QCOMPARE(outcome.succeeded, 0);
        // The QUIT may still be on its way when send() returns. QTRY_VERIFY runs the event loop
        // until the peer has read it.
        QTRY_VERIFY(peer.commands.contains("QUIT"));
        QVERIFY(!peer.commands.contains("DATA"));
        // A server's refusal is reported by signal only. errors() is for property values that were
        // rejected.
        QVERIFY(mail.errors().isEmpty());
    }

    // Sends the same mail twice over a connection opened by hand and then checks the first message
    // in detail, headers, encodings and dots included.
    void twoSendsOnOneConnection()
    {
        ScriptedPeer peer;
        peer.script = smtpReply;
        clsSendMail mail;
        address(mail, peer.port());
        mail.setFromDisplayName(QStringLiteral("Backup"));
        mail.setRecipientDisplayName(QStringLiteral("Op\u00e9rateur"));
        mail.setCcRecipient(QStringLiteral("boss@example.com"));
        mail.setSubject(QStringLiteral("R\u00e9sum\u00e9 of the nightly run"));
        // A lone dot, a line that begins with one, and a long line whose cut leaves a dot first.
        mail.setMessage(QStringLiteral("first\r\n.\r\n.hidden\r\n") + QString(998, QLatin1Char('x'))
                        + QStringLiteral(".tail"));
        Outcome outcome;
        watch(mail, outcome);
        QSignalSpy progress(&mail, &clsSendMail::Progress);
        // An explicit Connect() keeps the connection open across sends, so no QUIT may appear
        // before Disconnect(). Both sends then share one greeting but each issues its own MAIL
        // FROM and RCPT TO.
        QVERIFY(mail.Connect());
        mail.send();
        mail.send();
        QCOMPARE(outcome.failures, QStringList());
        QCOMPARE(outcome.succeeded, 2);
        QCOMPARE(peer.connections, 1);
        QVERIFY(progress.size() > 2);
        QCOMPARE(progress.last().first().toInt(), 100);
        QVERIFY(!peer.commands.contains("QUIT"));
        QCOMPARE(peer.commands.count("MAIL FROM: <backup@example.com>"), 2);
        QCOMPARE(peer.commands.count("RCPT TO: <boss@example.com>"), 2);
        mail.Disconnect();
        // Disconnect() returns without the peer necessarily having read the QUIT, so the check has
        // to wait for it.
        QTRY_COMPARE(peer.commands.last(), QByteArray("QUIT"));

        QCOMPARE(peer.messages.size(), 2);
        const QString raw = QString::fromLatin1(peer.rawMessages.first());
        QVERIFY(raw.contains(QLatin1String("\r\n..\r\n..hidden\r\n")));
        // Proves the order of two steps. The long line is cut after 998 characters first, which
        // leaves ".tail" at the start of a line, and only then are leading dots doubled. Doubling
        // before the cut would miss this one, and the server would strip the dot.
        QVERIFY(raw.contains(QLatin1String("\r\n..tail\r\n")));
        const QString message = QString::fromLatin1(peer.messages.first());
        const qsizetype headerEnd = message.indexOf(QLatin1String("\r\n\r\n"));
        QStringList names;
        for (const QString &line : message.left(headerEnd).split(QStringLiteral("\r\n"))) {
            // A line that starts with a tab continues the header above it and has no name of its
            // own.
            if (!line.startsWith(QLatin1Char('\t'))) {
                names << line.section(QLatin1Char(':'), 0, 0);
            }
        }
        // The comparison is exact, so a header added, dropped or moved needs a change here.
        // longSubjectIsFolded() also relies on Date following Subject directly.
        QCOMPARE(names,
                 QStringList({"Message-ID",
                              "From",
                              "To",
                              "Cc",
                              "Subject",
                              "Date",
                              "MIME-Version",
                              "Content-Type",
                              "Content-Transfer-Encoding"}));
        QVERIFY(message.contains(QLatin1String("\r\nFrom: \"Backup\" <backup@example.com>\r\n")));
        // An encoded display name goes out without quotes, unlike the plain "Backup" in the From
        // line.
        QVERIFY(message.contains(QLatin1String("\r\nTo: =?ISO-8859-1?B?T3DpcmF0ZXVy?= <ops@example.com>\r\n")));
        // No display name was set for the copy recipient, so the address itself stands in as the
        // quoted name.
        QVERIFY(message.contains(QLatin1String("\r\nCc: \"boss@example.com\" <boss@example.com>\r\n")));
        QVERIFY(
            message.contains(QLatin1String("\r\nSubject: =?ISO-8859-1?B?UulzdW3pIG9mIHRoZSBuaWdodGx5IHJ1bg==?=\r\n")));
        // The date comes from the running clock, so only its shape is checked; dateHeader() checks
        // an exact value.
        QVERIFY(message.contains(
            QRegularExpression(QStringLiteral("\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d{1,2} [A-Z][a-z]{2} \\d{4} "
                                              "\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n"))));
        QVERIFY(message.contains(QLatin1String("Content-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\n"
                                               "Content-Transfer-Encoding: 7bit\r\n\r\nfirst\r\n.\r\n.hidden\r\n")));
        QVERIFY(message.contains(QString(998, QLatin1Char('x')) + QStringLiteral("\r\n.tail\r\n")));
    }

    // The expected lines must appear in the given order, with others allowed in between. The empty
    // last entry of the MIME row is the blank line after the encoded data.
    void attachmentsInBothEncodings_data()
    {
        QTest::addColumn<int>("encodeType");
        QTest::addColumn<QStringList>("expectedLines");
        QTest::newRow("MIME") << 0
                              << QStringList({"Content-Type: multipart/mixed;",
                                              "Content-Type: text/plain;",
                                              "Content-Type: application/zip;",
                                              "\tname=\"a.zip\"",
                                              "Content-Transfer-Encoding: base64",
                                              "\tfilename=\"a.zip\"",
                                              "YWJjZA==",
                                              ""});
        // Four bytes give the length character "$", 32 + 4. "abc" turns into "86)C"; the bits of
        // d, 01100100, split into 25 and 0, written as "9" and a backtick, and "==" fills the
        // group.
        QTest::newRow("uuencode") << 1 << QStringList({"begin 600 a.zip", "$86)C9`==", "end"});
    }
    void attachmentsInBothEncodings()
    {
        QFETCH(int, encodeType);
        QFETCH(QStringList, expectedLines);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("a.zip")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("abcd");
        // Closing writes the buffered bytes to disk; the mail opens the file by its path and would
        // otherwise find it empty.
        file.close();
        ScriptedPeer peer;
        peer.script = smtpReply;
        clsSendMail mail;
        address(mail, peer.port());
        mail.setEncodeType(encodeType);
        mail.setAttachment(file.fileName());
        Outcome outcome;
        watch(mail, outcome);
        mail.send();
        QCOMPARE(outcome.failures, QStringList());
        QVERIFY(outcome.statuses.contains(QStringLiteral("Sending Attachment, a.zip...")));
        QCOMPARE(peer.messages.size(), 1);
        const QStringList lines = QString::fromLatin1(peer.rawMessages.first()).split(QStringLiteral("\r\n"));
        qsizetype at = 0;
        for (const QString &expected : expectedLines) {
            const qsizetype found = lines.indexOf(expected, at);
            QVERIFY2(found >= 0, qPrintable(expected));
            // The next search starts behind this hit. That enforces the order and keeps two equal
            // entries from matching the same line.
            at = found + 1;
        }
        // Uuencoded data sits in the plain text of the message, so the MIME header must be absent
        // there and present in the other mode.
        QCOMPARE(lines.contains(QStringLiteral("MIME-Version: 1.0")), encodeType == 0);
    }

    void greetingTimesOut()
    {
        ScriptedPeer peer;
        // The peer accepts the connection but sends no greeting, so the client is left in its
        // first wait for a reply.
        peer.greeting.clear();
        // The wait is measured as elapsed time, so it lasts its whole length across midnight.
        testsupport::MockClock clock(QDateTime(QDate(2026, 12, 14), QTime(23, 59, 58)));
        // Time stands still until the peer has accepted the connection. The wait that runs out is
        // then the one for the greeting, not the one for the connection.
        ClockPusher push(clock, [&] {
            return peer.connections > 0;
        });
        clsSendMail mail;
        address(mail, peer.port());
        Outcome outcome;
        watch(mail, outcome);
        mail.send();
        QCOMPARE(outcome.failures,
                 QStringList{QStringLiteral("Timeout occurred: The SMTP Host did not respond to the request\r\n")});
        // A time-out that compared times of day could end early or never when the date changes two
        // seconds into the wait. The full five seconds must have passed.
        QVERIFY(clock.monotonicMs() >= 5000);
        QVERIFY(!peer.commands.contains("HELO example.com"));
    }

    // Each row is one course of the login dialogue. An empty entry among the replies means that
    // the peer falls silent at that step.
    void login_data()
    {
        QTest::addColumn<QByteArray>("ehlo");
        QTest::addColumn<QList<QByteArray>>("authReplies"); // to AUTH and each line after it
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QList<QByteArray>>("sent");
        const QByteArray offered = "250-peer\r\n250-SIZE 1000\r\n250 AUTH LOGIN PLAIN\r\n";
        const QByteArray user = "334 VXNlcm5hbWU6\r\n";
        const QByteArray pass = "334 UGFzc3dvcmQ6\r\n";
        QTest::newRow("accepted") << offered << QList<QByteArray>{user, pass, "235 ok\r\n"} << QString()
                                  << "Host Login OK!" << QList<QByteArray>{"b3Bz", "c2VjcmV0"};
        QTest::newRow("refused") << offered << QList<QByteArray>{user, pass, "535 bad credentials\r\n"}
                                 << "535 bad credentials\r\n"
                                 << "Host Login Failed!" << QList<QByteArray>{};
        // Both prompts are answered and then nothing comes. The failure is the general time-out
        // text, while the status still reports a failed login.
        QTest::newRow("silent") << offered << QList<QByteArray>{user, pass, QByteArray()}
                                << "Timeout occurred: The SMTP Host did not respond to the request\r\n"
                                << "Host Login Failed!" << QList<QByteArray>{};
        // A prompt the client doesn't recognise. Both an empty line and a "*" must reach the peer,
        // in either order as far as the check goes, and the message is still sent afterwards.
        QTest::newRow("unknown prompt") << offered << QList<QByteArray>{"334 Zm9v\r\n", "235 ok\r\n"} << QString()
                                        << "Host Login OK!" << QList<QByteArray>{"", "*"};
        // Without AUTH in the EHLO answer the login is skipped rather than treated as an error,
        // and the send goes on to succeed.
        QTest::newRow("not offered") << QByteArray("250-peer\r\n250 SIZE 1000\r\n") << QList<QByteArray>{} << QString()
                                     << "Login Not Supported by Host, Continuing..." << QList<QByteArray>{};
    }
    void login()
    {
        QFETCH(QByteArray, ehlo);
        QFETCH(QList<QByteArray>, authReplies);
        QFETCH(QString, failure);
        QFETCH(QString, status);
        QFETCH(QList<QByteArray>, sent);
        ScriptedPeer peer;
        peer.splitAt = 12; // replies arrive in pieces
        // -1 means that AUTH has not been seen. From AUTH on, each line from the client takes the
        // next prepared reply; when they are used up, the usual answers take over for the mail
        // commands and QUIT.
        int step = -1;
        bool silent = false;
        peer.script = [&](const QByteArray &line) -> QByteArray {
            if (line.startsWith("EHLO")) {
                return ehlo;
            }
            if (line == "AUTH Login") {
                step = 0;
            }
            if (step >= 0 && step < authReplies.size()) {
                // Must be set before the step moves on. It tells the clock pusher that this reply
                // is the silent one, so mock time starts to run only now.
                silent = authReplies[step].isEmpty();
                return authReplies[step++];
            }
            return smtpReply(line);
        };
        testsupport::MockClock clock;
        ClockPusher push(clock, [&] {
            return silent;
        });
        clsSendMail mail;
        address(mail, peer.port());
        mail.setUseAuthentication(true);
        mail.setUsername(QStringLiteral("ops"));
        mail.setPassword(QStringLiteral("secret"));
        Outcome outcome;
        watch(mail, outcome);
        mail.send();
        QCOMPARE(outcome.failures, failure.isEmpty() ? QStringList() : QStringList{failure});
        QCOMPARE(outcome.succeeded, failure.isEmpty() ? 1 : 0);
        QVERIFY(outcome.statuses.contains(status));
        // Checks only that the lines arrived, not their order. In the accepted row they are the
        // base64 forms of the user name and password set above.
        for (const QByteArray &line : sent) {
            QVERIFY2(peer.commands.contains(line), line.constData());
        }
    }

    // The SMTP host may be contacted only after the POP3 login has succeeded. The rows cover an
    // accepted, a refused and an unanswered password.
    void popBeforeSmtp_data()
    {
        QTest::addColumn<QByteArray>("passReply");
        QTest::addColumn<QString>("failure");
        QTest::newRow("logged in") << QByteArray("+OK welcome\r\n") << QString();
        QTest::newRow("refused") << QByteArray("-ERR denied\r\n") << "-ERR denied\r\n";
        QTest::newRow("no answer") << QByteArray()
                                   << "Timeout occurred: The SMTP Host did not respond to the request\r\n";
    }
    void popBeforeSmtp()
    {
        QFETCH(QByteArray, passReply);
        QFETCH(QString, failure);
        ScriptedPeer pop;
        // POP3 answers begin with "+OK" or "-ERR" instead of a number, so the peer's SMTP greeting
        // has to be replaced.
        pop.greeting = "+OK POP3 ready\r\n";
        bool passSeen = false;
        pop.script = [&](const QByteArray &line) {
            if (line.startsWith("PASS")) {
                // Set for every row, but only the row with an empty reply depends on it: the
                // time-out of the unanswered PASS can't begin before the clock moves.
                passSeen = true;
                return passReply;
            }
            return QByteArray("+OK\r\n");
        };
        ScriptedPeer smtp;
        smtp.script = smtpReply;
        testsupport::MockClock clock;
        ClockPusher push(clock, [&] {
            return passSeen;
        });
        clsSendMail mail;
        address(mail, smtp.port());
        mail.setPOP3Host(QStringLiteral("127.0.0.1"));
        // Redirects the POP3 connection to the port the system gave this peer.
        mail.setPop3PortForTesting(pop.port());
        mail.setUsePopAuthentication(true);
        mail.setUsername(QStringLiteral("ops"));
        mail.setPassword(QStringLiteral("secret"));
        Outcome outcome;
        watch(mail, outcome);
        mail.send();
        // mid() tolerates a shorter list, so a dialogue that breaks off early shows up as a failed
        // comparison and not as an access past the end.
        QCOMPARE(pop.commands.mid(0, 2), QList<QByteArray>({"USER ops", "PASS secret"}));
        QCOMPARE(outcome.failures, failure.isEmpty() ? QStringList() : QStringList{failure});
        QCOMPARE(outcome.statuses.contains(QStringLiteral("POP3 Authentication Successful...")), failure.isEmpty());
        // After a failed POP3 login no connection to the mail server is even opened.
        QCOMPARE(smtp.connections, failure.isEmpty() ? 1 : 0);
        if (failure.isEmpty()) {
            QCOMPARE(pop.commands.last(), QByteArray("QUIT"));
            QCOMPARE(outcome.succeeded, 1);
        }
    }

    // Values that must stop a send before any connection is made. In the last row the recipient
    // from address() and the two Bcc entries make three, over the limit of two.
    void refusedBeforeConnecting_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("explanation");
        QTest::newRow("subject with a header") << "Subject"
                                               << "Hi\r\nBcc: spy@example.org"
                                               << "Invalid Subject\r\n";
        QTest::newRow("recipient with a command") << "Recipient"
                                                  << "ops@example.com\nRCPT TO:<spy@example.org>"
                                                  << "Missing or Invalid Recipient E-mail Address\r\n";
        QTest::newRow("too many") << "BccRecipient"
                                  << "a@example.com;b@example.com"
                                  << "Too many recipients\r\n";
    }
    void refusedBeforeConnecting()
    {
        QFETCH(QString, property);
        QFETCH(QString, value);
        QFETCH(QString, explanation);
        ScriptedPeer peer;
        clsSendMail mail;
        address(mail, peer.port());
        // With address checking off, the recipient row shows that line breaks are refused
        // regardless. They would otherwise put a second command into the dialogue.
        mail.setEmailAddressValidation(0);
        mail.setMaxRecipients(2);
        properties().at(property).first(mail, value);
        Outcome outcome;
        watch(mail, outcome);
        mail.send();
        // The signal carries the message with CR LF appended, while errors() holds it without.
        QCOMPARE(outcome.failures, QStringList{explanation});
        QCOMPARE(peer.connections, 0);
        // The setter recorded the message, as propertyWrites() shows, and send() passed it on
        // through SendFailed. Afterwards the list is empty again, so a caller who wants it must
        // read it before sending or listen to the signal.
        QVERIFY(mail.errors().isEmpty());
    }

    // Delivers to an independent server implementation, so that an error shared by the class and
    // the peers above can't go unnoticed.
    void realServerReceivesTheMessage()
    {
        const QString python = QStringLiteral("/usr/bin/python3");
        QProcess probe;
        probe.start(python, {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")});
        // A missing interpreter, a probe that takes over ten seconds and a failed import all lead
        // to a skip, not a failure.
        if (!probe.waitForFinished(10000) || probe.exitCode() != 0) {
            QSKIP("aiosmtpd is not installed (scripts/packages.sh)");
        }
        QTemporaryDir dir;
        const QString mailbox = dir.filePath(QStringLiteral("mbox"));
        quint16 port = 0;
        {
            // Finds a free port by listening on one and giving it up again. The block has to end
            // before the server starts, since the server must bind the same port.
            QTcpServer free;
            QVERIFY(free.listen(QHostAddress::LocalHost, 0));
            port = free.serverPort();
        }
        QProcess server;
        server.start(python,
                     {QStringLiteral("-m"),
                      QStringLiteral("aiosmtpd"),
                      QStringLiteral("-n"),
                      QStringLiteral("-l"),
                      QStringLiteral("127.0.0.1:") + QString::number(port),
                      QStringLiteral("-c"),
                      QStringLiteral("aiosmtpd.handlers.Mailbox"),
                      mailbox});
        QVERIFY(server.waitForStarted());
        // A started process isn't a listening one: Python still has to load and bind. Each attempt
        // opens and drops a connection without sending anything.
        const auto listening = [&] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            return s.waitForConnected(100);
        };
        QVERIFY(core::waitUntil(listening, 20000) == core::WaitResult::Done);

        QFile file(dir.filePath(QStringLiteral("report.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Lines made of dots would need doubling if sent as text. The attachment travels as
        // base64, so its bytes and its bare line feeds must come through unchanged.
        file.write(".\n..\nreport\n");
        file.close();
        clsSendMail mail;
        address(mail, port);
        mail.setAttachment(file.fileName());
        mail.setMessage(QStringLiteral("line\r\n.\r\n.starts with a dot"));
        Outcome outcome;
        watch(mail, outcome);
        mail.send();
        QCOMPARE(outcome.failures, QStringList());
        QCOMPARE(outcome.succeeded, 1);

        // The mailbox handler stores one file per message in the "new" folder, so one file means
        // one delivery.
        const QStringList delivered = QDir(mailbox + QStringLiteral("/new")).entryList(QDir::Files);
        QCOMPARE(delivered.size(), 1);
        QFile received(mailbox + QStringLiteral("/new/") + delivered.first());
        QVERIFY(received.open(QIODevice::ReadOnly));
        const QByteArray text = received.readAll();
        // The stored file has plain line feeds, which is why these checks differ from those on the
        // raw wire text.
        QVERIFY(text.contains("Subject: Nightly\n"));
        QVERIFY(text.contains("\nline\n.\n.starts with a dot\n"));
        // The 12 bytes give 16 base64 characters, short enough to stay on one line, so a simple
        // search finds them.
        QVERIFY(text.contains(QByteArray(".\n..\nreport\n").toBase64()));
        // The server runs until it is stopped. Waiting for its end keeps the process object from
        // being destroyed while the process still runs.
        server.kill();
        server.waitForFinished();
    }

    // A server takes only CR LF as a line end: a bare CR or LF stays inside the line, and so
    // does a dot doubled after it.
    void lineEndsReachTheServer()
    {
        testsupport::SmtpTestServer server;
        QVERIFY2(server.start(), server.diagnostics().constData());
        clsSendMail mail;
        address(mail, server.port());
        // Contains each risky case: a dot after a bare CR, a bare LF and a dot after a proper line
        // end. Both dots must arrive exactly once, on lines of their own.
        mail.setMessage(QStringLiteral("a\r.b\nc\r\n.d"));
        Outcome outcome;
        watch(mail, outcome);
        mail.send();
        QCOMPARE(outcome.failures, QStringList());
        QCOMPARE(server.messages().size(), 1);
        const QByteArray content = server.messages().first().content;
        QVERIFY2(content.contains("\r\n\r\na\r\n.b\r\nc\r\n.d\r\n"), content.constData());
        // Equal counts of CR and of CR LF mean that no CR stands alone anywhere in the headers or
        // the body; the next line proves the same for LF.
        QCOMPARE(content.count('\r'), content.count("\r\n"));
        QCOMPARE(content.count('\n'), content.count("\r\n"));
    }

    void longSubjectIsFolded_data()
    {
        QTest::addColumn<QString>("subject");
        // 150 words of seven letters and the blanks between them, 1199 characters, can be folded
        // at a blank. The second row has no blank, so it can only be split into encoded words.
        QTest::newRow("1200 characters in words") << QStringLiteral("nightly ").repeated(150).trimmed();
        QTest::newRow("one word of 1200 characters") << QString(1200, QLatin1Char('n'));
    }
    // A server takes no line over 998 octets; the subject reads the same once unfolded (and
    // decoded, where a word is too long for any line).
    void longSubjectIsFolded()
    {
        QFETCH(QString, subject);
        testsupport::SmtpTestServer server;
        QVERIFY2(server.start(), server.diagnostics().constData());
        clsSendMail mail;
        address(mail, server.port());
        mail.setSubject(subject);
        Outcome outcome;
        watch(mail, outcome);
        mail.send();
        QCOMPARE(outcome.failures, QStringList());
        QCOMPARE(server.messages().size(), 1);
        const QByteArray content = server.messages().first().content;
        for (const QByteArray &line : content.split('\n')) {
            // Splitting at the line feed leaves the CR on each line, so 998 characters appear as
            // 999 here.
            QVERIFY(line.size() <= 999);
        }
        // The 11 skipped characters are the line end, the name, the colon and the blank. The
        // header then runs to the start of Date, which follows Subject.
        QByteArray header = content.mid(content.indexOf("\r\nSubject: ") + 11);
        header.truncate(header.indexOf("\r\nDate: "));
        // Unfolding removes the line ends only. In plain text the blank that begins each
        // continuation is part of the subject and must remain.
        header.replace("\r\n", "");
        if (header.startsWith("=?")) {
            QByteArray decoded;
            // The tabs left by the unfolding separate the encoded words. They are not part of the
            // subject, so the decoded pieces are joined without them.
            for (const QByteArray &word : header.split('\t')) {
                QVERIFY(word.startsWith("=?ISO-8859-1?B?") && word.endsWith("?="));
                decoded += QByteArray::fromBase64(word.mid(15).chopped(2));
            }
            header = decoded;
        }
        QCOMPARE(QString::fromLatin1(header), subject);
    }

    // With no SMTP host set, the mail has to ask the name server for the recipient domain's
    // exchanger and connect to what it returns.
    void exchangerFoundByMXQuery()
    {
        dnstest::DnsResponder dns;
        dns.script = [](const QByteArray &q) {
            // The exchanger's name is itself a loopback address, so the connection reaches the
            // peer without another host to look up. The port still comes from setSMTPPort().
            return dnstest::replyTo(q, 1, dnstest::mxRecord(10, dnstest::labels("127.0.0.1") + QByteArray(1, '\0')));
        };
        QTemporaryDir dir;
        QFile conf(dir.filePath(QStringLiteral("resolv.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("nameserver 127.0.0.1\ndomain example.com\n");
        conf.close();
        // The resolver setting is global to the process, not tied to the mail object.
        modMXQuery::setResolverForTesting(conf.fileName(), dns.port());
        ScriptedPeer peer;
        peer.script = smtpReply;
        clsSendMail mail;
        address(mail, peer.port());
        mail.setSMTPHost(QString());
        Outcome outcome;
        watch(mail, outcome);
        mail.send();
        // Restored before the first check, because a failed QCOMPARE leaves the function at once
        // and later cases would go on using this resolver.
        modMXQuery::setResolverForTesting(QString(), 0);
        QCOMPARE(outcome.failures, QStringList());
        QCOMPARE(outcome.succeeded, 1);
        QCOMPARE(peer.connections, 1);
        QVERIFY(outcome.statuses.contains(QStringLiteral("Performing MX Query")));
        QVERIFY(outcome.statuses.contains(QStringLiteral("Connecting to SMTP Server (127.0.0.1)...")));
    }

    // An HTML message that refers to an attached picture is sent as multipart/related, and its
    // image sources are rewritten to point at the attached part.
    void embeddedPictureMakesRelatedMessage()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("logo.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG");
        file.close();
        ScriptedPeer peer;
        peer.script = smtpReply;
        clsSendMail mail;
        address(mail, peer.port());
        mail.setAsHTML(true);
        mail.setContentBase(QStringLiteral("www.example.com"));
        // The first mention is ordinary text and must stay. The two sources differ in case, folder
        // and quoting, and both must become "cid:logo.png", the name given in the part's
        // Content-ID, with the quotes kept as they were.
        mail.setMessage(QStringLiteral("<p>logo.png</p><img src=\"pics/LOGO.png\"><img src=x/logo.png>"));
        mail.setAttachment(file.fileName());
        Outcome outcome;
        watch(mail, outcome);
        mail.send();
        QCOMPARE(outcome.failures, QStringList());
        QVERIFY(outcome.statuses.contains(QStringLiteral("Sending Embedded File, logo.png...")));
        // value(0) gives an empty message if none arrived, so the checks below fail cleanly
        // instead of reading past the end of the list.
        const QString text = QString::fromLatin1(peer.messages.value(0));
        QVERIFY(text.contains(QLatin1String("Content-Type: multipart/related;\r\n")));
        QVERIFY(text.contains(QLatin1String("<p>logo.png</p><img src=\"cid:logo.png\"><img src=cid:logo.png>")));
        QVERIFY(text.contains(QLatin1String("Content-Base: \"http://www.example.com/\"\r\n")));
        QVERIFY(text.contains(QLatin1String("\r\nContent-ID: <logo.png>\r\n")));
    }

    // Works with or without the right to send echo requests, so the first half accepts either
    // result and checks what belongs to it.
    void pingAnswersOrFails()
    {
        clsSendMail mail;
        QString address = QStringLiteral("127.0.0.1");
        QString roundTrip;
        QString size;
        bool match = false;
        // Where the system admits no unprivileged echo the ping fails and leaves the values alone.
        if (mail.Ping(address, roundTrip, size, match)) {
            QCOMPARE(address, QStringLiteral("127.0.0.1"));
            QCOMPARE(size, QStringLiteral("32 bytes"));
            QVERIFY(match);
        } else {
            QCOMPARE(roundTrip, QString());
        }
        // Names under "invalid" are reserved and do not resolve, so this ping has to fail whatever
        // the system permits.
        QString nowhere = QStringLiteral("host.invalid");
        QVERIFY(!mail.Ping(nowhere, roundTrip, size, match));
    }

    void nothingListening()
    {
        quint16 port = 0;
        {
            // Takes a free port and releases it at the end of the block, which leaves a port
            // number where a connection is refused at once.
            QTcpServer gone;
            QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
            port = gone.serverPort();
        }
        clsSendMail mail;
        address(mail, port);
        Outcome outcome;
        watch(mail, outcome);
        mail.send();
        // Exactly one failure is reported for the whole send.
        QCOMPARE(outcome.failures.size(), 1);
        // The wording comes from the socket layer, so only the decisive word is looked for, in
        // either case.
        QVERIFY2(outcome.failures.first().contains(QLatin1String("refused"), Qt::CaseInsensitive),
                 qPrintable(outcome.failures.first()));
        QCOMPARE(outcome.succeeded, 0);
    }

    // The second argument is the answer for a name without an extension or with an unknown one;
    // for known extensions it is ignored.
    void contentTypes()
    {
        QCOMPARE(clsSendMail::GetContentType(QStringLiteral("a.txt"), QStringLiteral("d")),
                 QStringLiteral("text/plain"));
        QCOMPARE(clsSendMail::GetContentType(QStringLiteral("a.zip"), QStringLiteral("d")),
                 QStringLiteral("application/zip"));
        QCOMPARE(clsSendMail::GetContentType(QStringLiteral("README"), QStringLiteral("d")), QStringLiteral("d"));
        QCOMPARE(clsSendMail::GetContentType(QStringLiteral("a.qqqzz"), QStringLiteral("d")), QStringLiteral("d"));
    }
};

// Runs the cases under a QCoreApplication: sockets and timers need its event loop, but no display
// is required.
QTEST_GUILESS_MAIN(TestSendMail)
#include "tst_sendmail.moc"
