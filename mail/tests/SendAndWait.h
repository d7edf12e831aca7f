#pragma once

#include <QSignalSpy>
#include <QString>

#include "mail/modMail.h"

/// One send as a caller sees it: started, then awaited on the sender's finished() signal.
struct SendOutcome
{
    bool succeeded = false;
    QString reason;
};

inline SendOutcome sendAndWait(const modMail::MailRequest &request)
{
    modMail::MailSender &sender = modMail::MailSender::instance();
    QSignalSpy finished(&sender, &modMail::MailSender::finished);
    modMail::SendBackupMail(request);
    if (finished.isEmpty()) {
        // Every failure ends the send by itself; the bound only keeps a broken build from hanging.
        finished.wait(120000);
    }
    if (finished.isEmpty()) {
        return {false, QStringLiteral("(the send never ended)")};
    }
    return {finished.first().at(0).toBool(), finished.first().at(1).toString()};
}
