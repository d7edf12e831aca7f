#include "engine/PackAhead.h"

#include <chrono>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include "archive/ziplib/ZipLibrary.h"
#include "core/modGeneral.h"

namespace engine::packing
{

namespace
{

// How often a wait for an archive lets the run window paint.
constexpr auto kIdleEvery = std::chrono::milliseconds(25);

} // namespace

PackAhead::PackAhead(QStringList files, QString workFolder)
    : m_files(std::move(files))
    , m_workFolder(std::move(workFolder))
    , m_ahead(2 * std::max(1, QThread::idealThreadCount()))
{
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

std::optional<PackAhead::Made> PackAhead::take(const QString &source)
{
    std::unique_lock lock(m_mutex);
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
    const std::shared_ptr<Job> job = m_jobs.front();
    while (!m_changed.wait_for(lock, kIdleEvery, [&job] {
        return job->done;
    })) {
        lock.unlock();
        QCoreApplication::processEvents();
        lock.lock();
    }
    m_jobs.pop_front();
    scheduleLocked();
    return job->made;
}

void PackAhead::scheduleLocked()
{
    while (!m_stopping && m_next < m_files.size() && static_cast<qsizetype>(m_jobs.size()) < m_ahead) {
        auto job = std::make_shared<Job>();
        job->file = m_next++;
        job->folder = m_workFolder + QStringLiteral("/ahead-%1").arg(++m_serial);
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
    if (!m_stopping) {
        made.archive = job->folder + QLatin1Char('/') + modGeneral::Basename(source) + QStringLiteral(".zip");
        ziplib::ZipCallbacks callbacks;
        callbacks.print = [&made](const QString &text) {
            made.message += text;
            return 0;
        };
        callbacks.cancelled = [this, &job] {
            return m_stopping.load() || job->dropped.load();
        };
        ziplib::ZipOptions options;
        options.RootDir = QStringLiteral("/");
        made.result = QDir().mkpath(job->folder) ? ziplib::ZpArchiveWith(callbacks, options, 1, made.archive, {source})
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
