#pragma once

#include <functional>
#include <memory>

#include <QString>

namespace platform
{

/// Puts the files of one delivery step on the disk together, in one wait, instead of one wait per
/// file: the files written are noted as they are made, and sync() returns once they and the
/// folders holding them are on the disk. On Linux that is one sync of each file system touched,
/// for which one open folder per file system is kept; elsewhere each file and each folder is
/// synced, files only on Windows, which opens a folder for flushing only to a program holding the
/// backup privilege.
///
/// sync() may block for as long as the disk takes: callers run it on a thread of its own, which
/// may be left to end on its own (the object then goes with the last owner).
class StepSync final
{
public:
    StepSync();
    ~StepSync();
    StepSync(const StepSync &) = delete;
    StepSync &operator=(const StepSync &) = delete;

    /// Notes a folder a file of this step is about to be written in, before anything is written
    /// there: a failure of the system to write back what follows is then reported by sync().
    void watch(const QString &folder);
    /// Notes a file written in this step, by the name it has when sync() runs.
    void add(const QString &path);
    /// How many files were noted since the last sync().
    int pending() const;
    /// Puts the files noted since the last sync, and their folders, on the disk. False: error()
    /// says why. Later files start a new round.
    bool sync();
    QString error() const;

    /// Test seam: called on the syncing thread in place of the system's sync, with the number of
    /// files of the round; it answers an errno value (0: the files are on the disk). Empty: the
    /// system syncs.
    static void setSyncHookForTesting(std::function<int(int files)> hook);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    int m_pending = 0;
    QString m_error;
};

} // namespace platform
