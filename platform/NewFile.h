#pragma once

#include <cstdint>
#include <memory>

#include <QString>

namespace platform
{

/// A file written afresh for a target path, in the target's folder, readable by its owner only
/// from its creation. It gets no name the target's readers could see until it is whole: where
/// the system allows, it has no name at all while it is written; elsewhere an exclusive
/// temporary name ending in temporaryEnding() ("name.korvane-part", "name.2.korvane-part"; a
/// name too long for that gets a short one, "korvane-1.korvane-part"). place() then gives it the
/// target's name when nothing is there, or leaves it under a temporary name beside the target,
/// to be put over the older file with replaceFile() once it is on the disk. A link planted at
/// the target or at a temporary name is never followed. A file not placed is removed when the
/// object ends.
class NewFile final
{
public:
    NewFile();
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    /// Starts the file for target. False: error() says why.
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
        Waiting,  ///< another file had the name: this one waits under waitingPath()
        Failed,   ///< the file is gone; error() says why
    };
    /// Closes the file and names it.
    Placed place();
    /// Where a file that was placed as Waiting lies.
    QString waitingPath() const;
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

/// What every temporary name of a NewFile ends with: the program's own marker, so that what a
/// crash leaves behind can be told from the user's files and removed by a later step.
inline QString temporaryEnding()
{
    return QStringLiteral(".korvane-part");
}

/// Renames a waiting file over its target (a file or a link there is replaced, never followed).
/// False: error says why, and the waiting file is left where it was.
bool replaceFile(const QString &waiting, const QString &target, QString &error);

} // namespace platform
