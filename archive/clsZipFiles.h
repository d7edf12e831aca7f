#pragma once

#include <functional>

#include <QSet>
#include <QString>
#include <QStringList>

/// Collects the files of one archive and makes it. The backup run creates one per archive, sets
/// the archive path, adds every file by its full path and calls MakeZipFile.
///
/// File identity follows the file system: on Linux "a.txt" and "A.txt" are two files and both are
/// packed.
class clsZipFiles final
{
public:
    /// Most files one archive takes.
    static constexpr qint32 kMaxFiles = 7000;
    /// The failure reason a run gets when a set holds more files than one archive takes.
    static constexpr char kLimitText[] = "(The limit for zip files is 7000 compressed files)";
    static constexpr qint32 kNotInListNumber = -2147219502; // components' error base + 2002
    static constexpr char kNotInListSource[] = "CGZip::RemoveFile";
    static constexpr char kNotInListText[] = "File is not in Zip List";

    clsZipFiles();

    bool RecurseFolders() const;
    void setRecurseFolders(bool bRecurse);
    QString ZipFileName() const;
    void setZipFileName(const QString &sZipFileName);
    /// Stored only; the archive is never encrypted.
    bool Encrypted() const;
    void setEncrypted(bool bEncrypt);
    /// Stored only.
    bool IncludeSystemFiles() const;
    void setIncludeSystemFiles(bool bInclude);
    qint32 ZipFileCount() const;
    QString RootDirectory() const;
    void setRootDirectory(const QString &sRootDir);
    /// False (the default): the archive is made fresh. True: added to an existing archive.
    bool UpdatingZip() const;
    void setUpdatingZip(bool bUpdating);

    /// Adds the name unless the same file is already listed.
    void AddFile(const QString &sFileName);
    /// Removes the name. A name that is not listed fails: the current error (modErrHandler::Err)
    /// is set to kNotInListNumber, kNotInListSource and kNotInListText and false is returned.
    bool RemoveFile(const QString &sFileName);
    /// Makes the archive and returns the writer's result (0 on success). More than kMaxFiles
    /// files: nothing is written, the run's FailureReason becomes kLimitText, CancelRequested is
    /// set and 0 is returned.
    qint32 MakeZipFile();
    /// What the writer printed during the last MakeZipFile of any instance.
    QString GetLastMessage() const;
    /// Files the last MakeZipFile of any instance left out of its archive, each with the reason.
    /// The others were packed; the result was then 18 (a name missing or unreadable).
    QList<std::pair<QString, QString>> LeftOut() const;
    /// Files the last MakeZipFile of any instance packed although they changed meanwhile (replaced,
    /// deleted, or written to and packed again), each with what happened.
    QList<std::pair<QString, QString>> Changed() const;
    /// Called while MakeZipFile reads the files: file `done` + 1 of `total` is being packed.
    void setProgress(std::function<void(qint32 done, qint32 total)> progress) { m_progress = std::move(progress); }

private:
    QString key(const QString &name) const;

    QStringList m_names;
    QSet<QString> m_keys;
    qint32 m_recurseFolders = 0;
    QString m_zipFileName;
    qint32 m_encrypted = 0;
    qint32 m_includeSystemFiles = 0;
    QString m_rootDirectory;
    qint32 m_updatingZip = 0;
    std::function<void(qint32, qint32)> m_progress;
};
