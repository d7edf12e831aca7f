#include "core/clsdirsearch.h"

#include "core/SharedState.h"
#include "core/Wait.h"
#include "platform/FolderReader.h"
#include "platform/Paths.h"

namespace
{

// Yielding per file would cost more than the listing itself on large trees; every few hundred
// entries keeps the window responsive all the same.
constexpr int kEntriesPerYield = 256;

const QString kNotRegularFile = QStringLiteral("not a regular file");
const QString kLinkToFolder = QStringLiteral("link to a folder, not followed");
const QString kNameNotText = QStringLiteral("name cannot be read in the system's encoding");
const QString kListingBrokeOff = QStringLiteral("listing broke off: ");

} // namespace

clsdirsearch::clsdirsearch(QObject *parent)
    : QObject(parent)
{}

void clsdirsearch::findfiles(const QString &folder, const QString &masks)
{
    m_found = QStringList();
    m_skipped.clear();
    m_masks.clear();
    m_cancel = false;
    m_pause = false;
    for (const QString &mask : masks.split(QLatin1Char('|'))) {
        m_masks.emplace_back(mask);
    }
    SearchFolder(folder);
}

bool clsdirsearch::stopRequested()
{
    if (core::shared().CancelRequested) {
        m_cancel = true;
    }
    return m_cancel;
}

void clsdirsearch::WaitWhilePaused()
{
    if (!m_pause) {
        return;
    }
    // A cancel through the shared state ends the wait too: the run window's Cancel button must
    // never leave a paused search hanging.
    core::waitUntil(
        [this] {
            return !m_pause || m_cancel || core::shared().CancelRequested;
        },
        -1);
}

bool clsdirsearch::yieldAndCheck()
{
    core::letEventsThrough();
    WaitWhilePaused();
    return stopRequested();
}

void clsdirsearch::skip(const QString &path, const QString &reason)
{
    m_skipped.append({path, reason});
    emit entrySkipped(path, reason);
}

void clsdirsearch::SearchFolder(const QString &folder)
{
    using platform::FolderReader;
    const QChar separator = platform::pathSeparator();
    const QString statusHead = QLatin1String(kIndexingFiles) + QLatin1String("\r\n");

    // Depth first without recursion, so a deep tree cannot exhaust the stack: a folder's
    // subfolders go onto the stack in reverse, so the first of them is searched next.
    std::vector<QString> pending{folder};
    while (!pending.empty()) {
        if (stopRequested()) {
            return;
        }
        QString here = std::move(pending.back());
        pending.pop_back();
        if (!here.endsWith(separator)) {
            here += separator;
        }
        emit FolderChanged(here);

        // One listing per folder, with each entry's type; the masks then work on the names.
        std::vector<QString> files;
        std::vector<QString> subfolders;
        int sinceYield = 0;
        FolderReader reader(here);
        if (!reader.isOpen()) {
            skip(here, reader.error());
        }
        FolderReader::Entry entry;
        bool first = true;
        while (reader.next(entry)) {
            if (!entry.nameExact) {
                skip(here + entry.name, kNameNotText);
            } else {
                switch (entry.type) {
                case FolderReader::Type::File:
                    files.push_back(entry.name);
                    break;
                case FolderReader::Type::Folder:
                    subfolders.push_back(here + entry.name);
                    break;
                case FolderReader::Type::LinkToFolder:
                    // Not followed: no loops, no tree searched twice.
                    skip(here + entry.name, kLinkToFolder);
                    break;
                case FolderReader::Type::Other:
                    // Pipes, sockets and devices: reading one could block the run for ever.
                    skip(here + entry.name, kNotRegularFile);
                    break;
                case FolderReader::Type::Unreadable:
                    skip(here + entry.name, entry.error);
                    break;
                }
            }
            if (first || ++sinceYield == kEntriesPerYield) {
                first = false;
                sinceYield = 0;
                emit statusText(statusHead + here + entry.name);
                if (yieldAndCheck()) {
                    return;
                }
            }
        }
        if (reader.isOpen() && !reader.error().isEmpty()) {
            skip(here, kListingBrokeOff + reader.error());
        }

        // Mask pass over the names already listed; `taken` keeps a file matched by an earlier
        // mask from being found twice.
        std::vector<bool> taken(files.size(), false);
        for (const core::FileMask &mask : m_masks) {
            for (size_t i = 0; i < files.size(); ++i) {
                if (taken[i] || !mask.matches(files[i])) {
                    continue;
                }
                taken[i] = true;
                m_found.append(here + files[i]);
                emit FileFound(here, files[i]);
                if (++sinceYield == kEntriesPerYield) {
                    sinceYield = 0;
                    if (yieldAndCheck()) {
                        return;
                    }
                }
            }
            if (stopRequested()) {
                return;
            }
        }

        if (!m_searchinsubfolders) {
            return;
        }
        for (auto sub = subfolders.rbegin(); sub != subfolders.rend(); ++sub) {
            pending.push_back(std::move(*sub));
        }
        if (yieldAndCheck()) {
            return;
        }
    }
}
