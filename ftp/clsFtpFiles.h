#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include "ftp/clsFtpFile.h"

/// The entries of one listing in the order of its lines, each also found by its key (the file
/// name). Positions are 1-based. Keys compare exactly: a server may list "a.txt" and "A.txt" as
/// two files. A key given twice keeps both entries; the key finds the first.
class clsFtpFiles final
{
public:
    /// Appends the file under the key and returns the stored entry.
    const clsFtpFile &Add(const clsFtpFile &file, const QString &key);
    const clsFtpFile &Add(clsFtpFile &&file, QString &&key);
    /// The entry at a 1-based position, or nullptr outside 1 to Count.
    const clsFtpFile *Item(qint32 index) const;
    /// The entry stored under the key, or nullptr when no entry has it.
    const clsFtpFile *Item(const QString &key) const;
    qint32 Count() const;
    /// Removes the entry at the position or under the key; false (nothing changed) when absent.
    bool Remove(qint32 index);
    bool Remove(const QString &key);

    QList<clsFtpFile>::const_iterator begin() const { return m_files.cbegin(); }
    QList<clsFtpFile>::const_iterator end() const { return m_files.cend(); }

private:
    qint32 indexOf(const QString &key) const;

    QList<clsFtpFile> m_files;
    QList<QString> m_keys;
};
