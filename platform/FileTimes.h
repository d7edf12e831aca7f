#pragma once

#include <cstdint>
#include <memory>

#include <QString>

namespace platform
{

/// A file's times as the incremental filter weighs them: whole seconds since 1970-01-01 UTC,
/// rounded down (links followed).
struct FileTimes
{
    bool exists = false;
    std::int64_t modified = 0;
    /// When the file was made, where the file system records it; else its last modification, the
    /// closest it keeps.
    std::int64_t created = 0;
};

/// Reads the times of many files, one look-up each. Files are best handed over folder by folder,
/// as a run's list names them: the files of one folder in a row are looked up relative to that
/// folder, kept open between them, so the path leading to it is not walked again for each file.
class FileTimesReader final
{
public:
    FileTimesReader();
    ~FileTimesReader();
    FileTimesReader(const FileTimesReader &) = delete;
    FileTimesReader &operator=(const FileTimesReader &) = delete;

    /// The times of the file at the full path; exists is false when nothing can be read there
    /// (missing, a broken link, no right to look).
    FileTimes read(const QString &path);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
