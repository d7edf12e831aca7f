/*
 * Turns a mail request and the stored account into one SMTP session and reports how it went. Once
 * the sender is free, SendBackupMail checks the request; a failed check ends in MailSender::end()
 * before a session exists, otherwise attach() wires the new session to the sender and start() sets
 * it going. The session's finished signal leads to the same end(), which frees the sender, records
 * the outcome and writes a run's result to the shared state. The sender's session pointer doubles
 * as the busy flag.
 */
#include "mail/modMail.h"

#include <QFileInfo>
#include <QWidget>

#include "core/Prompts.h"
#include "core/Settings.h"
#include "core/SharedState.h"
#include "core/clsLanguages.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "mail/SmtpSession.h"

namespace modMail
{
namespace
{

using core::Settings;

QString truthText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// "1" or any other non-zero number is true.
bool truthValue(const QString &text)
{
    // Text that is no number gives false, so "True" as truthText() writes it does not count as
    // true, while " 1 " does.
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && value != 0;
}

// A CR or LF in an address would let it add commands of its own to the dialogue.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 32 || c.unicode() == 127) {
            return true;
        }
    }
    return false;
}

const QString kBusyMessage = QStringLiteral("A mail is being sent right now. Please try again when it has been sent.");

} // namespace

// Reading stops at the first character that is no ASCII digit: "587 " gives 587, "25x" gives 25
// and "x25" gives 0, which SendBackupMail refuses.
quint16 MailPortNumber(const QString &text)
{
    qint64 value = 0;
    for (const QChar c : text) {
        if (!c.isDigit() || c.unicode() > 127) {
            break;
        }
        value = value * 10 + c.digitValue();
        // Tested after each digit, so a long row of digits cannot overflow: "70000" passes 7000
        // and returns 0 at 70000.
        if (value > 65535) {
            return 0;
        }
    }
    return static_cast<quint16>(value);
}

// The parts are worded to follow "The mail account has ", as in "no recipient, no mail server". A
// recipient of blanks alone counts as missing.
QStringList MissingAccountParts(const MailAccount &account)
{
    QStringList missing;
    if (account.MailTo.trimmed().isEmpty()) {
        missing << QStringLiteral("no recipient");
    }
    if (account.MailFrom.isEmpty()) {
        missing << QStringLiteral("no sender address");
    }
    if (account.MailServer.isEmpty()) {
        missing << QStringLiteral("no mail server");
    }
    return missing;
}

MailAccount ReadMailAccount(bool testMail, const QString &runRecipient)
{
    MailAccount a;
    a.MailTo = testMail ? Settings::get(Settings::Key::txtEmailTo) : runRecipient;
    a.MailFrom = Settings::get(Settings::Key::txtEmailFrom);
    a.MailServer = Settings::get(Settings::Key::txtServer);
    a.MailPort = Settings::get(Settings::Key::txtPort);
    a.MailUsername = Settings::get(Settings::Key::txtUsername);
    a.MailPassword = Settings::get(Settings::Key::txtPassword2);
    a.MailUseAuth = truthValue(Settings::get(Settings::Key::chkAuth));
    a.MailUseSSL = truthValue(Settings::get(Settings::Key::chkSSL));
    return a;
}

// Logs before anything is checked, so the values of a refused account show up in the status log
// too.
MailAccount GetMailAccount(bool testMail, const QString &runRecipient)
{
    const MailAccount a = ReadMailAccount(testMail, runRecipient);
    modGeneral::LogEvent(QStringLiteral("To: ") + a.MailTo);
    modGeneral::LogEvent(QStringLiteral("From: ") + a.MailFrom);
    modGeneral::LogEvent(QStringLiteral("Server: ") + a.MailServer);
    modGeneral::LogEvent(QStringLiteral("Port: ") + a.MailPort);
    modGeneral::LogEvent(QStringLiteral("Username: ") + a.MailUsername);
    modGeneral::LogEvent(QStringLiteral("Auth: ") + truthText(a.MailUseAuth));
    modGeneral::LogEvent(QStringLiteral("SSL: ") + truthText(a.MailUseSSL));
    return a;
}

MailSender &MailSender::instance()
{
    static MailSender sender;
    return sender;
}

// Stores the text before the signal goes out, so a slot that calls statusText() gets the text it
// was just told.
void MailSender::setStatus(const QString &text, bool testMail)
{
    m_status = text;
    emit statusChanged(text, testMail);
}

// Lets the session go and stores the outcome before finished() is emitted, so a slot already finds
// isBusy() false.
void MailSender::end(bool succeeded, const QString &reason, bool testMail)
{
    if (m_session) {
        // This call can come from the session's own finished signal, so the session must outlive
        // it. The pointer is cleared by hand because QPointer turns null only at the actual
        // deletion, and isBusy() would stay true until then.
        m_session->deleteLater();
        m_session = nullptr;
    }
    m_lastSucceeded = succeeded;
    m_lastFailure = reason;
    // A test mail leaves the run's state alone: a run may be waiting on it meanwhile.
    if (!testMail) {
        core::SharedState &s = core::shared();
        if (!succeeded && !reason.isEmpty()) {
            s.FailureReason = reason;
        }
        s.MailSucceeded = succeeded;
        s.MailFinished = true;
    }
    emit finished(succeeded, reason, testMail);
}

void MailSender::cancelTestMail(const QString &reason)
{
    // m_sessionIsTest keeps its value after a send has ended, so it means something only together
    // with a live session.
    if (m_session && m_sessionIsTest) {
        m_session->cancel(reason);
    }
}

// Has to run before start(), or early signals of the session would reach nobody. From here on
// isBusy() is true.
void MailSender::attach(SmtpSession *session, bool testMail)
{
    m_session = session;
    m_sessionIsTest = testMail;
    connect(session, &SmtpSession::statusChanged, this, [this, testMail](const QString &text) {
        setStatus(text, testMail);
    });
    connect(session, &SmtpSession::finished, this, [this, session, testMail](bool ok, const QString &reason) {
        // Set before end() marks the run's mail finished, so whoever then reads the shared state
        // already finds the cancel request.
        if (!ok && session->timedOut() && !testMail) {
            core::shared().CancelRequested = true;
        }
        end(ok, reason, testMail);
    });
}

// The result tells only whether the sender was free: a refused account or address also returns
// true, and its failure is reported through end().
bool SendBackupMail(const MailRequest &request)
{
    MailSender &sender = MailSender::instance();
    const bool testMail = request.MailTestMode;
    // This refusal must not go through end(), which would drop the session of the send still
    // running. A run's flags are therefore set here, and finished() is not emitted.
    if (sender.isBusy()) {
        if (testMail) {
            core::MessageBox::show(nullptr, core::MessageBox::Icon::Information, core::shared().AppTitle, kBusyMessage);
        } else {
            core::shared().FailureReason = kBusyMessage;
            core::shared().MailSucceeded = false;
            core::shared().MailFinished = true;
        }
        return false;
    }
    // Cleared before any later step can end the send, so the previous mail's result is not taken
    // for this one.
    if (!testMail) {
        core::shared().MailSucceeded = false;
        core::shared().MailFinished = false;
    }

    QString runRecipient = request.MailTo;
    // An index outside the list leaves the recipient empty, and the account check below then
    // refuses the mail.
    if (!testMail && runRecipient.isEmpty()) {
        const core::BackupSetRecord &set = core::shared().CurrentProject;
        if (set.CurrentDestination >= 0 && set.CurrentDestination < static_cast<int>(set.Dest.size())) {
            runRecipient = set.Dest.at(set.CurrentDestination).EmailID;
        }
    }
    const MailAccount account = GetMailAccount(testMail, runRecipient);
    // Ends the send without a session. The status goes first, so listeners see the error text
    // before finished().
    auto refuse = [&](const QString &reason) {
        sender.setStatus(QStringLiteral("Error: ") + reason, testMail);
        sender.end(false, reason, testMail);
        return true;
    };
    if (const QStringList missing = MissingAccountParts(account); !missing.isEmpty()) {
        if (!testMail) {
            // A run may be a scheduled one with nobody at the screen: a window would hold it.
            return refuse(QStringLiteral("The mail account has ") + missing.join(QStringLiteral(", ")));
        }
        core::MessageBox::show(nullptr,
                               core::MessageBox::Icon::NoIcon,
                               core::shared().AppTitle,
                               modLanguages::LanguageEngine().getMessages(QStringLiteral("MSG_EMAIL")));
        if (QWidget *prefs = modLanguages::LoadForm(QStringLiteral("frmPrefs2"))) {
            prefs->show();
        }
        // No reason of its own: the user has just been told what is missing.
        sender.end(false, QString(), testMail);
        return true;
    }

    if (hasControlCharacter(account.MailFrom) || hasControlCharacter(account.MailTo)) {
        return refuse(QStringLiteral("A mail address holds a line break or another control character"));
    }
    // Refused before connecting, so a send never breaks off in the middle of its commands.
    if (const QString problem = MailMessage::RecipientProblem(account.MailTo); !problem.isEmpty()) {
        return refuse(problem);
    }
    if (const QString problem = MailMessage::SenderProblem(account.MailFrom); !problem.isEmpty()) {
        return refuse(problem);
    }
    const quint16 port = MailPortNumber(account.MailPort);
    if (port == 0) {
        return refuse(QStringLiteral("The mail port %1 is not a port number").arg(account.MailPort));
    }

    SmtpSession::Parameters p;
    p.account = account;
    p.testMail = testMail;
    p.encoding = core::Settings::get(core::Settings::Key::Encoding);
    p.authorities = sender.caCertificates();
    p.tickMs = sender.tickInterval();
    if (testMail) {
        const QString attachment = MailMessage::CreateTestAttachment();
        if (attachment.isEmpty()) {
            return refuse(QStringLiteral("The test attachment cannot be made in %1").arg(modGeneral::TmpFolder()));
        }
        p.attachments = QStringList{attachment};
    } else {
        // Both lists grow together, so names stay with their files when an empty path is skipped:
        // paths "a", "", "b" with the single name "x" give the files "a", "b" and the names "x",
        // "".
        for (qsizetype i = 0; i < request.MailAttachments.size(); ++i) {
            const QString &path = request.MailAttachments.at(i);
            if (path.isEmpty()) {
                continue;
            }
            // Checked before connecting, so an unreadable file never leaves a half-sent message.
            modUUEncode::FileEncoder probe(path, modUUEncode::FileEncoding::Base64);
            if (const core::Status opened = probe.open(); !opened) {
                return refuse(opened.error());
            }
            p.attachments << path;
            p.attachmentNames << request.MailAttachmentNames.value(i);
        }
    }

    modTrevisol::LoadBranding();
    sender.setStatus(QStringLiteral("Connecting..."), testMail);
    if (account.MailUseSSL) {
        sender.setStatus(QStringLiteral("Connecting to %1:%2 using TLS").arg(account.MailServer, account.MailPort),
                         testMail);
    }
    // The sender is the session's parent, so the session cannot outlive it. p is moved from and
    // must not be used afterwards.
    auto *session = new SmtpSession(std::move(p), &sender);
    sender.attach(session, testMail);
    session->start();
    return true;
}

// A cancel ends the wait only; this function does not stop the send. A send refused at once is no
// longer busy, so the answer is Done straight away.
core::WaitResult WaitForMail(const std::function<bool()> &cancelled)
{
    MailSender &sender = MailSender::instance();
    if (!sender.isBusy()) {
        return core::WaitResult::Done;
    }
    return core::waitUntil(
        [&sender] {
            return !sender.isBusy();
        },
        -1,
        cancelled);
}

} // namespace modMail
