/*
 * Reads a file's modification and creation times through QFileInfo as whole seconds; a missing
 * path yields a FileTimes left at its defaults.
 */
#include "platform/FileTimes.h"

#include <QDateTime>
#include <QFileInfo>

namespace platform
{

struct FileTimesReader::Impl
{};

FileTimesReader::FileTimesReader() = default;

FileTimesReader::~FileTimesReader() = default;

namespace
{

// Whole seconds, rounded down also before 1970.
std::int64_t seconds(const QDateTime &when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    // Integer division truncates toward zero, hence the detour for negatives: -1 gives -1, -1000
    // gives -1 and -1001 gives -2.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

} // namespace

FileTimes FileTimesReader::read(const QString &path)
{
    const QFileInfo info(path);
    FileTimes times;
    if (!info.exists()) {
        return times;
    }
    const QDateTime modified = info.lastModified();
    const QDateTime born = info.birthTime();
    times.exists = true;
    times.modified = seconds(modified);
    // Not every file system records a birth time.
    times.created = born.isValid() ? seconds(born) : times.modified;
    return times;
}

} // namespace platform
