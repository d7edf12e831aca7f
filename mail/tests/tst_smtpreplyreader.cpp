// The mail server's replies as SmtpReplyReader gathers them: its caps give the same answer for the
// same bytes however a read cuts them.
#include <QTest>

#include "mail/SmtpReplyReader.h"

namespace
{

using Take = SmtpReplyReader::Take;

/// Hands the bytes to a fresh reader in the given pieces and takes until an answer other than
/// Incomplete comes; the reply taken goes to reply.
Take feed(const QByteArray &bytes, const QList<qsizetype> &cuts, QByteArray &reply)
{
    SmtpReplyReader reader;
    qsizetype from = 0;
    Take took = Take::Incomplete;
    for (qsizetype cut : cuts + QList<qsizetype>{bytes.size()}) {
        reader.append(bytes.mid(from, cut - from));
        from = cut;
        took = reader.take(reply);
        if (took != Take::Incomplete) {
            break;
        }
    }
    return took;
}

/// A multi-line reply of exactly `size` bytes, line ends included, its lines well under the cap.
QByteArray replyOfSize(qsizetype size)
{
    QByteArray reply;
    const QByteArray last = "250 ok\r\n";
    while (reply.size() + 1000 + last.size() <= size) {
        reply += "250-" + QByteArray(994, 'x') + "\r\n";
    }
    const qsizetype rest = size - reply.size() - last.size();
    if (rest > 0) {
        reply += "250-" + QByteArray(rest - 6, 'y') + "\r\n";
    }
    return reply + last;
}

} // namespace

class tst_SmtpReplyReader : public QObject
{
    Q_OBJECT

private slots:
    void capsIgnoreHowBytesArrive_data();
    void capsIgnoreHowBytesArrive();
};

void tst_SmtpReplyReader::capsIgnoreHowBytesArrive_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("take");
    const qsizetype line = SmtpReplyReader::kMaxLineBytes;
    const qsizetype whole = SmtpReplyReader::kMaxReplyBytes;
    QTest::newRow("a line of exactly the cap") << "250 " + QByteArray(line - 4, 'x') + "\r\n" << int(Take::Reply);
    QTest::newRow("a line a byte over") << "250 " + QByteArray(line - 3, 'x') + "\r\n" << int(Take::LineTooLong);
    QTest::newRow("a line of exactly the cap, LF alone") << "250 " + QByteArray(line - 4, 'x') + "\n"
                                                         << int(Take::Reply);
    QTest::newRow("a reply of exactly the cap") << replyOfSize(whole) << int(Take::Reply);
    QTest::newRow("a reply a byte over") << replyOfSize(whole + 1) << int(Take::ReplyTooLong);
    // Both caps broken: the one the bytes broke first is named.
    QTest::newRow("a long line that also overfills the reply")
        << replyOfSize(whole - 2000).chopped(8) + "250 " + QByteArray(5000, 'z') + "\r\n"
        << int(Take::ReplyTooLong);
    // One byte breaks both caps: the line's is named.
    const QByteArray upToTheLastLine = replyOfSize(whole - line).chopped(8) + "250-ok\r\n";
    QTest::newRow("a byte that breaks both caps") << upToTheLastLine + "250 " + QByteArray(line - 3, 'x') + "\r\n"
                                                  << int(Take::LineTooLong);
    // A CR that would break both caps: whether it ends the line is known only from the byte after.
    QTest::newRow("a CR that breaks both caps, then a letter")
        << upToTheLastLine + "250 " + QByteArray(line - 4, 'x') + "\rx" << int(Take::LineTooLong);
    QTest::newRow("a CR LF that breaks the reply cap") << upToTheLastLine + "250 " + QByteArray(line - 4, 'x') + "\r\n"
                                                       << int(Take::ReplyTooLong);
}

void tst_SmtpReplyReader::capsIgnoreHowBytesArrive()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, take);
    QList<QList<qsizetype>> ways{{}};
    // Cut once at every point near the end, where a CR or LF may end a read.
    for (qsizetype at = bytes.size() - 8; at < bytes.size(); ++at) {
        ways.append(QList<qsizetype>{at});
    }
    QList<qsizetype> eachByte;
    for (qsizetype at = 1; at < bytes.size(); ++at) {
        eachByte.append(at);
    }
    ways.append(eachByte);
    for (const QList<qsizetype> &cuts : std::as_const(ways)) {
        QByteArray reply;
        const Take took = feed(bytes, cuts, reply);
        const QByteArray how = cuts.size() == 1 ? QByteArray("cut at " + QByteArray::number(cuts.first()))
                                                : QByteArray(QByteArray::number(cuts.size() + 1) + " pieces");
        QVERIFY2(int(took) == take, how.constData());
        if (took == Take::Reply) {
            QVERIFY2(reply == bytes, how.constData());
        }
    }
}

QTEST_GUILESS_MAIN(tst_SmtpReplyReader)
#include "tst_smtpreplyreader.moc"
