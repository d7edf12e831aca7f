#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/Result.h"

/// Finds the mail exchanger of a domain with one DNS query of type MX over UDP (over TCP when
/// the reply was truncated) to the first name server of the machine, and offers the small host
/// look-ups the SMTP class needs.
///
/// Every wait runs the event loop and ends on the reply or on a time-out measured on core::Clock,
/// so the window's thread never blocks. The name servers, the machine's domain and the server
/// port can be replaced for tests, so a test talks to a responder on 127.0.0.1 only.
namespace modMXQuery
{

/// One mail exchanger of a reply.
struct MXRecord
{
    QString host;
    quint16 preference = 0;
};

/// The error texts of a failed query.
inline constexpr char kErrNoServers[] = "No DNS entries found, MX Query cannot contine.";
inline constexpr char kErrNoDomain[] = "No Valid Domain Specified";
inline constexpr char kErrSending[] = "Problem sending MX query";
inline constexpr char kErrReceiving[] = "Problem receiving MX query";
/// A truncated reply whose query over TCP failed; the reason follows.
inline constexpr char kErrTruncated[] =
    "Problem receiving MX query: the reply over UDP was truncated and the query over TCP failed: ";

/// How long a query waits for its reply (over UDP, and again over TCP when that reply was
/// truncated).
constexpr int kReplyWaitMs = 5000;
/// How long a host-name look-up may take.
constexpr int kLookupWaitMs = 10000;

/// The host name of the exchanger of the domain with the lowest preference; "" when the reply
/// names none. An empty domain queries the machine's own domain. A truncated reply is asked for
/// again over TCP from the same server; its partial answers are never taken. A reply without
/// answers retries on the parent domain while that still lies within the machine's top domain.
/// Failures give one of the error texts above.
core::Result<QString> DoMXQuery(const QString &domain);

/// Fills the name servers and the machine's domain from the resolver configuration (nameserver,
/// domain and search lines). Missing sources count as empty.
void GetDNSServers();

/// The host name of a dotted IPv4 address by reverse look-up, or "".
QString GetHostNameByIP(const QString &address);
/// The first IPv4 address of a host name or dotted address as dotted text, or "".
QString ResolveServer(const QString &name);

/// A domain as length-prefixed labels; false when a label is empty or longer than 63 bytes or
/// the name longer than 253 bytes.
bool EncodeDNSName(const QString &domain, QByteArray &encoded);
/// The whole query datagram for a domain with the given identifier; empty when the domain
/// cannot be encoded.
QByteArray BuildQuery(const QString &domain, quint16 identifier);

/// Reads a name at pos from the reply and appends it to name. pos moves past the name (past its
/// end byte, or past the pointer that ended it). False when the name runs outside the reply, a
/// compression pointer does not point before every byte the name has read so far, or the name
/// holds more than 255 bytes.
bool GetDNSName(const QByteArray &reply, int &pos, QString &name);
/// Walks the answer records of a reply (pos at the question) and fills records, sorted by
/// preference; the result is the best exchange. A record of another type, or one that runs
/// outside the reply, ends the walk with what was found so far.
QString ParseMXAnswers(const QByteArray &reply, int pos, int answerCount, QList<MXRecord> &records);
/// Sorts by ascending preference; equal preferences keep their order.
void SortMXRecords(QList<MXRecord> &records);
/// The text before its first NUL, trimmed; a text without NUL only trimmed.
QString TrimNull(const QString &text);

/// The exchangers of the last reply and its best exchange.
const QList<MXRecord> &exchanges();
QString bestExchange();
/// The name servers and domains learned so far.
QStringList nameServers();
QString localDomain();
QString localTopDomain();

/// Reads the resolver configuration from this file instead of /etc/resolv.conf, sends queries
/// to this port instead of 53 (0 restores both), and forgets what was learned (tests only).
void setResolverForTesting(const QString &resolvConfPath, quint16 port);

} // namespace modMXQuery
