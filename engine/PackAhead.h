#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QHash>
#include <QString>
#include <QStringList>
#include <QThreadPool>

namespace engine::packing
{

/// Makes the per-file archives of a run's files ahead of the step that delivers them, several at a
/// time on worker threads, so a run of many small files packs on every core. The step still takes
/// them one by one, in its own order, and logs and delivers each as before.
///
/// The archives are made in folders of their own below the run's working folder (two files of one
/// name from different folders never meet), each owner-only. At most a few files are ahead of the
/// step, bounded by count and by bytes: what is ahead fits in half the room the working folder's
/// disk has, so a small temporary folder takes them one at a time. A lack of room while making
/// them ahead (no room left for the next one, or a write that failed) stops the making ahead:
/// the step then packs each file itself, one at a time, before anything counts as failed. What
/// was made and never taken is deleted when the pack-ahead ends.
class PackAhead final
{
public:
    /// An archive made for one file: what the zip writer answered and printed.
    struct Made
    {
        QString archive;
        qint32 result = 0;
        QString message;
        QList<std::pair<QString, QString>> leftOut; ///< what the writer left out, and why
        QList<std::pair<QString, QString>> changed; ///< what changed while packed, and what happened
    };

    /// files: the files the steps pack, in the order they take them. workFolder: the run's own.
    PackAhead(QStringList files, QString workFolder);
    /// Stops the archives being made, waits for them and deletes what was not taken.
    ~PackAhead();
    PackAhead(const PackAhead &) = delete;
    PackAhead &operator=(const PackAhead &) = delete;

    /// The archive of source, made ahead; it now belongs to the caller. Waits (letting events
    /// through) while it is being made; when cancelled() answers true meanwhile, the archive is
    /// stopped and the answer is ZE_ABORT at once. Empty when source is not one of the files, or
    /// when the making ahead has stopped for lack of room: the caller packs it itself. A step that
    /// starts again from the top (the next destination) gets the archives made anew.
    std::optional<Made> take(const QString &source, const std::function<bool()> &cancelled = {});

private:
    struct Job
    {
        qsizetype file = 0;
        QString folder;
        bool done = false;
        std::atomic<bool> dropped = false; ///< no step takes it: its maker stops and deletes it
        qint64 bytes = 0;                  ///< room its archive may take
        Made made;
    };

    void scheduleLocked();
    void make(const std::shared_ptr<Job> &job);
    void dropLocked(const std::shared_ptr<Job> &job);
    /// Stops the making ahead for good: every job not taken is dropped.
    void stopAheadLocked();

    QStringList m_files;
    QHash<QString, qsizetype> m_index; ///< each file's first place in m_files
    QString m_workFolder;
    qsizetype m_ahead;
    qint64 m_roomAhead;      ///< bytes the archives ahead may take together
    qint64 m_bytesAhead = 0; ///< room taken by the jobs scheduled and not taken
    qint64 m_takenBytes = 0; ///< room of the archive the step took last (it is done with it at its next take)
    bool m_oneAtATime = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Job>> m_jobs; ///< scheduled and not taken, in file order
    qsizetype m_next = 0;                    ///< the next file to schedule
    quint64 m_serial = 0;                    ///< names the jobs' folders
    int m_running = 0;
    std::atomic<bool> m_stopping = false;
    QThreadPool m_makers;
};

} // namespace engine::packing
