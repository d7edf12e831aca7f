#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <QFile>
#include <QString>
#include <QStringList>

namespace platform
{

class HeldFile;
class LockFile;

/// A folder the program writes into, held by its handle where the system allows: each level
/// below the held root is entered from the one above it without following a link, and files are
/// made and renamed within held folders, so a folder swapped for a link after it was entered
/// never sends a file through the link. The generic form holds only the path and checks each
/// level as it is entered.
///
/// Every temporary file the program writes at a target lies in a working folder of its own inside
/// the target's folder (workFolder()): owner-only, named ".korvane-work-" and ten random letters
/// or digits, holding "lock" (platform::LockFile) for as long as the process uses it, and removed
/// with what is in it when the held folder that made it ends. Its files have short random names,
/// so a temporary name fits wherever its target's name fits, and no user's file ever has one.
/// removeLeftovers() takes only such folders whose lock is left by a process that is gone.
class HeldFolder final : public std::enable_shared_from_this<HeldFolder>
{
public:
    ~HeldFolder();
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    /// Holds the folder at path, the user's choice: a link there is followed. Null when it is
    /// no folder or cannot be opened; error says why.
    static std::shared_ptr<const HeldFolder> open(const QString &path, QString &error);

    enum class Entered
    {
        Held,      ///< the folder below is held
        Link,      ///< a link stands at the name: never followed
        NotFolder, ///< something else stands there, or the folder could not be made
    };
    /// The folder name (one level) in this one, made when missing. made tells whether it was made
    /// here.
    std::shared_ptr<const HeldFolder> enter(const QString &name, Entered &entered, bool *made = nullptr) const;

    /// The path the folder was reached by.
    const QString &path() const { return m_path; }
    /// The folder's handle (-1 for the generic form).
    int handle() const { return m_handle; }
    /// What stands at name in this folder, a link taken as itself.
    enum class Kind
    {
        None,
        File,
        Folder,
        Link,
        Other,
    };
    Kind kindOf(const QString &name) const;

    /// This folder's working folder, made on first use. Null: error says why.
    std::shared_ptr<const HeldFolder> workFolder(QString &error) const;
    /// A fresh short name for a temporary file in a working folder.
    static QString temporaryName();

    /// A new owner-only file in this folder's working folder, held as such while it lives. Null:
    /// error says why.
    std::unique_ptr<HeldFile> createTemporary(QString &error) const;
    /// Renames from over to, both names in this folder; a link at `to` is replaced, not followed.
    bool rename(const QString &from, const QString &to, QString &error) const;
    /// Renames the temporary file of that name in this folder's working folder over to, a name in
    /// this folder; a link at `to` is replaced, not followed.
    bool renameTemporary(const QString &temporary, const QString &to, QString &error) const;
    /// Removes the temporary file of that name from this folder's working folder.
    void removeTemporary(const QString &temporary) const;
    /// Removes the name from this folder (a link itself).
    void remove(const QString &name) const;
    /// Removes the working folders that processes now gone left in this folder: only a folder
    /// whose own lock shows that the program made it and that nobody holds it any more, with the
    /// files in it (a link itself, never followed). Whatever else stands there stays, whatever its
    /// name.
    void removeLeftovers() const;

    /// Whether folders are held by their handles here (false for the generic form).
    static bool holdsHandles();
    /// Test seam: called with a folder's path when a file is about to be made in it.
    static void setBeforeCreateHookForTesting(std::function<void(const QString &)> hook);

private:
    HeldFolder(int handle, QString path);
    friend class HeldFile;
    std::shared_ptr<const HeldFolder> makeWorkFolder(QString &error) const;
    void removeWorkFolder() const;

    int m_handle = -1;
    QString m_path;
    mutable std::mutex m_workMutex;
    mutable std::shared_ptr<const HeldFolder> m_work;
    mutable QString m_workName;
    mutable std::unique_ptr<LockFile> m_workLock;
};

/// A temporary file made in a held folder's working folder. It is removed when the object ends
/// unless it was renamed into place or handed over.
class HeldFile final
{
public:
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    QFile &file() { return *m_file; }
    /// The file's name in the working folder, and its full path.
    const QString &name() const { return m_name; }
    QString path() const;
    /// Closes the file and renames it over target, a name in the held folder.
    bool renameTo(const QString &target, QString &error);
    /// Closes the file and leaves it under its name for the caller, who lets the name go with
    /// releaseTemporary() once the file is renamed or removed. The folder and its working folder
    /// stay held until then.
    void handOver();

private:
    HeldFile(std::shared_ptr<const HeldFolder> folder,
             std::shared_ptr<const HeldFolder> work,
             QString name,
             std::unique_ptr<QFile> file);
    friend class HeldFolder;

    std::shared_ptr<const HeldFolder> m_folder;
    std::shared_ptr<const HeldFolder> m_work;
    QString m_name;
    std::unique_ptr<QFile> m_file;
    bool m_kept = false;
};

/// Lets go of a file handed over by HeldFile::handOver() or TemporaryBeside::handOver(), after the
/// caller renamed or removed it: its working folder may go once nothing else of it is in use.
void releaseTemporary(const QString &path);

/// Keeps folder (and its working folder) held until releaseTemporary(path).
void holdTemporary(const QString &path, std::shared_ptr<const HeldFolder> folder);

/// HeldFolder::removeLeftovers() for the folder at path (a link there is followed: the user's
/// choice).
void removeLeftovers(const QString &folder);

} // namespace platform
