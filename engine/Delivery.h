#pragma once

#include <array>
#include <functional>

#include <QString>
#include <QStringList>

#include "engine/BackupRun.h"

namespace engine
{

/// The start of a destination's failure detail when the run's list could not be read to its end.
inline constexpr char kStepListNotRead[] = "the file list could not be read: ";

/// A file a destination did not get, as the destination's failure names it: "path (reason)".
QString notDeliveredEntry(const QString &path, const QString &reason);
/// "N file(s)" and the first few entries, joined by "; " ("; ..." for those not named): the log
/// names every one.
QString notDeliveredCount(const QStringList &entries);

/// Packing and delivery of a run: the single archive (and its ".bf" file) when the set packs one
/// archive per run, the time-stamp folder name, then the destination loop, one destination per
/// run in turn or all of them, each followed by its result written into the set and saved.
///
/// Folder destinations are delivered here; FTP and e-mail destinations by the steps the constructor
/// installs (engine/FtpDelivery, engine/MailDelivery). Tests may replace a step with setStep(); a
/// destination whose kind has no step is recorded as failed.
class BackupDelivery final : public RunDelivery
{
public:
    /// What a destination step answers: the step is over (its result is in run.StepSucceeded and,
    /// for a failure, core::shared().FailureReason), or a cancel test fired.
    enum class StepEnd
    {
        Done,
        CancelPath,
    };
    using Step = std::function<StepEnd(BackupRun &run, BackupDelivery &delivery, int destination)>;

    BackupDelivery();

    Outcome deliver(BackupRun &run) override;
    void release() override;

    /// Installs the step for destinations of the kind (2 FTP, 3 e-mail); an empty step removes it.
    void setStep(qint16 type, Step step);

    /// The run's archive: the single archive (".bf" when encrypted) with one archive per run.
    const QString &archivePath() const { return m_archive; }
    /// The time-stamp folder name of this run; "" without time stamps.
    const QString &stamp() const { return m_stamp; }
    /// Size in bytes of what the current destination step delivered; the version line records it.
    qint64 deliveredBytes = 0;

private:
    Outcome packSingleArchive(BackupRun &run);
    /// Removes the plain archive of an encrypted set (a cancel before it was encrypted).
    void removePlainArchive(const BackupRun &run) const;
    StepEnd folderStep(BackupRun &run, int destination);
    /// Records the destination's result in the set; last: the run's last destination.
    void record(BackupRun &run, int position, bool last);

    std::array<Step, 4> m_steps{};
    QString m_archive;
    QString m_stamp;
    QList<bool> m_succeeded; ///< result of each destination delivered in this run, in order
};

} // namespace engine
