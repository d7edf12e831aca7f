#pragma once

#include <QByteArray>
#include <QByteArrayList>

namespace core
{

/// Reads the replies of the three-digit reply grammar that FTP and SMTP share ("250 Done",
/// "220-Hello" ... "220 Ready") out of a peer's bytes as they arrive. Lines end at LF; a CR
/// before it is part of the line end.
///
/// Each byte is looked at once: a scan goes on where the last one stopped, and taken replies are
/// dropped from the front only once they are at least half the buffer, so a reply that comes a
/// byte at a time costs no more than one that comes whole. The caps hold a peer to what a reply
/// can sensibly be, and they are exact: a line of maxLineBytes (without its line end) is taken,
/// one byte more is refused, and a reply of maxReplyBytes (line ends and, for FTP, the lines
/// passed over before it included) is taken, one byte more is refused. The answer is the same
/// however the bytes are cut, and comes as soon as it is certain, before the rest has arrived.
class ReplyReader final
{
public:
    /// Where a multi-line reply ends.
    enum class End
    {
        /// FTP: at a line with the opening line's code and a blank (or nothing) after it; lines
        /// outside any reply are passed over.
        SameCode,
        /// SMTP: at the first line that is not three digits and "-".
        FirstPlainLine,
    };

    struct Limits
    {
        qsizetype maxLineBytes = 4 * 1024;
        qsizetype maxReplyBytes = 64 * 1024;
        End end = End::SameCode;
    };

    enum class Next
    {
        Incomplete,   ///< no whole reply yet
        Reply,        ///< one reply taken
        LineTooLong,  ///< a line is over maxLineBytes; refused until clear()
        ReplyTooLong, ///< a reply is over maxReplyBytes; refused until clear()
    };

    struct Reply
    {
        qint32 code = 0;       ///< the final line's code; 0 when it has none (SMTP only)
        QByteArray bytes;      ///< the whole reply, line ends included
        QByteArrayList inside; ///< SameCode: the texts of the lines before the final one
    };

    explicit ReplyReader(const Limits &limits);

    /// Adds received bytes behind those not yet taken. Ignored once refused.
    void append(const QByteArray &bytes);
    /// Takes the next whole reply, or says why the input is refused.
    Next next(Reply &reply);
    /// Forgets everything received and any refusal (a command was sent, or a new connection).
    void clear();
    /// Bytes received and not yet taken as a reply.
    QByteArray pending() const { return m_buffer.mid(m_replyStart); }
    /// Whether bytes not yet taken as a reply are waiting.
    bool holdsPending() const { return m_buffer.size() > m_replyStart; }
    const Limits &limits() const { return m_limits; }

private:
    Next refuse(Next why);
    void compact();

    Limits m_limits;
    QByteArray m_buffer;
    qsizetype m_replyStart = 0; ///< where the reply under way (or the next one) begins
    qsizetype m_lineStart = 0;  ///< where the line under way begins
    qsizetype m_scanFrom = 0;   ///< the line under way holds no LF before this
    qint32 m_openCode = 0;      ///< SameCode: code of a multi-line reply under way
    QByteArrayList m_inside;
    Next m_refused = Next::Incomplete;
};

} // namespace core
