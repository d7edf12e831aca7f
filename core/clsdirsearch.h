#pragma once

#include <vector>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/FileMask.h"

/// Finds the files of a folder tree that match one or more masks: the first step of every backup
/// run, and how the restore lists its staging folder.
///
/// findfiles() runs on the caller's thread and returns when the search is complete or cancelled;
/// meanwhile it keeps the event loop going (once per folder and every few hundred entries), so the
/// run window's Cancel button and time-outs can set core::shared().CancelRequested, which the search
/// honours. Each folder is listed once; a file that matches several masks is found once, by the
/// first of them.
///
/// Order of the result: within a folder, the files of the first mask in listing order, then the new
/// files of the second mask, and so on; then the whole subtree of the first subfolder, then of the
/// second (depth first, in listing order).
///
/// Letter case: masks match without regard to case; file identity is the file system's, so
/// "a.txt" and "A.txt" side by side are two files and both are found. Links to folders are not
/// followed; links to files are found as files. Entries that cannot be searched (a folder that
/// cannot be listed, a broken link, a name the system's encoding cannot carry, a pipe or device)
/// are never dropped silently: they are announced by entrySkipped() and kept in skippedEntries()
/// for the run to log.
class clsdirsearch final : public QObject
{
    Q_OBJECT

public:
    /// An entry the search could not take, with the reason.
    struct SkippedEntry
    {
        QString path;
        QString reason;
    };

    /// The status text's first line while the search walks a folder.
    static constexpr char kIndexingFiles[] = "[Indexing Files]";

    explicit clsdirsearch(QObject *parent = nullptr);

    /// Starts a new search of `folder` for the masks joined by "|" (empty pieces are masks that
    /// find nothing; blanks are kept) and returns when it has ended.
    void findfiles(const QString &folder, const QString &masks);

    /// The full paths found by the last search (folder, one separator, name), in the order found;
    /// empty before any search. A list obtained earlier keeps the paths of its own search.
    QStringList filesfound() const { return m_found; }
    /// The entries the last search could not take.
    QList<SkippedEntry> skippedEntries() const { return m_skipped; }

    /// Asks the running search to stop; what was found so far stays.
    void Cancel() { m_cancel = true; }

    bool pause() const { return m_pause; }
    /// While set, the running search waits (keeping the event loop going).
    void setPause(bool value) { m_pause = value; }

    bool searchinsubfolders() const { return m_searchinsubfolders; }
    void setSearchinsubfolders(bool value) { m_searchinsubfolders = value; }

signals:
    /// A folder's search begins; the folder ends with a separator.
    void FolderChanged(const QString &folder);
    /// A file has just been added to the found list.
    void FileFound(const QString &folder, const QString &fileName);
    /// Progress for the run window: kIndexingFiles, CR LF, then the folder and an entry's name.
    void statusText(const QString &text);
    /// An entry could not be taken (see the class comment); it is also in skippedEntries().
    void entrySkipped(const QString &path, const QString &reason);

private:
    void SearchFolder(const QString &folder);
    void WaitWhilePaused();
    /// Notes a cancel asked for through the shared state; true when the search is to stop.
    bool stopRequested();
    /// Lets the event loop run, then waits while paused; true when the search is to stop.
    bool yieldAndCheck();
    void skip(const QString &path, const QString &reason);

    bool m_searchinsubfolders = true;
    bool m_cancel = false;
    bool m_pause = false;
    QStringList m_found;
    std::vector<core::FileMask> m_masks;
    QList<SkippedEntry> m_skipped;
};
