#include "engine/MailDelivery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include "core/SharedState.h"
#include "core/Wait.h"
#include "core/modGeneral.h"
#include "engine/ListFile.h"
#include "engine/Packing.h"
#include "mail/MailMessage.h"
#include "mail/modMail.h"
#include "platform/Paths.h"

namespace engine
{
namespace
{

const QString kCrLf = QStringLiteral("\r\n");

// A failure reason names this many files at most; the log names every one.
constexpr int kNamedFiles = 5;

packing::FileTexts mailTexts()
{
    packing::FileTexts texts;
    texts.zipLog = QStringLiteral("Compressing ");
    texts.encryptStatus = QStringLiteral("[Encrypting Files]");
    texts.encryptLog = QStringLiteral("Encrypting ");
    return texts;
}

// "(Destination n EMAIL = FAILURE, detail)".
QString failureText(const BackupRun &run, int destination, const QString &detail)
{
    QString reason = BackupRun::destinationFailureText(run.project(), destination, false);
    reason.chop(1);
    return reason + QStringLiteral(", ") + detail + QLatin1Char(')');
}

// Packs the listed files one by one into folders of their own below `folder`; appends what is to
// be attached to attachments, the name each goes by to names, and the sources that cannot be to
// notAttached. listError: why the list could not be read to its end ("" when it was).
BackupDelivery::StepEnd packListedFiles(BackupRun &run,
                                        const QString &folder,
                                        QStringList &attachments,
                                        QStringList &names,
                                        QStringList &notAttached,
                                        QString &listError)
{
    const QChar sep = platform::pathSeparator();
    const packing::FileTexts texts = mailTexts();
    listfile::RunListReader list(run.runListFile(), true);
    bool isFolder = false;
    QString source;
    while (list.next(isFolder, source)) {
        if (isFolder) {
            continue;
        }
        if (run.cancelTest()) {
            return BackupDelivery::StepEnd::CancelPath;
        }
        QString delivered;
        int number = 0;
        QString error;
        const packing::PackResult packed = packing::packFile(run, source, texts, delivered, number, error);
        if (packed == packing::PackResult::Cancelled) {
            return BackupDelivery::StepEnd::CancelPath;
        }
        if (packed == packing::PackResult::LeftOut) {
            continue;
        }
        if (packed == packing::PackResult::Ready && delivered != source) {
            // Packed files share one working folder: each moves into a folder of its own before the
            // next file of the same name is packed.
            const QString own = folder + sep + QString::number(attachments.size() + 1);
            const QString moved = own + sep + modGeneral::Basename(delivered);
            if (!QDir().mkpath(own) || !QFile::rename(delivered, moved)) {
                packing::cleanUp(run, delivered);
                number = 0;
                error = QStringLiteral("The packed file cannot be kept for the mail");
                delivered.clear();
            } else {
                delivered = moved;
            }
        }
        if (delivered.isEmpty()) {
            const QString entry = QStringLiteral("Error %1 %2").arg(number).arg(error) + kCrLf
                                  + QStringLiteral("File: ") + source + kCrLf + kCrLf;
            run.copyErrors() += entry;
            modGeneral::LogEvent(QStringLiteral("Not attached: ") + entry);
            notAttached << notDeliveredEntry(source, error);
        } else {
            attachments << delivered;
            // Packed under a name of the run's own: the mail gives it the file's.
            names << packing::deliveredName(run.project(), source);
        }
        run.yield();
        if (run.cancelTest()) {
            return BackupDelivery::StepEnd::CancelPath;
        }
    }
    list.close();
    if (list.failed()) {
        // A mail with part of the list must not pass for the run.
        listError = list.error();
    }
    return BackupDelivery::StepEnd::Done;
}

} // namespace

BackupDelivery::StepEnd mailStep(BackupRun &run, BackupDelivery &delivery, int destination)
{
    core::BackupSetRecord &p = run.project();
    core::SharedState &state = core::shared();
    modGeneral::LogEvent(QStringLiteral("Performing Email Backup"));
    if (run.cancelTest()) {
        return BackupDelivery::StepEnd::CancelPath;
    }
    p.RunTarget = core::RunTargetRecord{};
    p.RunTarget.Type = 3;

    // The mail client would fall back on the recipient of the set loaded in the main window,
    // which need not be this run's set.
    const QString recipient = p.Dest.at(static_cast<size_t>(destination)).EmailID.trimmed();
    QString unusable;
    if (recipient.isEmpty()) {
        unusable = QStringLiteral("the destination names no recipient");
    } else {
        // Found before anything is packed, and never a window: a scheduled run may have nobody
        // to close one. An address no server takes is named in the send's own words.
        const modMail::MailAccount account = modMail::ReadMailAccount(false, recipient);
        if (const QStringList missing = modMail::MissingAccountParts(account); !missing.isEmpty()) {
            unusable = QStringLiteral("the mail account has ") + missing.join(QStringLiteral(", "));
        } else if (const QString problem = MailMessage::RecipientProblem(account.MailTo); !problem.isEmpty()) {
            unusable = problem;
        } else if (const QString problem = MailMessage::SenderProblem(account.MailFrom); !problem.isEmpty()) {
            unusable = problem;
        }
    }
    if (!unusable.isEmpty()) {
        state.FailureReason = failureText(run, destination, unusable);
        modGeneral::LogEvent(state.FailureReason);
        run.StepSucceeded = false;
        return BackupDelivery::StepEnd::Done;
    }

    // Packed files live here until the send has ended, whatever way the step leaves.
    const QString packedFolder =
        run.workFolder().isEmpty() ? QString() : run.workFolder() + platform::pathSeparator() + QStringLiteral("mail");
    struct RemovePacked
    {
        QString folder;
        ~RemovePacked()
        {
            if (!folder.isEmpty()) {
                QDir(folder).removeRecursively();
            }
        }
    } removePacked{packedFolder};

    QStringList attachments;
    QStringList names;
    QStringList notAttached;
    QString listError;
    if (p.Compression == 1) {
        // Left where it is: a later destination of this run delivers the same archive.
        attachments << delivery.archivePath();
    } else if (packListedFiles(run, packedFolder, attachments, names, notAttached, listError)
               == BackupDelivery::StepEnd::CancelPath) {
        return BackupDelivery::StepEnd::CancelPath;
    }
    if (!listError.isEmpty()) {
        // Nothing is sent: a mail with part of the list would pass for the whole run.
        state.FailureReason = failureText(run, destination, QLatin1String(kStepListNotRead) + listError);
        modGeneral::LogEvent(state.FailureReason);
        run.StepSucceeded = false;
        return BackupDelivery::StepEnd::Done;
    }
    delivery.deliveredBytes = 0;
    for (const QString &file : attachments) {
        delivery.deliveredBytes += QFileInfo(file).size();
    }

    state.MailSucceeded = false;
    state.MailFinished = false;
    if (run.cancelTest()) {
        return BackupDelivery::StepEnd::CancelPath;
    }
    run.setStatus(QStringLiteral("Connecting to mail server"));
    run.yield();
    modGeneral::LogEvent(QStringLiteral("Sending Mail"));

    modMail::MailSender &sender = modMail::MailSender::instance();
    const QMetaObject::Connection copyStatus =
        QObject::connect(&sender, &modMail::MailSender::statusChanged, [&run](const QString &text, bool testMail) {
            if (!testMail) {
                run.setStatus(text);
            }
        });
    modMail::MailRequest request;
    request.MailTestMode = false;
    request.MailAttachments = attachments;
    request.MailAttachmentNames = names;
    request.MailTo = recipient;
    modMail::SendBackupMail(request);
    // A cancel while the mail is still under way is the user's; the mail client's own cancel on a
    // time-out comes together with the end of the send.
    const core::WaitResult waited = core::waitUntil(
        [&state] {
            return state.MailFinished;
        },
        -1,
        [&state] {
            return state.CancelRequested && !state.MailFinished;
        });
    QObject::disconnect(copyStatus);
    if (waited == core::WaitResult::Cancelled) {
        return BackupDelivery::StepEnd::CancelPath;
    }
    if (!state.MailSucceeded && state.CancelRequested) {
        // The mail server did not answer in time: that fails this destination, not the run.
        state.CancelRequested = false;
    }

    run.StepSucceeded = state.MailSucceeded && notAttached.isEmpty();
    if (state.MailSucceeded && !notAttached.isEmpty()) {
        state.FailureReason =
            failureText(run,
                        destination,
                        QStringLiteral("%1 file(s) not attached: ").arg(notAttached.size())
                            + notAttached.mid(0, kNamedFiles).join(QStringLiteral("; "))
                            + (notAttached.size() > kNamedFiles ? QStringLiteral("; ...") : QString()));
    }
    if (!state.FailureReason.isEmpty()) {
        modGeneral::LogEvent(state.FailureReason);
    }
    return BackupDelivery::StepEnd::Done;
}

} // namespace engine
