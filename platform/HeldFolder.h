#pragma once

#include <functional>
#include <memory>

#include <QFile>
#include <QString>

namespace platform
{

class HeldFile;

/// A folder an extraction writes into, held by its handle where the system allows: each level
/// below the held root is entered from the one above it without following a link, and files are
/// made and renamed within the held folder, so a folder swapped for a link after it was entered
/// never sends a file through the link. The generic form holds only the path and checks each
/// level as it is entered.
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
    /// The folder name (one level) in this one, made when missing.
    std::shared_ptr<const HeldFolder> enter(const QString &name, Entered &entered) const;

    /// The path the folder was reached by.
    const QString &path() const { return m_path; }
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

    /// A new owner-only file in this folder under a temporary name of TemporaryBeside for kind,
    /// held as such while it lives. Null: error says why.
    std::unique_ptr<HeldFile> createTemporary(const char *kind, QString &error) const;
    /// Renames from over to, both names in this folder; a link at `to` is replaced, not followed.
    bool rename(const QString &from, const QString &to, QString &error) const;
    /// Removes the name from this folder (a link itself).
    void remove(const QString &name) const;
    /// Removes what a killed extraction left in this folder, as platform::removeLeftovers().
    void removeLeftovers() const;

    /// Whether folders are held by their handles here (false for the generic form).
    static bool holdsHandles();
    /// Test seam: called with a folder's path when a file is about to be made in it.
    static void setBeforeCreateHookForTesting(std::function<void(const QString &)> hook);

private:
    HeldFolder(int handle, QString path);
    friend class HeldFile;

    int m_handle = -1;
    QString m_path;
};

/// A temporary file made in a held folder. It is removed when the object ends unless it was
/// renamed into place or handed over.
class HeldFile final
{
public:
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    QFile &file() { return *m_file; }
    /// The file's name in its folder, and its full path.
    const QString &name() const { return m_name; }
    QString path() const;
    /// Closes the file and renames it over target, a name in the same folder.
    bool renameTo(const QString &target, QString &error);
    /// Closes the file and leaves it under its name for the caller, who lets the name go with
    /// releaseTemporary() once the file is renamed or removed.
    void handOver();

private:
    HeldFile(std::shared_ptr<const HeldFolder> folder, QString name, std::unique_ptr<QFile> file);
    friend class HeldFolder;

    std::shared_ptr<const HeldFolder> m_folder;
    QString m_name;
    std::unique_ptr<QFile> m_file;
    bool m_kept = false;
};

} // namespace platform
