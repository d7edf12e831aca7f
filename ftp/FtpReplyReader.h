#pragma once

#include <QByteArray>
#include <QString>

#include "core/ReplyReader.h"

namespace ftp
{

/// One complete reply of the control connection.
struct FtpReply
{
    qint32 code = 0;
    QString text;    ///< the whole reply, line ends included
    QString message; ///< the continuation lines' texts joined by CR LF
};

/// Reads replies out of the control connection's bytes as they arrive (core::ReplyReader with
/// FTP's caps and multi-line rule). A multi-line reply ("220-" ... "220 ") is complete only at
/// its final line with the same code, and only the final line's code counts; lines outside any
/// reply are passed over.
///
/// A line longer than kMaxLineBytes or a reply (with the lines passed over before it) longer
/// than kMaxReplyBytes refuses the input for good, before the rest of it has even arrived.
class ReplyReader final
{
public:
    static constexpr qsizetype kMaxLineBytes = 4 * 1024;
    static constexpr qsizetype kMaxReplyBytes = 64 * 1024;

    enum class Next
    {
        Incomplete, ///< no complete reply yet
        Reply,      ///< one reply taken
        Refused,    ///< the input broke a limit; refusal() says which
    };

    ReplyReader();

    /// Adds received bytes behind those not yet taken. Ignored once refused.
    void append(const QByteArray &bytes) { m_reader.append(bytes); }
    /// Takes the next complete reply.
    Next next(FtpReply &reply);
    /// Forgets everything received and any refusal (a command was sent, or a new connection).
    void clear();
    /// Why the input was refused; empty while it is not.
    QString refusal() const { return m_refusal; }
    /// Bytes received and not yet taken as a reply.
    QByteArray pending() const { return m_reader.pending(); }

private:
    core::ReplyReader m_reader;
    QString m_refusal;
};

} // namespace ftp
