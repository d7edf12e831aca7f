#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QString>

namespace platform
{

/// One version of a file as the file system tells it: which file it is (device and file number)
/// and its size and modification time to the finest step the file system keeps. Two states of
/// one file that differ in any of these mean the file was written, replaced or deleted between
/// them.
struct FileState
{
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t number = 0; ///< the file's number on its device (0 where the system tells none)
    std::int64_t size = -1;
    std::int64_t modifiedNs = 0;
    unsigned permissions = 0; ///< rwx of owner, group and others, as POSIX numbers them (0644)

    /// The same file (a replacement by rename is another file). Where the system tells no file
    /// number, the same size and time are all that can stand for it: a replacement that matches
    /// both goes unseen there.
    bool sameFile(const FileState &other) const
    {
        if (!exists || !other.exists) {
            return false;
        }
        if (number == 0 && other.number == 0) {
            return size == other.size && modifiedNs == other.modifiedNs;
        }
        return device == other.device && number == other.number;
    }
    /// The same file with the same size and time: nobody wrote to it in between.
    bool sameVersion(const FileState &other) const
    {
        return sameFile(other) && size == other.size && modifiedNs == other.modifiedNs;
    }
};

/// What the path names now (links followed); exists is false when nothing is there.
FileState fileState(const QString &path);

/// A regular file opened once for reading, read at any position from any thread: every piece of
/// one packed entry comes from this one open file, so a file replaced by rename or deleted while
/// it is read still gives the version that was opened, whole.
class ReadOnlyFile final
{
public:
    ReadOnlyFile();
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    /// Opens the path (only a regular file). False: error() says why.
    bool open(const QString &path);
    bool isOpen() const;
    QString path() const;
    /// Reads up to length bytes at offset, fewer only at the file's end; -1 on a failure (error()
    /// says why). Safe to call from several threads at once, and so is error().
    std::int64_t readAt(std::int64_t offset, void *into, std::int64_t length);
    /// Tells the system these bytes will be read soon, so it can fetch them meanwhile. Only a
    /// hint: it may do nothing.
    void willRead(std::int64_t offset, std::int64_t length);
    /// The open file's state now (size and time as writes through any name left them).
    FileState state() const;
    /// The state when it was opened.
    const FileState &opened() const;
    QString error() const;

    /// Test seam: called before every readAt with the path and the offset, on the reading thread.
    /// Tests change the file there at a chosen point. Empty: nothing is called.
    static void setReadHookForTesting(std::function<void(const QString &path, std::int64_t offset)> hook);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

/// Bytes that can still be written to the file system holding the folder; a test may stand in a
/// smaller disk with setFreeSpaceForTesting.
std::int64_t freeSpace(const QString &folder);
/// Test seam: the answer of freeSpace, whatever the folder; a negative value ends the stand-in.
void setFreeSpaceForTesting(std::int64_t bytes);

/// Lets this process hold as many files open at once as the system allows it (the soft limit
/// raised to the hard one), and answers how many that is (-1: no known limit).
std::int64_t allowManyOpenFiles();

} // namespace platform
