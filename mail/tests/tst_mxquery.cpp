/*
 * Checks MX look-ups from the query's bytes to the chosen exchange, including the retry with the
 * parent domain and replies that are damaged, truncated or absent. Before each test or data row,
 * init() starts a fresh local DNS responder and points the resolver at it through a temporary
 * configuration file. A test then usually sets a script that turns the received query into a
 * reply, calls DoMXQuery() and compares the result and the recorded queries. Where a time-out is
 * expected, a timer moves a mock clock, so the wait takes little real time.
 */
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "DnsResponder.h"
#include "core/testsupport/MockClock.h"
#include "mail/modMXQuery.h"

using namespace dnstest;

namespace
{

QString questionName(const QByteArray &query)
{
    // The question's name starts right after the 12-byte DNS header. The replies below use the
    // same offset in pointer(12) to refer to the name that was asked.
    int pos = 12;
    QString name;
    modMXQuery::GetDNSName(query, pos, name);
    return name;
}

} // namespace

class TestMXQuery final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<DnsResponder> m_dns;

    // Needs m_dns, because the resolver is given the responder's port. Opening the file for
    // writing empties it first, so a second call in a test replaces the configuration written by
    // init().
    void useResolver(const QByteArray &conf)
    {
        QFile f(m_dir.filePath(QStringLiteral("resolv.conf")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(conf);
        // Closed before the resolver is given the path, so that the buffered text is in the file
        // when it is read.
        f.close();
        modMXQuery::setResolverForTesting(f.fileName(), m_dns->port());
    }

private slots:
    void init()
    {
        m_dns = std::make_unique<DnsResponder>();
        // The responder stands behind the first server. The domain line supplies the name used for
        // an empty domain and limits which names are retried with their parent.
        useResolver("# test\nnameserver 127.0.0.1\nnameserver 10.9.9.9\ndomain example.com\n");
    }
    void cleanup()
    {
        // The port is replaced before the responder that owns it is destroyed.
        modMXQuery::setResolverForTesting(QString(), 0);
        m_dns.reset();
    }

    void queryDatagramBytes()
    {
        const QByteArray expected = QByteArray::fromHex("11df0100000100000000000007"
                                                        "6578616d706c65"
                                                        "03636f6d"
                                                        "00000f0001");
        QCOMPARE(modMXQuery::BuildQuery(QStringLiteral("example.com"), 0x11DF), expected);
        // 12 bytes of header, 13 for the name (1 + 7 for "example", 1 + 3 for "com", 1 for the
        // closing zero) and 4 for type and class make 29.
        QCOMPARE(expected.size(), 29);
        // What goes on the wire: the same layout, with an identifier of its own per query.
        m_dns->script = [](const QByteArray &q) {
            return replyTo(q, 0, {});
        };
        QVERIFY(modMXQuery::DoMXQuery(QStringLiteral("example.com")).ok());
        QCOMPARE(m_dns->queries.size(), 1);
        const QByteArray sent = m_dns->queries.first();
        // The first two bytes are the identifier, which differs between queries, so they are left
        // out.
        QCOMPARE(sent.mid(2), expected.mid(2));
    }

    void domainsAccepted_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("queried"); // "" when refused before sending
        const struct
        {
            // The row with an empty domain still has a queried name; an empty third value is what
            // marks a refusal. A DNS label may hold at most 63 bytes, which the last row exceeds.
            const char *tag, *domain, *queried;
        } cases[] = {
            {"short domain", "t.co", "t.co"},
            {"new top-level domain", "mail.example.photography", "mail.example.photography"},
            {"empty means own domain", "", "example.com"},
            {"trailing dot", "example.org.", "example.org"},
            {"empty label", "a..b", ""},
            {"label too long", "x.aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com", ""},
        };
        for (const auto &c : cases) {
            QTest::newRow(c.tag) << QString::fromLatin1(c.domain) << QString::fromLatin1(c.queried);
        }
    }
    void domainsAccepted()
    {
        QFETCH(QString, domain);
        QFETCH(QString, queried);
        // A reply without answers is enough here: the look-up succeeds with no exchange, and the
        // name in the query is what gets checked.
        m_dns->script = [](const QByteArray &q) {
            return replyTo(q, 0, {});
        };
        const auto result = modMXQuery::DoMXQuery(domain);
        if (queried.isEmpty()) {
            QCOMPARE(result.error(), QLatin1String(modMXQuery::kErrNoDomain));
            // A refused domain must not reach the network at all.
            QVERIFY(m_dns->queries.isEmpty());
        } else {
            QVERIFY2(result.ok(), qPrintable(result.error()));
            QCOMPARE(questionName(m_dns->queries.first()), queried);
        }
    }

    void severalExchangesWithPointers()
    {
        // The first exchange is long enough that later names point to offsets above 255 (and,
        // with "mx1.example.com", just within the 255 bytes a name may hold).
        const QByteArray longLabels = labels(QByteArray(58, 'a') + '.' + QByteArray(58, 'a') + '.' + QByteArray(58, 'a')
                                             + '.' + QByteArray(58, 'a'));
        m_dns->script = [&](const QByteArray &q) {
            // A record has 12 bytes before its data, and the data starts with a 2-byte preference.
            // For the 29-byte query on example.com, the first exchange name is thus at 29 + 12 + 2
            // = 43.
            const int first = q.size() + 12 + 2; // name of the first exchange in the reply
            QByteArray answers = mxRecord(20, longLabels + labels("mx1") + pointer(12));
            const int second = q.size() + answers.size() + 12 + 2;
            // Each long label takes 59 bytes with its length byte, so "mx1" is at 43 + 4 * 59 =
            // 279. That is above 255 and needs more than the pointer's low byte.
            answers += mxRecord(10, labels("mx2") + pointer(first + 4 * 59));
            // The second name is at 29 + 256 + 14 = 299, as the first record takes 256 bytes.
            // Reading this name follows three pointers in turn: 299 for "mx2", 279 for "mx1" and
            // 12 for "example.com".
            answers += mxRecord(10, labels("backup") + pointer(second));
            // The name is a pointer with no label before it. The preference is above 32,767, so
            // reading it as a signed 16-bit number would make it negative and sort it first.
            answers += mxRecord(40000, pointer(first));
            return replyTo(q, 4, answers);
        };
        const auto result = modMXQuery::DoMXQuery(QStringLiteral("example.com"));
        QVERIFY2(result.ok(), qPrintable(result.error()));
        QCOMPARE(*result, QStringLiteral("mx2.mx1.example.com"));
        QStringList order;
        for (const auto &r : modMXQuery::exchanges()) {
            order << QString::number(r.preference) + QLatin1Char(' ') + r.host.left(12);
        }
        // Sorted by rising preference; the two entries with 10 keep the order they had in the
        // reply.
        QCOMPARE(order,
                 QStringList({QStringLiteral("10 mx2.mx1.exam"),
                              QStringLiteral("10 backup.mx2.m"),
                              QStringLiteral("20 aaaaaaaaaaaa"),
                              QStringLiteral("40000 aaaaaaaaaaaa")}));
        QCOMPARE(modMXQuery::exchanges().at(1).host, QStringLiteral("backup.mx2.mx1.example.com"));
    }

    void parentDomainRetry()
    {
        m_dns->script = [](const QByteArray &q) {
            // The host itself has no exchange and its parent has one, so the answer can come only
            // from a second query.
            if (questionName(q) == QLatin1String("example.com")) {
                return replyTo(q, 1, mxRecord(5, labels("mail") + pointer(12)));
            }
            return replyTo(q, 0, {});
        };
        auto result = modMXQuery::DoMXQuery(QStringLiteral("host.example.com"));
        QCOMPARE(*result, QStringLiteral("mail.example.com"));
        QCOMPARE(m_dns->queries.size(), 2);
        QCOMPARE(questionName(m_dns->queries.at(1)), QStringLiteral("example.com"));

        // Outside the machine's top domain: no retry. The servers learned first are kept, so the
        // configuration is not read again.
        QVERIFY(QFile::remove(m_dir.filePath(QStringLiteral("resolv.conf"))));
        // Cleared so that the count below covers the second look-up alone.
        m_dns->queries.clear();
        result = modMXQuery::DoMXQuery(QStringLiteral("host.other.org"));
        // Having no exchange is not an error: the look-up succeeds with an empty name.
        QCOMPARE(*result, QString());
        QCOMPARE(m_dns->queries.size(), 1);
        // The server list was learned once and kept.
        QCOMPARE(modMXQuery::nameServers(), QStringList({"127.0.0.1", "10.9.9.9"}));
        QCOMPARE(modMXQuery::localTopDomain(), QStringLiteral("example.com"));
    }

    void foreignOrDamagedReplyRefused_data()
    {
        QTest::addColumn<int>("damage");
        QTest::addColumn<QString>("error");
        // Rows with this error damage what ties the reply to the query, so the reply is ignored
        // and the wait runs out. Rows with an empty error have a matching reply with an unusable
        // answer, which gives success without an exchange.
        const QString receiving = QLatin1String(modMXQuery::kErrReceiving);
        QTest::newRow("other identifier") << 0 << receiving;
        QTest::newRow("other question") << 1 << receiving;
        QTest::newRow("not a response") << 2 << receiving;
        QTest::newRow("cut in the header") << 3 << receiving;
        QTest::newRow("pointer to itself") << 4 << QString();
        QTest::newRow("pointer forwards") << 5 << QString();
        QTest::newRow("label past the end") << 6 << QString();
        QTest::newRow("data length past the end") << 7 << QString();
        QTest::newRow("first answer not MX") << 8 << QString();
        // "\x02mx\xC0<offset of mx>": before the label that holds it, yet a loop for ever.
        QTest::newRow("pointer to the label before it") << 9 << QString();
        QTest::newRow("name over 255 bytes") << 10 << QString();
    }
    void foreignOrDamagedReplyRefused()
    {
        QFETCH(int, damage);
        QFETCH(QString, error);
        testsupport::MockClock clock;
        QTimer tick; // moves the injected clock while the query waits for a reply that won't come
        connect(&tick, &QTimer::timeout, this, [&] {
            clock.advanceMs(500);
        });
        m_dns->script = [&](const QByteArray &q) {
            // The clock moves only in the rows that expect a time-out. In the others it stands
            // still, so they have to finish on the reply itself.
            if (!error.isEmpty()) {
                tick.start(1);
            }
            QByteArray r = replyTo(q, 1, mxRecord(10, labels("mx") + pointer(12)));
            // With the 29-byte query the record starts at 29 and its exchange name at 43. "mx"
            // takes 3 bytes there, so its pointer is at 46 and the reply ends at 48.
            const int answer = q.size();
            const int exchange = answer + 12 + 2;
            switch (damage) {
            case 0:
                // Flipping bits makes the identifier differ whatever value the query had.
                r[0] = char(r[0] ^ 0x55);
                break;
            case 1:
                // Byte 12 is the length of the first label, so this changes its first letter and
                // the question reads "xxample.com".
                r[13] = 'x';
                break;
            case 2:
                // The top bit of this byte marks a response; writing 1 clears it.
                r[2] = char(1);
                break;
            case 3:
                // Less than the 12 bytes of a full header.
                r.truncate(9);
                break;
            case 4:
                r.replace(exchange + 3, 2, pointer(exchange + 3));
                break;
            case 5:
                r.replace(exchange + 3, 2, pointer(exchange + 40));
                break;
            case 6:
                // The label claims 60 bytes from offset 44, while the reply ends at 48.
                r[exchange] = char(60);
                break;
            case 7:
                // The record's data length is at offset 10; the data really takes 7 bytes, 2 for
                // the preference and 5 for the name.
                r.replace(answer + 10, 2, u16(500));
                break;
            case 8:
                // The type field follows the 2-byte name pointer, and MX would be 15.
                r.replace(answer + 2, 2, u16(5));
                break;
            case 9:
                r.replace(exchange + 3, 2, pointer(exchange));
                break;
            case 10: {
                const QByteArray a60(60, 'a');
                // Four labels of 61 bytes, 2 for "b" and 13 for "example.com" with its closing
                // zero make 259. Each label is valid by itself, so only a limit on the whole name
                // catches this.
                r = replyTo(q, 1, mxRecord(10, labels(a60 + '.' + a60 + '.' + a60 + '.' + a60 + ".b") + pointer(12)));
                break;
            }
            }
            return r;
        };
        const auto result = modMXQuery::DoMXQuery(QStringLiteral("example.com"));
        if (error.isEmpty()) {
            QVERIFY2(result.ok(), qPrintable(result.error()));
            QCOMPARE(*result, QString());
        } else {
            QCOMPARE(result.error(), error);
        }
    }

    void truncatedReplyAskedAgainOverTcp_data()
    {
        QTest::addColumn<int>("answers");    // MX records in the truncated datagram
        QTest::addColumn<QString>("stream"); // what the TCP side does
        QTest::addColumn<QString>("result"); // the exchange, or a part of the failure's reason
        QTest::addColumn<bool>("failed");
        const struct
        {
            const char *tag;
            int answers;
            const char *stream, *result;
            bool failed;
        } cases[] = {
            {"empty truncated reply, whole one over TCP", 0, "whole", "best.host.example.com", false},
            {"partial truncated reply, whole one over TCP", 1, "whole", "best.host.example.com", false},
            {"whole reply in pieces", 1, "pieces", "best.host.example.com", false},
            {"nothing listening on TCP", 1, "closed", "no connection", true},
            {"silent over TCP", 1, "silent", "within 5 seconds", true},
            {"40 long names over TCP", 0, "long", "best.host.example.com", false},
            {"another query's reply over TCP", 0, "foreign", "does not answer the query", true},
            {"closed before the reply is whole", 0, "cut", "closed the connection", true},
            {"truncated over TCP too", 0, "truncated", "truncated too", true},
        };
        for (const auto &c : cases) {
            QTest::newRow(c.tag) << c.answers << QString::fromLatin1(c.stream) << QString::fromLatin1(c.result)
                                 << c.failed;
        }
    }
    // A truncated reply holds part of the answer or none of it: neither is taken as the answer,
    // nor does an empty one send the query on to the parent domain.
    void truncatedReplyAskedAgainOverTcp()
    {
        QFETCH(int, answers);
        QFETCH(QString, stream);
        QFETCH(QString, result);
        QFETCH(bool, failed);
        testsupport::MockClock clock;
        QTimer tick; // moves the injected clock while the query waits for a server that is silent
        connect(&tick, &QTimer::timeout, this, [&] {
            clock.advanceMs(500);
        });
        m_dns->script = [answers](const QByteArray &q) {
            QByteArray r =
                answers == 0 ? replyTo(q, 0, {}) : replyTo(q, 1, mxRecord(20, labels("worse") + pointer(12)));
            // Sets the truncation bit in the header's flags. The partial datagram names "worse",
            // so taking it as the answer would give the wrong exchange.
            r[2] = char(r[2] | 0x02);
            return r;
        };
        if (stream == QLatin1String("closed")) {
            // Done before the query is sent, so the connection is refused and the stream script
            // below is not reached.
            m_dns->closeStream();
        }
        m_dns->streamScript = [&](const QByteArray &q) -> QByteArray {
            // The better exchange comes second, so taking the first record would fail the test
            // too.
            const QByteArray whole =
                replyTo(q, 2, mxRecord(20, labels("worse") + pointer(12)) + mxRecord(10, labels("best") + pointer(12)));
            if (stream == QLatin1String("whole")) {
                return framed(whole);
            }
            if (stream == QLatin1String("pieces")) {
                m_dns->dribble = true;
                return framed(whole);
            }
            if (stream == QLatin1String("long")) {
                // Far more than a datagram holds, far less than a TCP reply may.
                QByteArray records;
                for (int i = 0; i < 39; ++i) {
                    // Padded to 63 characters, the longest label allowed. A record then takes 12 +
                    // 2 + 128 + 2 = 144 bytes, and 39 of them come to 5,616.
                    const QByteArray label = QByteArray::number(i).rightJustified(63, 'm');
                    records += mxRecord(20, labels(label + '.' + label) + pointer(12));
                }
                records += mxRecord(10, labels("best") + pointer(12));
                const QByteArray r = replyTo(q, 40, records);
                // Guards the test's own premise: if the reply were not over 4,096 bytes, nothing
                // would be returned and the row would fail instead of passing without testing a
                // long reply.
                return r.size() > 4096 ? framed(r) : QByteArray();
            }
            if (stream == QLatin1String("foreign")) {
                QByteArray r = whole;
                // Over UDP a reply with another identifier is passed over and the wait goes on; on
                // the TCP connection it ends the look-up with an error.
                r[1] = char(r[1] ^ 0x01);
                return framed(r);
            }
            if (stream == QLatin1String("cut")) {
                m_dns->closeAfterAnswer = true;
                // Over TCP a 2-byte length comes before the message. It announces all 77 bytes,
                // but only 18 of them follow before the connection closes.
                return framed(whole).left(20);
            }
            if (stream == QLatin1String("truncated")) {
                QByteArray r = whole;
                r[2] = char(r[2] | 0x02);
                return framed(r);
            }
            // Reached for "silent" alone: no answer is sent and the clock starts to run. Ten ticks
            // of 500 ms cover the five seconds named in the expected message.
            tick.start(1);
            return {};
        };
        const auto found = modMXQuery::DoMXQuery(QStringLiteral("host.example.com"));
        if (failed) {
            // The failure has to start with the general truncation error and also give the
            // particular reason.
            QVERIFY2(found.error().startsWith(QLatin1String(modMXQuery::kErrTruncated)), qPrintable(found.error()));
            QVERIFY2(found.error().contains(result), qPrintable(found.error()));
        } else {
            QVERIFY2(found.ok(), qPrintable(found.error()));
            QCOMPARE(*found, result);
            QCOMPARE(m_dns->streamQueries, m_dns->queries); // the same query, asked again
        }
        QCOMPARE(m_dns->queries.size(), 1); // never sent on to the parent domain
    }

    void silentServerTimesOut()
    {
        testsupport::MockClock clock;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] {
            clock.advanceMs(1000);
        });
        // Started before the call because no script is set here that could start it. The query has
        // to let the event loop run while it waits, or the clock would stand still.
        tick.start(1);
        QCOMPARE(modMXQuery::DoMXQuery(QStringLiteral("example.com")).error(),
                 QLatin1String(modMXQuery::kErrReceiving));
        QVERIFY(clock.monotonicMs() >= modMXQuery::kReplyWaitMs);
    }

    void noServersKnown()
    {
        // Replaces the configuration from init() with one that has a search domain but no name
        // server. In a full run this also needs the servers learned by earlier tests to be
        // forgotten.
        useResolver("search example.com\n");
        QCOMPARE(modMXQuery::DoMXQuery(QStringLiteral("example.com")).error(),
                 QLatin1String(modMXQuery::kErrNoServers));
    }
};

// The timers need an event loop but no window system, so the test runs with a core application.
QTEST_GUILESS_MAIN(TestMXQuery)
#include "tst_mxquery.moc"
