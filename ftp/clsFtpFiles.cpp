/*
 * Keeps a listing in two parallel lists, entries and keys, where equal indexes belong together, so
 * adding and removing touch both. Lookups and removals by key first turn the key into a 1-based
 * position and then share the range check of the position overloads.
 */
#include "ftp/clsFtpFiles.h"

const clsFtpFile &clsFtpFiles::Add(const clsFtpFile &file, const QString &key)
{
    m_files.append(file);
    m_keys.append(key);
    return m_files.constLast();
}

const clsFtpFile &clsFtpFiles::Add(clsFtpFile &&file, QString &&key)
{
    m_files.append(std::move(file));
    m_keys.append(std::move(key));
    return m_files.constLast();
}

const clsFtpFile *clsFtpFiles::Item(qint32 index) const
{
    if (index < 1 || index > m_files.size()) {
        return nullptr;
    }
    return &m_files.at(index - 1);
}

const clsFtpFile *clsFtpFiles::Item(const QString &key) const
{
    return Item(indexOf(key));
}

qint32 clsFtpFiles::Count() const
{
    return static_cast<qint32>(m_files.size());
}

bool clsFtpFiles::Remove(qint32 index)
{
    if (index < 1 || index > m_files.size()) {
        return false;
    }
    m_files.removeAt(index - 1);
    m_keys.removeAt(index - 1);
    return true;
}

bool clsFtpFiles::Remove(const QString &key)
{
    return Remove(indexOf(key));
}

// QList::indexOf gives -1 for an absent key, so the result is 0, which Item and Remove reject.
qint32 clsFtpFiles::indexOf(const QString &key) const
{
    return static_cast<qint32>(m_keys.indexOf(key)) + 1;
}
