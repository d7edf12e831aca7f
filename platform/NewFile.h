#pragma once

#include <cstdint>
#include <memory>

#include <QString>

namespace platform
{

class HeldFolder;

/// A copy that waits under a temporary name in its folder's working folder until it is put over
/// the older file with replace(). It is removed when the object ends unless it was put in place.
class WaitingFile final
{
public:
    WaitingFile() = default;
    WaitingFile(std::shared_ptr<const HeldFolder> folder, QString temporary, QString target);
    ~WaitingFile();
    WaitingFile(WaitingFile &&other) noexcept;
    WaitingFile &operator=(WaitingFile &&other) noexcept;
    WaitingFile(const WaitingFile &) = delete;
    WaitingFile &operator=(const WaitingFile &) = delete;

    /// Renames the waiting file over its target in the held folder (a file or a link there is
    /// replaced, never followed). False: error says why, and the waiting file is removed.
    bool replace(QString &error);
    /// Where the waiting file lies.
    QString path() const;
    /// The folder it waits in.
    const std::shared_ptr<const HeldFolder> &folder() const { return m_folder; }
    explicit operator bool() const { return m_folder != nullptr; }

private:
    void discard();

    std::shared_ptr<const HeldFolder> m_folder;
    QString m_temporary;
    QString m_target;
};

/// A file written afresh for a target name in a held folder, readable by its owner only from its
/// creation. It gets no name the target's readers could see until it is whole: where the system
/// allows, it has no name at all while it is written; elsewhere it has a short random name in the
/// folder's working folder (HeldFolder::workFolder()). place() then gives it the target's name
/// when nothing is there, or leaves it waiting in the working folder, to be put over the older
/// file once it is on the disk. A link planted at the target is never followed. A file not placed
/// is removed when the object ends.
class NewFile final
{
public:
    NewFile();
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    /// Starts the file for name in folder. False: error() says why.
    bool create(std::shared_ptr<const HeldFolder> folder, const QString &name);
    /// Starts the file for target, its folder held as the user's choice (a link there followed).
    bool create(const QString &target);
    /// Sets the permission bits the file has once placed, exactly (rwx of owner, group and others
    /// only). Until place() a layer may keep the file owner-only and writable.
    bool setPermissions(unsigned bits);
    /// Writes every byte; a write cut short is followed up to the failure that says why.
    bool write(const char *data, std::int64_t size);
    /// Puts what was written on the disk, for a file about to take the place of one the user keeps
    /// (platform::syncToDisk's test seam answers for the system, with the file's path: for a file
    /// without a name, its entry under /proc/self/fd).
    bool syncToDisk();
    /// Sets the file's modification time (nanoseconds since the epoch).
    bool setModified(std::int64_t ns);

    enum class Placed
    {
        AtTarget, ///< the file has the target's name
        Waiting,  ///< another file had the name: this one waits, takeWaiting() gives it
        Failed,   ///< the file is gone; error() says why
    };
    /// Closes the file and names it.
    Placed place();
    /// The file placed as Waiting.
    WaitingFile takeWaiting();
    /// Removes the file unless it was placed.
    void discard();

    QString error() const;

    /// Test seam: true makes every file start under a temporary name, as on systems where a file
    /// cannot be written without one.
    static void setNamedFromTheStartForTesting(bool named);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
