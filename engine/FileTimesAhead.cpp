/*
 * Worker threads claim pieces of the list through a shared counter, fill the matching slots of
 * m_times and raise one flag per piece. at() waits only for the flag of the piece its entry lies
 * in. The slots are read and written without the mutex: the flag's release store and acquire load
 * hand them over.
 */
#include "engine/FileTimesAhead.h"

#include <algorithm>
#include <chrono>

#include <QCoreApplication>
#include <QThread>

#include "core/Wait.h"

namespace engine
{
namespace
{

// The file system's tables answer several readers at once; more would only wait for each other.
constexpr int kMostReaders = 4;
// Events are let through this often while the filter waits for a piece.
constexpr std::chrono::milliseconds kIdleEvery(10);

} // namespace

FileTimesAhead::FileTimesAhead(qsizetype count, PathOf pathOf)
    : m_count(std::max<qsizetype>(count, 0))
    , m_pathOf(std::move(pathOf))
    , m_times(static_cast<size_t>(m_count))
    , m_pieceDone(std::make_unique<std::atomic<bool>[]>(static_cast<size_t>((m_count + kPiece - 1) / kPiece)))
{
    const qsizetype pieces = (m_count + kPiece - 1) / kPiece;
    // No more readers than pieces: 600 entries make 3 pieces, so at most 3 start, and an empty
    // list starts none.
    const int readers =
        static_cast<int>(std::min<qsizetype>(std::clamp(QThread::idealThreadCount(), 1, kMostReaders), pieces));
    m_readers.setMaxThreadCount(std::max(readers, 1));
    for (int i = 0; i < readers; ++i) {
        m_readers.start([this] {
            read();
        });
    }
}

FileTimesAhead::~FileTimesAhead()
{
    // Readers test this before each entry, so the wait lasts no longer than the reads already
    // under way.
    m_stopping = true;
    m_readers.waitForDone();
}

void FileTimesAhead::read()
{
    // Each reader keeps its own folder open and its own buffers.
    platform::FileTimesReader reader;
    QString path;
    for (;;) {
        // The atomic step gives each piece to one reader, so no two write the same slot.
        const qsizetype piece = m_nextPiece.fetch_add(1);
        const qsizetype first = piece * kPiece;
        if (m_stopping || first >= m_count) {
            return;
        }
        const qsizetype end = std::min(first + kPiece, m_count);
        for (qsizetype i = first; i < end && !m_stopping; ++i) {
            if (m_pathOf(i, path)) {
                m_times[static_cast<size_t>(i)] = reader.read(path);
            }
        }
        {
            // Under the mutex, the store cannot fall between a waiter's test and its sleep, where
            // the notification would be missed.
            const std::lock_guard lock(m_mutex);
            m_pieceDone[static_cast<size_t>(piece)].store(true, std::memory_order_release);
        }
        m_changed.notify_all();
    }
}

platform::FileTimes FileTimesAhead::at(qsizetype index)
{
    if (index < 0 || index >= m_count) {
        return {};
    }
    // Entry 300 belongs to piece 1, entries 256 to 511.
    std::atomic<bool> &done = m_pieceDone[static_cast<size_t>(index / kPiece)];
    if (!done.load(std::memory_order_acquire)) {
        std::unique_lock lock(m_mutex);
        core::waitForWorkers(lock, m_changed, kIdleEvery, [&done] {
            return done.load(std::memory_order_acquire);
        });
    }
    return m_times[static_cast<size_t>(index)];
}

} // namespace engine
