#include "core/ReplyReader.h"

namespace core
{

namespace
{

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool startsWithCode(const char *line, qsizetype length)
{
    return length >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]);
}

qint32 codeOf(const char *line)
{
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

} // namespace

ReplyReader::ReplyReader(const Limits &limits)
    : m_limits(limits)
{}

void ReplyReader::append(const QByteArray &bytes)
{
    if (m_refused == Next::Incomplete) {
        m_buffer.append(bytes);
    }
}

void ReplyReader::clear()
{
    m_buffer.clear();
    m_replyStart = m_lineStart = m_scanFrom = 0;
    m_openCode = 0;
    m_inside.clear();
    m_refused = Next::Incomplete;
}

ReplyReader::Next ReplyReader::refuse(Next why)
{
    m_refused = why;
    m_buffer.clear();
    m_buffer.squeeze();
    m_replyStart = m_lineStart = m_scanFrom = 0;
    m_openCode = 0;
    m_inside.clear();
    return why;
}

void ReplyReader::compact()
{
    // Dropping the taken front only once it is at least half the buffer moves each byte a
    // bounded number of times, however many small replies arrive in one piece.
    if (m_replyStart == 0 || m_replyStart < m_buffer.size() - m_replyStart) {
        return;
    }
    m_buffer.remove(0, m_replyStart);
    m_lineStart -= m_replyStart;
    m_scanFrom -= m_replyStart;
    m_replyStart = 0;
}

ReplyReader::Next ReplyReader::next(Reply &reply)
{
    if (m_refused != Next::Incomplete) {
        return m_refused;
    }
    while (true) {
        const qsizetype end = m_buffer.indexOf('\n', m_scanFrom);
        const bool whole = end >= 0;
        const qsizetype lineEnd = whole ? end : m_buffer.size();
        // A CR at the end is the line end's, or (the LF still on its way) may be: either way it
        // is not counted as the line's.
        qsizetype length = lineEnd - m_lineStart;
        if (length > 0 && m_buffer.at(lineEnd - 1) == '\r') {
            --length;
        }
        const qsizetype replyBytes = (whole ? end + 1 : m_buffer.size()) - m_replyStart;
        const bool lineOver = length > m_limits.maxLineBytes;
        const bool replyOver = replyBytes > m_limits.maxReplyBytes;
        const qsizetype lineBrokenAt = m_lineStart + m_limits.maxLineBytes;
        const qsizetype replyBrokenAt = m_replyStart + m_limits.maxReplyBytes;
        if (!whole && replyOver && !lineOver && length < lineEnd - m_lineStart && lineBrokenAt == replyBrokenAt) {
            // The last byte is a CR that breaks the reply's cap, and the line's too unless an LF
            // follows it: which cap to name is known only from the next byte.
            m_scanFrom = m_buffer.size();
            compact();
            return Next::Incomplete;
        }
        if (lineOver || replyOver) {
            // Whichever cap the bytes broke first is named, so the answer does not depend on
            // where a read happened to end.
            return refuse(lineOver && (!replyOver || lineBrokenAt <= replyBrokenAt) ? Next::LineTooLong
                                                                                    : Next::ReplyTooLong);
        }
        if (!whole) {
            m_scanFrom = m_buffer.size();
            compact();
            return Next::Incomplete;
        }
        const char *line = m_buffer.constData() + m_lineStart;
        m_lineStart = m_scanFrom = end + 1;

        bool complete = false;
        qint32 code = 0;
        if (m_limits.end == End::FirstPlainLine) {
            const bool continues = startsWithCode(line, length) && length >= 4 && line[3] == '-';
            if (continues) {
                continue;
            }
            code = startsWithCode(line, length) ? codeOf(line) : 0;
            complete = true;
        } else {
            const bool hasCode = startsWithCode(line, length) && (length == 3 || line[3] == ' ' || line[3] == '-');
            code = hasCode ? codeOf(line) : 0;
            const bool continues = hasCode && length > 3 && line[3] == '-';
            if (m_openCode == 0) {
                if (code == 0) {
                    continue; // text outside any reply
                }
                if (continues) {
                    m_openCode = code;
                    m_inside << QByteArray(line + 4, length - 4);
                    continue;
                }
                complete = true;
            } else if (code == m_openCode && !continues) {
                complete = true;
            } else {
                m_inside << (continues ? QByteArray(line + 4, length - 4) : QByteArray(line, length));
            }
        }
        if (!complete) {
            continue;
        }
        reply.code = code;
        reply.bytes = m_buffer.mid(m_replyStart, end + 1 - m_replyStart);
        reply.inside = std::exchange(m_inside, {});
        m_openCode = 0;
        m_replyStart = end + 1;
        compact();
        return Next::Reply;
    }
}

} // namespace core
