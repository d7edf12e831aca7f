/*
 * Turns the shared core::ReplyReader into one for SMTP by giving it the two caps and the end rule
 * and by translating its results.
 */
#include "mail/SmtpReplyReader.h"

SmtpReplyReader::SmtpReplyReader()
    : m_reader({kMaxLineBytes, kMaxReplyBytes, core::ReplyReader::End::FirstPlainLine})
{}

SmtpReplyReader::Take SmtpReplyReader::take(QByteArray &reply)
{
    core::ReplyReader::Reply taken;
    switch (m_reader.next(taken)) {
    case core::ReplyReader::Next::Incomplete:
        return Take::Incomplete;
    case core::ReplyReader::Next::LineTooLong:
        return Take::LineTooLong;
    case core::ReplyReader::Next::ReplyTooLong:
        return Take::ReplyTooLong;
    case core::ReplyReader::Next::Reply:
        break;
    }
    // Set only here; the other results leave reply as it was.
    reply = std::move(taken.bytes);
    return Take::Reply;
}
