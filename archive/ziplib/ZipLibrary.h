#pragma once

#include <array>
#include <functional>

#include <QString>
#include <QStringList>

/// Our zip writer, built on libzip. It keeps the calling convention the zip front end was written
/// against: callbacks and options are handed over first (ZpInit, ZpSetOptions), then ZpArchive
/// packs a list of names into one archive and answers a result code.
///
/// Names are packed under their full path without the root ("/home/u/a.txt" is stored as
/// "home/u/a.txt"), with "/" separators and UTF-8 names, deflated at the default level (6), zip64
/// where sizes need it, and the files' modification times kept.
///
/// Every entry is one version of its file: each file is read from one open file, so a file
/// replaced or deleted while it is packed is stored as it was when it was opened. A file written
/// to while it was read is packed again once it is done; one that keeps changing, or that cannot
/// be read, is left out and named (ZE_OPEN), the others are packed. A new archive, and the
/// temporary file it is written to, are readable by their owner only from the moment they exist:
/// they hold copies of the user's files, some of them private.
namespace ziplib
{

/// Result codes of ZpArchive; 0 is success. The values are those of the common zip tools, so a
/// code in a log means the same thing it means there.
enum ZipResult : qint32
{
    ZE_OK = 0,
    ZE_FORM = 3, ///< the existing archive to update is not a valid zip
    ZE_MEM = 4,
    ZE_ABORT = 9, ///< the caller's cancel check stopped it
    ZE_TEMP = 10, ///< the temporary archive could not be written
    ZE_READ = 11, ///< an input file could not be read while packing
    ZE_NONE = 12, ///< nothing to do: no name could be packed
    ZE_WRITE = 14,
    ZE_CREAT = 15, ///< the archive could not be created
    ZE_PARMS = 16, ///< bad arguments (no archive path)
    ZE_OPEN = 18,  ///< a named input file is missing or unreadable; the others were packed
};

/// The callbacks the writer calls on the calling thread while ZpArchive runs.
struct ZipCallbacks
{
    /// One message of the writer (one line, ending in "\n"). The answer is not used.
    std::function<qint32(const QString &text)> print;
    /// Asked for an encryption password; the writer never encrypts, so it is never called.
    std::function<qint32(QByteArray &buffer, qint32 bufferSize, const QString &prompt, const QString &name)> password;
    /// Asked for an archive comment; the writer writes none, so it is never called.
    std::function<QString(const QString &comment)> comment;
    /// A named file that was left out of the archive (missing, not a regular file, unreadable),
    /// with the reason; the print callback has had its message as well.
    std::function<void(const QString &path, const QString &reason)> skipped;
    /// A file that changed while it was packed and is in the archive all the same, whole: replaced
    /// or deleted (the version opened is kept) or written to (packed again as it is now). The
    /// print callback has had its message as well.
    std::function<void(const QString &path, const QString &what)> changed;
    /// The writer starts on file `done` + 1 of `total` (called with done == total at the end).
    std::function<void(qint32 done, qint32 total)> progress;
    /// Asked as data is written, at least every few tens of milliseconds; true stops the archive,
    /// which is then not made and leaves nothing behind (ZE_ABORT).
    std::function<bool()> cancelled;
};

/// Option words of the writer. Only the words named below mean anything to this writer; the
/// others are accepted and kept so callers can fill the record as a whole.
struct ZipOptions
{
    static constexpr int kFlagCount = 27;
    static constexpr int kRecurseFolders = 13; ///< 1: a named folder is packed with everything below it
    static constexpr int kUpdate = 18;         ///< 1: add to an existing archive instead of making it fresh

    std::array<qint32, kFlagCount> Flags{};
    /// Compression level 1 to 9; 0 means the default level.
    quint8 Level = 0;
    /// Unused by this writer (no date filter).
    QString Date;
    /// Folder that relative names are taken from. "\", "/" or "" stand for the file-system root.
    QString RootDir;
};

/// Keeps the callbacks for the following ZpArchive calls. Answers 1.
qint32 ZpInit(const ZipCallbacks &callbacks);
/// Keeps the options for the following ZpArchive calls. Answers 1.
qint32 ZpSetOptions(const ZipOptions &options);
/// The options as the last ZpSetOptions left them.
ZipOptions ZpGetOptions();
/// Packs the first `count` names of `names` (empty names are skipped) into the archive at
/// `zipFile`. Without the update word the archive is always made fresh: whatever was at that path
/// before is replaced. Answers a ZipResult; on any failure the print callback has said why.
qint32 ZpArchive(qint32 count, const QString &zipFile, const QStringList &names);
/// ZpArchive with callbacks and options of its own, leaving what ZpInit and ZpSetOptions keep
/// alone: calls on different threads do not disturb each other. The callbacks run on the calling
/// thread.
qint32 ZpArchiveWith(const ZipCallbacks &callbacks,
                     const ZipOptions &options,
                     qint32 count,
                     const QString &zipFile,
                     const QStringList &names);

/// The name a path is stored under: separators turned into "/", the path cleaned, and its root
/// (a drive, a share's leading separators, the leading "/") dropped.
QString storedName(const QString &path);

} // namespace ziplib
