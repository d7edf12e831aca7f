/*
 * Turns what the shared reader finds into FTP terms: bytes gathered by append() leave next() as
 * decoded replies, or as a refusal whose text names the limit that was broken.
 */
#include "ftp/FtpReplyReader.h"

namespace ftp
{

ReplyReader::ReplyReader()
    : m_reader({kMaxLineBytes, kMaxReplyBytes, core::ReplyReader::End::SameCode})
{}

void ReplyReader::clear()
{
    m_reader.clear();
    m_refusal.clear();
}

ReplyReader::Next ReplyReader::next(FtpReply &reply)
{
    core::ReplyReader::Reply taken;
    switch (m_reader.next(taken)) {
    case core::ReplyReader::Next::Incomplete:
        return Next::Incomplete;
    case core::ReplyReader::Next::LineTooLong:
        m_refusal = QStringLiteral("The server sent a reply line longer than %1 KiB.").arg(kMaxLineBytes / 1024);
        return Next::Refused;
    case core::ReplyReader::Next::ReplyTooLong:
        m_refusal = QStringLiteral("The server sent a reply longer than %1 KiB.").arg(kMaxReplyBytes / 1024);
        return Next::Refused;
    case core::ReplyReader::Next::Reply:
        break;
    }
    // Reached for a whole reply only; in the other cases the caller's reply stays untouched.
    reply.code = taken.code;
    reply.text = QString::fromUtf8(taken.bytes);
    // A reply without inside lines leaves message empty, and the client then keeps its earlier
    // server message.
    QStringList inside;
    inside.reserve(taken.inside.size());
    for (const QByteArray &line : std::as_const(taken.inside)) {
        inside << QString::fromUtf8(line);
    }
    reply.message = inside.join(QStringLiteral("\r\n"));
    return Next::Reply;
}

} // namespace ftp
