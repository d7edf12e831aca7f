#include "engine/PackAhead.h"

#include <chrono>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "archive/ziplib/ZipLibrary.h"
#include "core/Wait.h"
#include "core/modGeneral.h"
#include "platform/ReadOnlyFile.h"

namespace engine::packing
{

namespace
{

// How often a wait for an archive lets the run window paint.
constexpr auto kIdleEvery = std::chrono::milliseconds(25);
// What an archive may take beyond its file: deflate's stored blocks on data that does not
// compress, the headers and the name.
constexpr qint64 kArchiveOverhead = 64 * 1024;
// However much room the disk has, this much at most is ahead of the step.
constexpr qint64 kMostAhead = qint64(1) << 30;

// Room an archive of the file may take.
qint64 roomFor(const QString &file)
{
    return std::max<qint64>(0, QFileInfo(file).size()) + QFileInfo(file).size() / 1000 + kArchiveOverhead;
}

// Results of the writer that mean the disk had no room for the archive.
bool noRoom(qint32 result)
{
    return result == ziplib::ZE_WRITE || result == ziplib::ZE_TEMP || result == ziplib::ZE_CREAT;
}

} // namespace

PackAhead::PackAhead(QStringList files, QString workFolder)
    : m_files(std::move(files))
    , m_workFolder(std::move(workFolder))
    , m_ahead(2 * std::max(1, QThread::idealThreadCount()))
{
    // Half the room: the step still needs room for the archive it delivers and its ".bf" file.
    const qint64 free = platform::freeSpace(m_workFolder);
    m_roomAhead = free < 0 ? kMostAhead : std::min(kMostAhead, free / 2);
    for (qsizetype i = m_files.size() - 1; i >= 0; --i) {
        m_index.insert(m_files.at(i), i);
    }
    // The makers mostly wait for the deflate workers, which do the work on every core.
    m_makers.setMaxThreadCount(static_cast<int>(m_ahead));
    const std::lock_guard lock(m_mutex);
    scheduleLocked();
}

PackAhead::~PackAhead()
{
    m_stopping = true;
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] {
        return m_running == 0;
    });
    while (!m_jobs.empty()) {
        dropLocked(m_jobs.front());
        m_jobs.pop_front();
    }
}

std::optional<PackAhead::Made> PackAhead::take(const QString &source, const std::function<bool()> &cancelled)
{
    std::unique_lock lock(m_mutex);
    // The step delivered and deleted the archive it took before.
    m_takenBytes = 0;
    if (m_oneAtATime) {
        return std::nullopt;
    }
    scheduleLocked();
    // The step's next file is normally the first scheduled one; a step that starts again from the
    // top, or a file the step passed over, puts the schedule right.
    while (!m_jobs.empty() && m_files.at(m_jobs.front()->file) != source) {
        const auto it = m_index.constFind(source);
        if (it != m_index.cend() && *it > m_jobs.front()->file) {
            dropLocked(m_jobs.front());
            m_jobs.pop_front();
            continue;
        }
        break;
    }
    if (m_jobs.empty() || m_files.at(m_jobs.front()->file) != source) {
        const auto it = m_index.constFind(source);
        if (it == m_index.cend()) {
            return std::nullopt;
        }
        // Start the schedule at this file.
        while (!m_jobs.empty()) {
            dropLocked(m_jobs.back());
            m_jobs.pop_back();
        }
        m_next = *it;
        scheduleLocked();
    }
    if (m_jobs.empty()) {
        return std::nullopt;
    }
    const std::shared_ptr<Job> job = m_jobs.front();
    const bool done = core::waitForWorkers(
        lock,
        m_changed,
        kIdleEvery,
        [&job] {
            return job->done;
        },
        cancelled);
    if (!done) {
        // Its maker stops at its next piece and deletes what it made.
        dropLocked(job);
        m_jobs.pop_front();
        m_bytesAhead -= job->bytes;
        Made made;
        made.result = ziplib::ZE_ABORT;
        return made;
    }
    m_jobs.pop_front();
    m_bytesAhead -= job->bytes;
    m_takenBytes = job->bytes;
    if (noRoom(job->made.result) || job->made.result == ziplib::ZE_ABORT) {
        m_takenBytes = 0;
        // Made alongside others, it found no room, or was stopped for lack of it: from here on the
        // step packs one file at a time itself, with the whole disk for it.
        QDir(job->folder).removeRecursively();
        stopAheadLocked();
        return std::nullopt;
    }
    scheduleLocked();
    return job->made;
}

void PackAhead::stopAheadLocked()
{
    m_oneAtATime = true;
    while (!m_jobs.empty()) {
        dropLocked(m_jobs.back());
        m_bytesAhead -= m_jobs.back()->bytes;
        m_jobs.pop_back();
    }
}

void PackAhead::scheduleLocked()
{
    while (!m_stopping && !m_oneAtATime && m_next < m_files.size() && static_cast<qsizetype>(m_jobs.size()) < m_ahead) {
        const qint64 bytes = roomFor(m_files.at(m_next));
        // One archive is always under way while the step holds none, whatever its size: the step
        // waits for it.
        const bool first = m_jobs.empty() && m_takenBytes == 0;
        if (!first && m_bytesAhead + m_takenBytes + bytes > m_roomAhead) {
            return;
        }
        auto job = std::make_shared<Job>();
        job->file = m_next++;
        job->folder = m_workFolder + QStringLiteral("/ahead-%1").arg(++m_serial);
        job->bytes = bytes;
        m_bytesAhead += bytes;
        m_jobs.push_back(job);
        ++m_running;
        m_makers.start([this, job] {
            make(job);
        });
    }
}

void PackAhead::make(const std::shared_ptr<Job> &job)
{
    const QString source = m_files.at(job->file);
    Made made;
    // Made alongside others only while the disk has room for it; otherwise the step makes it
    // itself once the others are gone.
    if (job->bytes > platform::freeSpace(m_workFolder) && platform::freeSpace(m_workFolder) >= 0) {
        made.result = ziplib::ZE_ABORT;
    } else if (!m_stopping) {
        // The file's own name may leave no room for the ending: the step names it at the destination.
        made.archive = job->folder + QStringLiteral("/packed.zip");
        ziplib::ZipCallbacks callbacks;
        callbacks.print = [&made](const QString &text) {
            made.message += text;
            return 0;
        };
        callbacks.cancelled = [this, &job] {
            return m_stopping.load() || job->dropped.load();
        };
        callbacks.skipped = [&made](const QString &path, const QString &reason) {
            made.leftOut.append({path, reason});
        };
        callbacks.changed = [&made](const QString &path, const QString &what) {
            made.changed.append({path, what});
        };
        ziplib::ZipOptions options;
        options.RootDir = QStringLiteral("/");
        made.result = QDir().mkdir(job->folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
                          ? ziplib::ZpArchiveWith(callbacks, options, 1, made.archive, {source})
                          : static_cast<qint32>(ziplib::ZE_CREAT);
        if (made.result != ziplib::ZE_OK && made.message.isEmpty()) {
            made.message = QStringLiteral("zip error: cannot create ") + job->folder;
        }
    } else {
        made.result = ziplib::ZE_ABORT;
    }
    const std::lock_guard lock(m_mutex);
    job->made = std::move(made);
    job->done = true;
    if (job->dropped) {
        QDir(job->folder).removeRecursively();
    }
    --m_running;
    m_changed.notify_all();
}

void PackAhead::dropLocked(const std::shared_ptr<Job> &job)
{
    // A job still being made is stopped and deleted by its maker (the destructor waits for it).
    job->dropped = true;
    if (job->done) {
        QDir(job->folder).removeRecursively();
    }
}

} // namespace engine::packing
