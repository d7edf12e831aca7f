#include "mail/SmtpReplyReader.h"

namespace
{

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether a line (without its line end) continues a multi-line reply: three digits and "-".
bool continues(const char *line, qsizetype length)
{
    return length >= 4 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]) && line[3] == '-';
}

} // namespace

void SmtpReplyReader::append(const QByteArray &bytes)
{
    m_buffer += bytes;
}

SmtpReplyReader::Take SmtpReplyReader::take(QByteArray &reply)
{
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n', m_scanned);
        if (end < 0) {
            m_scanned = m_buffer.size();
            if (m_buffer.size() - m_lineStart > kMaxLineBytes) {
                return Take::LineTooLong;
            }
            if (m_buffer.size() - m_start > kMaxReplyBytes) {
                return Take::ReplyTooLong;
            }
            compact();
            return Take::Incomplete;
        }
        qsizetype length = end - m_lineStart;
        if (length > 0 && m_buffer.at(end - 1) == '\r') {
            --length;
        }
        if (length > kMaxLineBytes) {
            return Take::LineTooLong;
        }
        if (end + 1 - m_start > kMaxReplyBytes) {
            return Take::ReplyTooLong;
        }
        const bool more = continues(m_buffer.constData() + m_lineStart, length);
        m_lineStart = m_scanned = end + 1;
        if (!more) {
            reply = m_buffer.mid(m_start, end + 1 - m_start);
            m_start = end + 1;
            compact();
            return Take::Reply;
        }
    }
}

void SmtpReplyReader::clear()
{
    m_buffer.clear();
    m_start = m_lineStart = m_scanned = 0;
}

void SmtpReplyReader::compact()
{
    // Dropping the taken front only once it is at least half the buffer keeps every byte moved
    // a bounded number of times, however many small replies arrive in one piece.
    if (m_start == 0 || m_start < m_buffer.size() - m_start) {
        return;
    }
    m_buffer.remove(0, m_start);
    m_lineStart -= m_start;
    m_scanned -= m_start;
    m_start = 0;
}
