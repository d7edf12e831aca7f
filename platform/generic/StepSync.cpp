#include "platform/StepSync.h"

#include <QDir>
#include <QSet>
#include <QStringList>

namespace platform
{

bool callSyncHook(int files, int &result);
int syncPath(const QString &path, bool folder);

namespace
{

// The folder holding the path; empty above the root or a drive.
QString folderOf(const QString &path)
{
    const QString plain = QDir::fromNativeSeparators(path);
    const qsizetype cut = plain.lastIndexOf(QLatin1Char('/'));
    if (cut < 0 || plain.size() == 1) {
        return {};
    }
    return cut == 0 ? QStringLiteral("/") : plain.left(cut);
}

} // namespace

// No portable call syncs a whole file system and waits for it: each file noted, and each folder
// holding one, is synced on its own.
struct StepSync::Impl
{
    QStringList files;
};

StepSync::StepSync()
    : d(std::make_unique<Impl>())
{}

StepSync::~StepSync() = default;

void StepSync::watch(const QString &folder)
{
    Q_UNUSED(folder);
}

void StepSync::add(const QString &path)
{
    d->files.append(path);
    ++m_pending;
}

bool StepSync::sync()
{
    const int files = m_pending;
    m_pending = 0;
    QStringList round;
    round.swap(d->files);
    int failure = 0;
    if (!callSyncHook(files, failure)) {
        // Each folder up to the root: a folder the step made is an entry of the one above it.
        QSet<QString> folders;
        for (const QString &file : std::as_const(round)) {
            for (QString folder = folderOf(file); !folder.isEmpty() && !folders.contains(folder);
                 folder = folderOf(folder)) {
                folders.insert(folder);
            }
            if (failure == 0) {
                failure = syncPath(file, false);
            }
        }
        for (const QString &folder : std::as_const(folders)) {
            if (failure == 0) {
                failure = syncPath(folder, true);
            }
        }
    }
    m_error = failure == 0 ? QString() : qt_error_string(failure);
    return failure == 0;
}

} // namespace platform
