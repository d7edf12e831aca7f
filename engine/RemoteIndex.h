#pragma once

#include <memory>

#include <QList>
#include <QString>
#include <QStringList>

#include "core/BackupSetRecord.h"
#include "core/clsFileInfo.h"

class QFileInfo;
class QIODevice;
class QTemporaryDir;

namespace engine
{

/// An incremental mode built on an index file kept with the backups: the set's archive name
/// followed by ".ndx", one record per file (its path as a quoted text, a comma and its date
/// between "#" signs, "yyyy-MM-dd HH:mm:ss"). The routines list local files, compare them with
/// the index, mark each file the index lacks or holds with an older date, record the new dates,
/// and write the index back. No run uses them.
class RemoteIndex final
{
public:
    explicit RemoteIndex(const core::BackupSetRecord &set);
    ~RemoteIndex();
    RemoteIndex(const RemoteIndex &) = delete;
    RemoteIndex &operator=(const RemoteIndex &) = delete;

    /// Lists the files of every line of localFileSpec (a folder and a mask, lines separated
    /// by CR LF), reads the index, and marks each listed file that the index lacks or holds with
    /// an older date; the index takes the new dates. Without an index every file is marked.
    void IncrementalBackupList(const QString &localFileSpec);
    /// Reads the index: from the destination folder when the set's "Destination" value is 0, else
    /// from this object's temporary folder (nothing fetches it there). True when it holds entries.
    bool getRemoteIndex();
    /// Writes the index to the temporary folder and, for an incremental set whose "Destination"
    /// value is 0, replaces the destination folder's index with it; the temporary file is removed.
    void uploadIndex();
    /// Lists the files (and folders) of the remembered folder that match the mask.
    void getLocalFiles(const QString &mask);
    /// Adds one found entry with its last-write time; a folder is added with "/*.*" appended.
    void addLocalFile(const QFileInfo &w, const QString &FilePath);
    /// Removes from the third list every path that the local list lacks.
    void verifyLocalIndex();
    /// Marks every listed file and copies every local entry with its date into the index.
    void selectAllFiles();

    static QString fileDir(const QString &S);
    static QString FileName(const QString &S);
    static QString fileExt(const QString &S);
    static QString addSlash(const QString &S, const QString &sl);
    /// 2 (binary) by default, 1 (ASCII) for the text extensions of kAsciiExtensions; a name in
    /// kSwappedNames gets the other of the two.
    static int setTransferType(const QString &FName);
    /// Closes the handle when there is one and lets go of it.
    static void IClose(std::unique_ptr<QIODevice> &n);

    /// Extensions transferred as text.
    static const QStringList kAsciiExtensions;
    /// File names (compared without letter case) that take the other transfer type.
    static const QStringList kSwappedNames;

    /// The local file names, in listing order, and which of them are marked for upload.
    const QStringList &names() const { return m_names; }
    QStringList marked() const;
    const clsFileInfo &localList() const { return m_local; }
    const clsFileInfo &index() const { return m_index; }
    clsFileInfo &thirdList() { return m_third; }
    /// The index file's name: the set's archive name and ".ndx".
    QString indexName() const;

private:
    void select(const QString &name);
    QString destinationIndexPath() const;
    QString temporaryIndexPath() const;
    bool readIndex(const QString &path);

    core::BackupSetRecord m_set;
    clsFileInfo m_local;
    clsFileInfo m_index;
    clsFileInfo m_third;
    QStringList m_names;
    QList<bool> m_selected;
    QString m_folder;
    std::unique_ptr<QTemporaryDir> m_temp;
};

} // namespace engine
