#pragma once

#include <QByteArray>

#include "core/ReplyReader.h"

/// Gathers a mail server's replies from its bytes as they arrive (core::ReplyReader with SMTP's
/// caps), by the multi-line rule: a line whose code is followed by "-" continues the reply, the
/// first line without one ends it. A server that never ends its reply line or its reply is
/// stopped by the caps, so memory stays bounded whatever the server sends.
class SmtpReplyReader final
{
public:
    /// A reply line may hold this many bytes without its line end.
    static constexpr qsizetype kMaxLineBytes = 4 * 1024;
    /// A whole reply, all its lines and line ends, may hold this many bytes.
    static constexpr qsizetype kMaxReplyBytes = 64 * 1024;

    enum class Take
    {
        Incomplete,   ///< no whole reply yet
        Reply,        ///< a whole reply was taken
        LineTooLong,  ///< the reply in progress has a line over kMaxLineBytes
        ReplyTooLong, ///< the reply in progress is over kMaxReplyBytes
    };

    SmtpReplyReader();

    /// Adds what the server sent.
    void append(const QByteArray &bytes) { m_reader.append(bytes); }
    /// Takes the next whole reply, lines and line ends included. After a Too-long result the
    /// reader is of no further use until clear().
    Take take(QByteArray &reply);
    /// Whether bytes of a reply not yet whole are waiting.
    bool holdsPartOfAReply() const { return m_reader.holdsPending(); }
    void clear() { m_reader.clear(); }

private:
    core::ReplyReader m_reader;
};
