#pragma once

#include <vector>

#include <QString>

/// A growable in-memory index of files: one entry per file name with an old and a new date value,
/// for comparing a file index kept on an FTP server with the local files. Entries are numbered
/// from 0; the index grows in steps of 32 entries and holds at most 32,736 (its counts are
/// 16-bit, as in the index files it mirrors).
///
/// Names are compared the way the file system compares them: where it ignores letter case they are
/// stored lower-cased (so look-ups ignore case); where it tells case apart, as on Linux, they are
/// stored as given and "a.txt" and "A.txt" are two entries.
class clsFileInfo final
{
public:
    static constexpr qint16 kGrowth = 32;

    clsFileInfo();

    qint16 Count() const { return m_Count; }
    /// Overwrites the number of entries; nothing else changes.
    void setCount(qint16 value) { m_Count = value; }

    /// Appends an entry. When the index is full (32,736 entries) the overflow is reported and the
    /// index keeps its former state.
    void additem(const QString &nam, double oldD, double newD);
    /// Removes the first entry with that name; later entries move down one place.
    void RemoveItem(const QString &nam);
    /// Whether an entry has that name; `n` receives the first such entry's number, or Count()
    /// when there is none.
    bool Exists(const QString &nam, qint16 &n) const;

    /// Reads give "" or 0 and writes do nothing for a number outside 0 to Count() - 1.
    QString Filename(qint16 j) const;
    double OldDate(qint16 j) const;
    double NewDate(qint16 j) const;
    void setFilename(qint16 j, const QString &nam);
    void setOldDate(qint16 j, double d);
    void setNewDate(qint16 j, double d);

private:
    struct Entry
    {
        QString Filename;
        double OldDate = 0;
        double NewDate = 0;
    };

    static QString storedName(const QString &nam);
    /// The entry for j when j is within 0 to Count() - 1; reports a number past the storage
    /// (possible after setCount()) under the method text and answers nullptr.
    const Entry *entryAt(qint16 j, const char *methodText) const;
    Entry *entryAt(qint16 j, const char *methodText);

    qint16 m_Count = 0;
    qint16 m_capacity = 0;
    std::vector<Entry> m_entries;
};
