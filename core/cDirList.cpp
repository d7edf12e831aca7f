/*
 * Keeps directory items in insertion order, with a hash from name key to list index beside the
 * list. Add and Clear change both together, so a stored index stays valid; no method removes a
 * single item.
 */
#include "core/cDirList.h"

#include "platform/Paths.h"

QString cDirList::key(const QString &fileName)
{
    return platform::fileNameCaseSensitivity() == Qt::CaseInsensitive ? fileName.toCaseFolded() : fileName;
}

bool cDirList::Add(qint32 lAttrib,
                   double dtCreationTime,
                   double dtLastAccessTime,
                   double dtLastWriteTime,
                   qint32 lFileSize,
                   const QString &sFileName)
{
    const QString itemKey = key(sFileName);
    if (m_positions.contains(itemKey)) {
        return false;
    }
    // Bits combine: 33 sets both ReadOnly and Archive.
    cDirItem item;
    item.ReadOnly = (lAttrib & 1) != 0;
    item.Hidden = (lAttrib & 2) != 0;
    item.System = (lAttrib & 4) != 0;
    item.Directory = (lAttrib & 16) != 0;
    item.Archive = (lAttrib & 32) != 0;
    item.Normal = (lAttrib & 128) != 0;
    item.Temporary = (lAttrib & 256) != 0;
    item.Compressed = (lAttrib & 2048) != 0;
    item.Offline = (lAttrib & 4096) != 0;
    item.CreationTime = dtCreationTime;
    item.LastAccessTime = dtLastAccessTime;
    item.LastWriteTime = dtLastWriteTime;
    item.FileSize = lFileSize;
    item.Filename = sFileName;
    // Taken before the append, the size is the index the new item will get.
    m_positions.insert(itemKey, m_items.size());
    m_items.append(item);
    return true;
}

void cDirList::Clear()
{
    m_items.clear();
    m_positions.clear();
}

const cDirItem *cDirList::Item(qint32 position) const
{
    if (position < 1 || position > m_items.size()) {
        return nullptr;
    }
    // Positions start at 1, indexes at 0. The pointer refers into the list and may dangle after a
    // later Add or Clear.
    return &m_items[position - 1];
}

const cDirItem *cDirList::Item(const QString &fileName) const
{
    const auto found = m_positions.constFind(key(fileName));
    return found != m_positions.cend() ? &m_items[*found] : nullptr;
}
