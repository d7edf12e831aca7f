#pragma once

#include <QHash>
#include <QList>
#include <QString>

/// One file of a directory list: attribute flags, times (date values), size and name.
class cDirItem final
{
public:
    bool ReadOnly = false;   ///< attribute bit 1
    bool Hidden = false;     ///< 2
    bool System = false;     ///< 4
    bool Directory = false;  ///< 16
    bool Archive = false;    ///< 32
    bool Normal = false;     ///< 128
    bool Temporary = false;  ///< 256
    bool Compressed = false; ///< 2048
    bool Offline = false;    ///< 4096
    double CreationTime = 0;
    double LastAccessTime = 0;
    double LastWriteTime = 0;
    qint32 FileSize = 0;
    QString Filename;
};

/// An ordered list of directory items, numbered from 1, each kept under its file name as key.
/// Keys compare the way the file system compares names: exactly where it tells letter case apart
/// (Linux), without regard to case where it does not.
class cDirList final
{
public:
    using const_iterator = QList<cDirItem>::const_iterator;

    /// Appends an item built from the attribute bits and the other values. Fails (answers false,
    /// the list unchanged) when the name is already a key.
    bool Add(qint32 lAttrib,
             double dtCreationTime,
             double dtLastAccessTime,
             double dtLastWriteTime,
             qint32 lFileSize,
             const QString &sFileName);
    /// Empties the list.
    void Clear();
    /// The item at a position from 1 to Count(), or nullptr.
    const cDirItem *Item(qint32 position) const;
    /// The item kept under the file name, or nullptr.
    const cDirItem *Item(const QString &fileName) const;
    qint32 Count() const { return static_cast<qint32>(m_items.size()); }

    /// Iteration over the items in list order (for range-for).
    const_iterator begin() const { return m_items.cbegin(); }
    const_iterator end() const { return m_items.cend(); }

private:
    static QString key(const QString &fileName);

    QList<cDirItem> m_items;
    QHash<QString, qsizetype> m_positions; ///< key -> index into m_items
};
