#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include "core/Wait.h"

class SmtpSession;

/// The one door through which the program sends mail: a run's archives to an e-mail destination,
/// or a test mail from the preferences and the e-mail destination dialog.
///
/// How a caller sends and waits (the run's e-mail delivery):
///
///     modMail::MailRequest request;
///     request.MailTestMode = false;
///     request.MailAttachments = paths;   // full paths of the files to attach
///     request.MailTo = destination.EmailID;
///     modMail::SendBackupMail(request);  // returns at once
///     modMail::WaitForMail([] { return core::shared().CancelRequested; });
///     const bool ok = core::shared().MailSucceeded;  // FailureReason says why not
///
/// A run's mail sets core::shared().MailFinished, MailSucceeded and, on failure, FailureReason
/// (a time-out also sets CancelRequested). A test mail never touches that state; its outcome is
/// the sender's finished() signal. Status texts of every send come through statusChanged(): the
/// main window shows them in its status bar and the run window copies those of a run's mail.
namespace modMail
{

/// The mail account of one send, read from the machine-wide settings store.
struct MailAccount
{
    QString MailTo;
    QString MailFrom;
    QString MailServer;
    QString MailPort; ///< text as stored; default "25"
    QString MailUsername;
    QString MailPassword; ///< plain; never logged
    bool MailUseAuth = false;
    bool MailUseSSL = false; ///< implicit TLS
};

/// Reads the account and writes it to the status log (without the password). A test mail goes to
/// the "txtEmailTo" setting, a run's mail to runRecipient.
MailAccount GetMailAccount(bool testMail, const QString &runRecipient);
/// The same account without a word to the status log.
MailAccount ReadMailAccount(bool testMail, const QString &runRecipient);

/// The port of the account: the number formed by the text's leading digits; 0 when there are
/// none or the number is no TCP port.
quint16 MailPortNumber(const QString &text);

/// What an account lacks before a mail can go ("no recipient", "no sender address", "no mail
/// server"); empty when it is complete.
QStringList MissingAccountParts(const MailAccount &account);

struct MailRequest
{
    bool MailTestMode = false;   ///< a test mail: recipient from the settings, the test attachment
    QStringList MailAttachments; ///< full paths; empty entries are skipped
    /// The name each attachment goes by, in the order of MailAttachments; where there is none (or
    /// it is empty), the file's own name. A run packs under short names of its own.
    QStringList MailAttachmentNames;
    /// A run's recipient; when empty, the EmailID of the loaded set's current destination.
    /// Ignored for a test mail.
    QString MailTo;
};

/// Starts one send and returns at once. Returns false when another send is still running (a test
/// mail is then refused with a message box; a run's mail ends failed with the reason). An
/// incomplete account or an unusable address ends the send at once. An incomplete account of a
/// test mail shows the "MSG_EMAIL" message and the preferences window; a run's mail ends with the
/// reason and no window, since a scheduled run may have nobody to close one.
bool SendBackupMail(const MailRequest &request);

/// Keeps the event loop running until the current send has ended or `cancelled` answers true.
core::WaitResult WaitForMail(const std::function<bool()> &cancelled = {});

/// The sender behind SendBackupMail: its state and its notices.
class MailSender final : public QObject
{
    Q_OBJECT

public:
    static MailSender &instance();

    bool isBusy() const { return !m_session.isNull(); }
    /// Ends the running send at once with the reason, when it is a test mail; a run's mail is
    /// never ended here.
    void cancelTestMail(const QString &reason);
    /// The last status text of the current or last send.
    QString statusText() const { return m_status; }
    /// Outcome of the last finished send.
    bool lastSucceeded() const { return m_lastSucceeded; }
    QString lastFailure() const { return m_lastFailure; }

    /// Certificate authorities that a secure send trusts instead of the system's (tests only);
    /// an empty list puts the system's back.
    void setCaCertificatesForTesting(const QList<QSslCertificate> &authorities) { m_authorities = authorities; }
    QList<QSslCertificate> caCertificates() const { return m_authorities; }
    /// How often later sends look at the program's clock for their time limits (tests that step
    /// the clock fast); 0 puts the one second back.
    void setTickIntervalForTesting(int ms) { m_tickMs = ms > 0 ? ms : 1000; }
    int tickInterval() const { return m_tickMs; }

signals:
    /// Every status text of a send, in order.
    void statusChanged(const QString &text, bool testMail);
    /// A send has ended: both sockets are closed and the Test buttons may be enabled again.
    void finished(bool succeeded, const QString &reason, bool testMail);

private:
    friend bool SendBackupMail(const MailRequest &request);
    MailSender() = default;
    void setStatus(const QString &text, bool testMail);
    void end(bool succeeded, const QString &reason, bool testMail);
    void attach(SmtpSession *session, bool testMail);

    QPointer<SmtpSession> m_session;
    bool m_sessionIsTest = false;
    QString m_status;
    bool m_lastSucceeded = false;
    QString m_lastFailure;
    QList<QSslCertificate> m_authorities;
    int m_tickMs = 1000;
};

} // namespace modMail
