#include "ftp/FtpReplyReader.h"

namespace ftp
{

namespace
{

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

void ReplyReader::append(const QByteArray &bytes)
{
    if (!m_refusal.isEmpty()) {
        return;
    }
    // What earlier replies took goes once per arrival, not once per reply.
    if (m_replyStart > 0) {
        m_buffer.remove(0, m_replyStart);
        m_lineStart -= m_replyStart;
        m_scanFrom -= m_replyStart;
        m_replyStart = 0;
    }
    m_buffer.append(bytes);
}

void ReplyReader::clear()
{
    m_buffer.clear();
    m_replyStart = 0;
    m_lineStart = 0;
    m_scanFrom = 0;
    m_openCode = 0;
    m_continuation.clear();
    m_refusal.clear();
}

ReplyReader::Next ReplyReader::refuse(const QString &why)
{
    m_refusal = why;
    m_buffer.clear();
    m_replyStart = m_lineStart = m_scanFrom = 0;
    m_continuation.clear();
    return Next::Refused;
}

ReplyReader::Next ReplyReader::next(FtpReply &reply)
{
    if (!m_refusal.isEmpty()) {
        return Next::Refused;
    }
    while (true) {
        const qsizetype end = m_buffer.indexOf('\n', m_scanFrom);
        const qsizetype lineEnd = end < 0 ? m_buffer.size() : end;
        qsizetype length = lineEnd - m_lineStart;
        if (end >= 0 && length > 0 && m_buffer.at(lineEnd - 1) == '\r') {
            --length;
        }
        // A CR may still be on its way: an unfinished line counts one byte less.
        if (length > kMaxLineBytes + (end < 0 ? 1 : 0)) {
            return refuse(QStringLiteral("The server sent a reply line longer than %1 KiB.").arg(kMaxLineBytes / 1024));
        }
        if ((end < 0 ? m_buffer.size() : end + 1) - m_replyStart > kMaxReplyBytes) {
            return refuse(QStringLiteral("The server sent a reply longer than %1 KiB.").arg(kMaxReplyBytes / 1024));
        }
        if (end < 0) {
            m_scanFrom = m_buffer.size();
            return Next::Incomplete;
        }
        const char *line = m_buffer.constData() + m_lineStart;
        const bool hasCode = length >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2])
                             && (length == 3 || line[3] == ' ' || line[3] == '-');
        const qint32 code = hasCode ? (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0') : 0;
        const bool continues = hasCode && length > 3 && line[3] == '-';
        m_lineStart = m_scanFrom = end + 1;

        bool complete = false;
        if (m_openCode == 0) {
            if (code == 0) {
                continue; // text outside any reply
            }
            if (continues) {
                m_openCode = code;
                m_continuation << QString::fromUtf8(line + 4, length - 4);
                continue;
            }
            complete = true;
        } else if (code == m_openCode && !continues) {
            complete = true;
        } else {
            m_continuation << (continues ? QString::fromUtf8(line + 4, length - 4) : QString::fromUtf8(line, length));
        }
        if (!complete) {
            continue;
        }
        reply.code = code;
        reply.text = QString::fromUtf8(m_buffer.constData() + m_replyStart, end + 1 - m_replyStart);
        reply.message = m_continuation.join(QStringLiteral("\r\n"));
        m_continuation.clear();
        m_openCode = 0;
        m_replyStart = end + 1;
        return Next::Reply;
    }
}

} // namespace ftp
