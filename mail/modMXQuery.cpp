/*
 * Finds the mail exchanger of a domain by sending an MX query to the first name server listed in
 * resolv.conf. DoMXQuery drives the work: it reads the server list if none is known, builds the
 * query, sends it by UDP, repeats it by TCP if the reply is truncated, and parses the answers. The
 * servers, the local domain and the last results live in one static State, which the small
 * accessors read, so a new query replaces the results of the one before. Name lookups and
 * exchanges hold the caller until they finish or their time runs out.
 */
#include "mail/modMXQuery.h"

#include <algorithm>
#include <memory>

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUdpSocket>

#include "core/Wait.h"

namespace modMXQuery
{

namespace
{

constexpr quint16 kTypeMX = 15;
constexpr quint16 kClassIN = 1;
constexpr int kHeaderSize = 12;
// The receiver asks for one byte more than this, so a longer datagram shows by its size and is
// dropped, not taken cut short.
constexpr int kMaxReply = 2048;

struct State
{
    QStringList servers;
    QString domain;
    QString topDomain;
    QString bestExchange;
    QList<MXRecord> exchanges;
    QString resolvConf = QStringLiteral("/etc/resolv.conf");
    quint16 port = 53;
};

State &state()
{
    static State s;
    return s;
}

// Reads two bytes, high byte first: 0x01 0x2C is 300. If they do not lie within the bytes it
// returns false and leaves value alone, so positions computed from a reply can be passed as they
// are.
bool readU16(const QByteArray &bytes, int pos, quint16 &value)
{
    if (pos < 0 || pos + 2 > bytes.size()) {
        return false;
    }
    value = quint16((quint8(bytes[pos]) << 8) | quint8(bytes[pos + 1]));
    return true;
}

void appendU16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

// Follows the labels from pos. A pointer must point before every byte this name has read so
// far: a pointer back to the label just before it would otherwise read that label for ever. A
// name holds at most 255 bytes as written in the reply (labels, their lengths, the end byte).
bool readName(const QByteArray &reply, int pos, int &end, QString &name)
{
    constexpr int kMaxNameBytes = 255;
    bool jumped = false;
    int lowest = pos;
    int nameBytes = 0;
    end = -1;
    QStringList labels;
    for (;;) {
        if (pos < 0 || pos >= reply.size()) {
            return false;
        }
        const quint8 length = quint8(reply[pos]);
        if (length == 0) {
            // The caller reads on behind the end byte or, after a jump, behind the first pointer,
            // wherever the jumps led.
            if (!jumped) {
                end = pos + 1;
            }
            break;
        }
        if ((length & 0xC0) == 0xC0) {
            if (pos + 1 >= reply.size()) {
                return false;
            }
            // The lower 14 bits are an offset from the start of the reply: 0xC0 0x0C gives 12, the
            // question's name right behind the header.
            const int target = ((length & 0x3F) << 8) | quint8(reply[pos + 1]);
            if (target >= lowest) {
                return false;
            }
            lowest = target;
            if (!jumped) {
                end = pos + 2;
                jumped = true;
            }
            pos = target;
            continue;
        }
        nameBytes += 1 + length;
        // The two top bits must be 0 here, which keeps a label at 63 bytes or less. The + 1 counts
        // the end byte still to come.
        if ((length & 0xC0) != 0 || pos + 1 + length > reply.size() || nameBytes + 1 > kMaxNameBytes) {
            return false;
        }
        labels << QString::fromLatin1(reply.mid(pos + 1, length));
        pos += 1 + length;
    }
    // The name is appended, so callers pass an empty string; on failure it stays untouched.
    name += labels.join(QLatin1Char('.'));
    return true;
}

// The reply must answer this very query: same identifier, a response, and our question.
bool answersQuery(const QByteArray &reply, quint16 identifier, const QString &domain, int &afterQuestion)
{
    quint16 id = 0;
    quint16 questions = 0;
    // Bytes 0 and 1 hold the identifier, the top bit of byte 2 marks a response, and bytes 4 and 5
    // count the questions. The size test must come first, as reply[2] is read without its own
    // check.
    if (reply.size() < kHeaderSize || !readU16(reply, 0, id) || id != identifier || (quint8(reply[2]) & 0x80) == 0
        || !readU16(reply, 4, questions) || questions != 1) {
        return false;
    }
    int pos = kHeaderSize;
    QString name;
    if (!GetDNSName(reply, pos, name)) {
        return false;
    }
    quint16 type = 0;
    quint16 klass = 0;
    if (!readU16(reply, pos, type) || !readU16(reply, pos + 2, klass) || type != kTypeMX || klass != kClassIN) {
        return false;
    }
    QString asked = domain;
    // Names read from a reply have no closing dot, so one in the asked name would spoil the
    // comparison.
    if (asked.endsWith(QLatin1Char('.'))) {
        asked.chop(1);
    }
    afterQuestion = pos + 4;
    return name.compare(asked, Qt::CaseInsensitive) == 0;
}

struct Reply
{
    bool ok = false;
    QByteArray bytes;
};

bool truncated(const QByteArray &reply)
{
    return reply.size() > 2 && (quint8(reply[2]) & 0x02) != 0;
}

// A reply too long for a datagram comes again over TCP (RFC 7766): the same query behind its
// length, the reply behind its own. The reply has the deadline of the datagram's; its length
// field caps it at 65,535 bytes, the most a TCP answer may hold (it exists for answers too long
// for a datagram), and it is read only as far as that length says, so nothing the server sends
// beyond it is kept.
Reply exchangeStream(const QByteArray &query, const QHostAddress &server, quint16 port, QString &why)
{
    Reply reply;
    QTcpSocket socket;
    QByteArray request;
    appendU16(request, quint16(query.size()));
    request += query;
    bool written = false;
    // Stays -1 until both length bytes are in; 0 would not do, because a server can send that as a
    // length.
    int length = -1;
    QByteArray prefix;
    // Returns true when the exchange is over, well or badly: reply.ok tells which, and why holds
    // the reason for a failure.
    const auto step = [&] {
        if (!written && socket.state() == QAbstractSocket::ConnectedState) {
            socket.write(request);
            written = true;
        }
        // Reading comes before the look at the state, so a reply that arrived whole just before
        // the server closed still counts.
        while (written && socket.bytesAvailable() > 0) {
            if (length < 0) {
                prefix += socket.read(2 - prefix.size());
                if (prefix.size() < 2) {
                    continue;
                }
                quint16 value = 0;
                readU16(prefix, 0, value);
                length = value;
            }
            reply.bytes += socket.read(length - reply.bytes.size());
            if (reply.bytes.size() == length) {
                reply.ok = true;
                return true;
            }
        }
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            why = written ? QStringLiteral("the server closed the connection before its reply was whole")
                          : QStringLiteral("no connection: ") + socket.errorString();
            return true;
        }
        return false;
    };
    socket.connectToHost(server, port);
    if (core::waitUntil(step, kReplyWaitMs, {}, 10) == core::WaitResult::TimedOut) {
        why = QStringLiteral("no whole reply within %1 seconds").arg(kReplyWaitMs / 1000);
    }
    socket.abort();
    return reply;
}

// Sends the query once and waits for the first datagram that matches it. sendFailed separates a
// query that did not go out whole from one without an answer, which just leaves ok false. The
// query needs at least two bytes, since its identifier is read from them.
Reply exchangeDatagram(const QByteArray &query, const QHostAddress &server, quint16 port, bool &sendFailed)
{
    Reply reply;
    QUdpSocket socket;
    sendFailed = false;
    if (socket.writeDatagram(query, server, port) != query.size()) {
        sendFailed = true;
        return reply;
    }
    const quint16 identifier = quint16((quint8(query[0]) << 8) | quint8(query[1]));
    const auto collect = [&] {
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket.receiveDatagram(kMaxReply + 1);
            const QByteArray data = datagram.data();
            // Datagrams from elsewhere or for another query are dropped, not taken as the reply.
            if (datagram.senderAddress().isEqual(server, QHostAddress::TolerantConversion)
                && datagram.senderPort() == port && data.size() >= 2 && data.size() <= kMaxReply
                && quint16((quint8(data[0]) << 8) | quint8(data[1])) == identifier) {
                reply.ok = true;
                reply.bytes = data;
                return true;
            }
        }
        return false;
    };
    core::waitUntil(collect, kReplyWaitMs, {}, 10);
    return reply;
}

} // namespace

// Starts from a fresh State, so known servers and earlier results are gone; an empty path or port
// 0 keeps the default.
void setResolverForTesting(const QString &resolvConfPath, quint16 port)
{
    State &s = state();
    s = State{};
    if (!resolvConfPath.isEmpty()) {
        s.resolvConf = resolvConfPath;
    }
    if (port != 0) {
        s.port = port;
    }
}

const QList<MXRecord> &exchanges()
{
    return state().exchanges;
}

QString bestExchange()
{
    return state().bestExchange;
}

QStringList nameServers()
{
    return state().servers;
}

QString localDomain()
{
    return state().domain;
}

QString localTopDomain()
{
    return state().topDomain;
}

QString TrimNull(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return (nul < 0 ? text : text.left(nul)).trimmed();
}

// Replaces servers, domain and topDomain, even when the file cannot be opened. A domain line wins
// over search, of which the first name counts; with neither, the first server's host name without
// its first label is the domain.
void GetDNSServers()
{
    State &s = state();
    QStringList servers;
    QString domain;
    QString search;
    QFile file(s.resolvConf);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!file.atEnd()) {
            const QString line = QString::fromLocal8Bit(file.readLine()).trimmed();
            const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            if (words.size() < 2 || words[0].startsWith(QLatin1Char('#'))) {
                continue;
            }
            if (words[0] == QLatin1String("nameserver")) {
                servers << TrimNull(words[1]);
            } else if (words[0] == QLatin1String("domain")) {
                domain = TrimNull(words[1]);
            } else if (words[0] == QLatin1String("search") && search.isEmpty()) {
                search = TrimNull(words[1]);
            }
        }
    }
    if (domain.isEmpty()) {
        domain = search;
    }
    if (domain.isEmpty() && !servers.isEmpty()) {
        const QString host = GetHostNameByIP(servers.first());
        const qsizetype dot = host.indexOf(QLatin1Char('.'));
        if (dot >= 0) {
            domain = host.mid(dot + 1);
        }
    }
    s.servers = servers;
    s.domain = domain;
    const QStringList labels = domain.split(QLatin1Char('.'));
    // Keeps the last two labels, so mail.example.com gives example.com; a shorter domain is taken
    // whole.
    s.topDomain = labels.size() < 2 ? domain : labels[labels.size() - 2] + QLatin1Char('.') + labels.last();
}

namespace
{

// Turns the lookup with a callback into a call that waits. context is declared after found and
// done and so destroyed before them, which keeps a late answer from writing to variables that are
// gone.
QHostInfo lookUp(const QString &name)
{
    QHostInfo found;
    bool done = false;
    QObject context;
    QHostInfo::lookupHost(name, &context, [&](const QHostInfo &info) {
        found = info;
        done = true;
    });
    if (core::waitUntil(
            [&] {
                return done;
            },
            kLookupWaitMs,
            {},
            10)
        != core::WaitResult::Done) {
        // This empty result has neither a name nor an address, so both callers end up with an
        // empty string.
        return QHostInfo();
    }
    return found;
}

} // namespace

QString GetHostNameByIP(const QString &address)
{
    QHostAddress ip;
    if (!ip.setAddress(address.trimmed()) || ip.protocol() != QAbstractSocket::IPv4Protocol) {
        return QString();
    }
    const QHostInfo info = lookUp(ip.toString());
    if (info.error() != QHostInfo::NoError) {
        return QString();
    }
    const QString name = TrimNull(info.hostName().left(256));
    // An address without a name comes back as itself.
    return name == ip.toString() ? QString() : name;
}

// An IPv4 address comes back without a lookup, a name as its first IPv4 address; an empty string
// means there is none.
QString ResolveServer(const QString &name)
{
    QHostAddress ip;
    if (ip.setAddress(name.trimmed()) && ip.protocol() == QAbstractSocket::IPv4Protocol) {
        return ip.toString();
    }
    if (name.trimmed().isEmpty()) {
        return QString();
    }
    const QHostInfo info = lookUp(name.trimmed());
    for (const QHostAddress &a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            return a.toString();
        }
    }
    return QString();
}

// Writes each label behind its length: example.com becomes 7, example, 3, com, in all 12 bytes.
// The end byte is left to BuildQuery.
bool EncodeDNSName(const QString &domain, QByteArray &encoded)
{
    encoded.clear();
    QString name = domain;
    if (name.endsWith(QLatin1Char('.'))) {
        name.chop(1);
    }
    const QByteArray bytes = name.toLatin1();
    // 253 characters take 254 bytes with their lengths, and the end byte makes 255, the limit in
    // readName.
    if (bytes.isEmpty() || bytes.size() > 253) {
        return false;
    }
    for (const QByteArray &label : bytes.split('.')) {
        // An empty label would write a 0 and end the name early; a length above 63 would reach the
        // bits that mark a pointer.
        if (label.isEmpty() || label.size() > 63) {
            encoded.clear();
            return false;
        }
        encoded.append(char(label.size()));
        encoded.append(label);
    }
    return true;
}

// Builds a 12-byte header and one question; for example.com that is 12 + 13 + 4 = 29 bytes. A
// domain that cannot be encoded gives an empty array, which DoMXQuery turns into a failure.
QByteArray BuildQuery(const QString &domain, quint16 identifier)
{
    QByteArray name;
    if (!EncodeDNSName(domain, name)) {
        return QByteArray();
    }
    QByteArray query;
    appendU16(query, identifier);
    query.append(char(1)); // recursion desired, standard query
    query.append(char(0));
    appendU16(query, 1);
    appendU16(query, 0);
    appendU16(query, 0);
    appendU16(query, 0);
    query.append(name);
    query.append(char(0));
    appendU16(query, kTypeMX);
    appendU16(query, kClassIN);
    return query;
}

bool GetDNSName(const QByteArray &reply, int &pos, QString &name)
{
    int end = -1;
    if (!readName(reply, pos, end, name)) {
        return false;
    }
    pos = end;
    return true;
}

// The sort is stable, so exchanges of equal preference keep the reply's order and the first entry
// is the one ParseMXAnswers returns.
void SortMXRecords(QList<MXRecord> &records)
{
    std::stable_sort(records.begin(), records.end(), [](const MXRecord &a, const MXRecord &b) {
        return a.preference < b.preference;
    });
}

// pos must be at the question, which is skipped first. A broken record ends the reading, and those
// before it are kept. Exchanges a, b, c with preferences 10, 5, 5 give the list b, c, a and the
// result b.
QString ParseMXAnswers(const QByteArray &reply, int pos, int answerCount, QList<MXRecord> &records)
{
    records.clear();
    QString best;
    quint16 bestPreference = 0;
    QString question;
    if (GetDNSName(reply, pos, question)) {
        pos += 4;
        for (int i = 0; i < answerCount; ++i) {
            QString owner;
            quint16 type = 0;
            quint16 dataLength = 0;
            // Behind the owner's name come type (2 bytes), class (2), time to live (4) and data
            // length (2), so the length is at pos + 8 and the data at pos + 10.
            if (!GetDNSName(reply, pos, owner) || !readU16(reply, pos, type) || !readU16(reply, pos + 8, dataLength)
                || type != kTypeMX) {
                break;
            }
            const int data = pos + 10;
            if (data + dataLength > reply.size()) {
                break;
            }
            // The record's fields must stay within its own data.
            const QByteArray bounded = reply.left(data + dataLength);
            quint16 preference = 0;
            int namePos = data + 2;
            QString exchange;
            if (!readU16(bounded, data, preference) || !GetDNSName(bounded, namePos, exchange)) {
                break;
            }
            pos = data + dataLength;
            // A lone dot as the exchange, by which a domain says it takes no mail, reads as an
            // empty name.
            if (exchange.trimmed().isEmpty()) {
                continue;
            }
            records.append({exchange, preference});
            if (best.isEmpty() || preference < bestPreference) {
                best = exchange;
                bestPreference = preference;
            }
        }
    }
    SortMXRecords(records);
    return best;
}

// Returns the best exchange, or an empty string if none was found. The old results are cleared
// first, so after a failure the accessors do not show those of an earlier domain.
core::Result<QString> DoMXQuery(const QString &domain)
{
    State &s = state();
    s.bestExchange.clear();
    s.exchanges.clear();
    if (s.servers.isEmpty()) {
        GetDNSServers();
        if (s.servers.isEmpty()) {
            return core::Result<QString>::failure(QLatin1String(kErrNoServers));
        }
    }
    const QString queryDomain = domain.isEmpty() ? s.domain : domain.trimmed();
    // A new random identifier for each query keeps a late reply to an earlier one from being taken
    // for this one's.
    const quint16 identifier = quint16(QRandomGenerator::system()->bounded(0x10000));
    const QByteArray query = BuildQuery(queryDomain, identifier);
    if (query.isEmpty()) {
        return core::Result<QString>::failure(QLatin1String(kErrNoDomain));
    }
    const QString serverAddress = ResolveServer(s.servers.first());
    if (serverAddress.isEmpty()) {
        return QString();
    }
    bool sendFailed = false;
    const Reply reply = exchangeDatagram(query, QHostAddress(serverAddress), s.port, sendFailed);
    if (sendFailed) {
        return core::Result<QString>::failure(QLatin1String(kErrSending));
    }
    int afterQuestion = 0;
    if (!reply.ok || !answersQuery(reply.bytes, identifier, queryDomain, afterQuestion)) {
        return core::Result<QString>::failure(QLatin1String(kErrReceiving));
    }
    Reply whole = reply;
    if (truncated(reply.bytes)) {
        // What a truncated reply holds is only part of the answer: none of it is taken.
        QString why;
        whole = exchangeStream(query, QHostAddress(serverAddress), s.port, why);
        if (whole.ok && !answersQuery(whole.bytes, identifier, queryDomain, afterQuestion)) {
            why = QStringLiteral("its reply does not answer the query");
        } else if (whole.ok && truncated(whole.bytes)) {
            why = QStringLiteral("its reply is truncated too");
        }
        if (!why.isEmpty()) {
            return core::Result<QString>::failure(QLatin1String(kErrTruncated) + why);
        }
    }
    quint16 answers = 0;
    readU16(whole.bytes, 6, answers);
    if (answers != 0) {
        s.bestExchange = ParseMXAnswers(whole.bytes, kHeaderSize, answers, s.exchanges);
        return s.bestExchange;
    }
    const qsizetype dot = queryDomain.indexOf(QLatin1Char('.'));
    // Without answers it drops the first label and asks again, as long as the local top domain
    // begins behind the first character. With example.com as that domain, a.b.example.com leads to
    // b.example.com and then example.com, where the search from position 1 fails and the climb
    // ends.
    if (dot >= 0 && !s.topDomain.isEmpty() && queryDomain.indexOf(s.topDomain, 1, Qt::CaseInsensitive) > 0) {
        return DoMXQuery(queryDomain.mid(dot + 1));
    }
    return QString();
}

} // namespace modMXQuery
