/*
 * Keeps a table of the set files in use, keyed by normalised path and guarded by one mutex. A
 * SetHold counts in its entry for as long as it lives, while changeSetFile claims the entry for
 * its thread, works on the file, then gives it up and wakes the waiters. Holds and changes do not
 * block each other: a held set can still be saved. An entry with neither is erased.
 */
#include "core/SetFileAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include "core/SetStore.h"
#include "platform/Paths.h"

namespace core
{
namespace
{

// One entry per set file that is held or being changed.
struct SetEntry
{
    int holds = 0;
    QThread *changing = nullptr; ///< the thread inside changeSetFile for the set, if any
};

QMutex g_mutex;
QWaitCondition g_changed;
QHash<QString, SetEntry> g_sets;

// One key per file, however its path was spelt.
QString keyOf(const QString &setFile)
{
    // A relative path is taken from the current directory, and "a/../b" becomes "b"; case is
    // folded only where file names ignore it.
    const QString path = QDir::cleanPath(QFileInfo(setFile).absoluteFilePath());
    return platform::fileNameCaseSensitivity() == Qt::CaseSensitive ? path : path.toCaseFolded();
}

// Call with g_mutex held; erasing an entry invalidates iterators into g_sets.
void dropIfUnused(const QString &key)
{
    const auto it = g_sets.find(key);
    if (it != g_sets.end() && it->holds == 0 && it->changing == nullptr) {
        g_sets.erase(it);
    }
}

} // namespace

SetHold::SetHold(const QString &setFile)
    : m_key(keyOf(setFile))
{
    const QMutexLocker lock(&g_mutex);
    ++g_sets[m_key].holds;
}

SetHold::~SetHold()
{
    const QMutexLocker lock(&g_mutex);
    --g_sets[m_key].holds;
    dropIfUnused(m_key);
}

bool isSetHeld(const QString &setFile)
{
    const QMutexLocker lock(&g_mutex);
    const auto it = g_sets.constFind(keyOf(setFile));
    return it != g_sets.constEnd() && it->holds > 0;
}

core::Result<QString> changeSetFile(const QString &setFile, const std::function<core::Status(QString &text)> &change)
{
    using R = core::Result<QString>;
    if (setFile.isEmpty()) {
        return R::failure(QStringLiteral("No set file to save to"));
    }
    const QString key = keyOf(setFile);
    {
        // The mutex covers the table only, so other sets can be held or changed while this file is
        // worked on.
        QMutexLocker lock(&g_mutex);
        // A change that saves the same set again from inside its own change would wait for itself.
        if (g_sets.value(key).changing == QThread::currentThread()) {
            return R::failure(QStringLiteral("The set file is already being saved: ") + setFile);
        }
        // The entry is looked up again after each wake-up, because a wake-up may concern another
        // set.
        while (g_sets.value(key).changing != nullptr) {
            g_changed.wait(&g_mutex);
        }
        g_sets[key].changing = QThread::currentThread();
    }
    const auto release = [&key] {
        const QMutexLocker lock(&g_mutex);
        g_sets[key].changing = nullptr;
        dropIfUnused(key);
        g_changed.wakeAll();
    };

    // Early returns leave only this lambda, so the release below still follows them.
    R result = [&]() -> R {
        if (!QFileInfo::exists(setFile)) {
            return R::failure(QStringLiteral("the set file is gone: ") + setFile);
        }
        const core::Result<QString> read = modGeneral::ReadSetText(setFile);
        if (!read) {
            return R::failure(read.error());
        }
        QString text = *read;
        if (text.trimmed().isEmpty()) {
            return R::failure(QStringLiteral("the file is empty"));
        }
        if (const core::Status changed = change(text); !changed) {
            return R::failure(changed.error());
        }
        if (const core::Status saved = modGeneral::SaveProject(setFile, text); !saved) {
            return R::failure(saved.error());
        }
        return text;
    }();
    release();
    return result;
}

} // namespace core
