#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "core/Result.h"

/// The program's shared procedures: the status log, path and folder helpers, the password
/// scrambler and the URL text fetch. Set-file procedures live in their own headers under the same
/// namespace.
namespace modGeneral
{

// ---- Program folders ------------------------------------------------------------------------

/// The program folder (see platform::programFolder), without a trailing separator.
QString ProgramFolder();
/// "data" under the program folder: set files and their companions.
QString DataFolder();
/// "tmp" under the program folder: the run's archive and the restore's staging folder.
QString TmpFolder();
/// Creates "data" and "tmp" when missing; "tmp" is (made) readable by its owner only. Returns false
/// when either could not be created.
bool EnsureWorkingFolders();

// ---- Status log -----------------------------------------------------------------------------

/// Name of the log file in the program folder.
inline constexpr char kStatusLogName[] = "status.log";

/// Appends one line "dd/mm/yyyy hh:mm:ss text" to status.log, when logging is on. Lines that begin
/// "FTP:" also need the FTP switch; texts that contain "A:" (any case) are never written. A log
/// that cannot be written loses the line and the caller goes on. While a StatusLogSession lives,
/// the line goes out with the session's next batch.
void LogEvent(const QString &strData);
/// Appends the lines to status.log as one block (one append, each line stamped as LogEvent
/// stamps it) whatever the logging switches say: for what a user must be able to find later,
/// such as the files a restore could not bring back. Never hand it a secret.
void LogBlock(const QStringList &lines);
/// The text with every NUL removed and every CR LF pair replaced by one blank.
QString RemoveChars(const QString &strText);

/// Keeps status.log open while it lives, for a run that logs a line for each of its files.
///
/// Lines logged meanwhile (LogEvent, LogBlock, from any thread) are kept in order and appended
/// in batches: each batch is whole lines and one append, so lines never interleave with those of
/// another writer. A batch goes out when it reaches 64 KiB, when a line comes 100 ms or more
/// after the last batch, at least every 100 ms while the event loop runs, on flush() and when
/// the last session ends; a block (LogBlock) goes out at once. A process killed meanwhile loses
/// at most the lines of its last 100 ms (while it logs or lets events through). The file is
/// opened afresh about every second, so a log that was moved or deleted meanwhile is made again
/// by the next lines.
/// Sessions may nest: the log is kept open until the last of them ends.
class StatusLogSession final
{
public:
    StatusLogSession();
    ~StatusLogSession();
    StatusLogSession(const StatusLogSession &) = delete;
    StatusLogSession &operator=(const StatusLogSession &) = delete;

    /// Appends every line logged so far, before something that others will read as the outcome
    /// (the run's result in its set file) is written.
    static void flush();
};

// ---- File and folder helpers ----------------------------------------------------------------

/// The file's last-modified / creation time as the default date-time text; "" with a failure
/// when the file is missing (ok set to false).
QString GetFileModifiedDate(const QString &path, bool *ok = nullptr);
QString GetFileCreatedDate(const QString &path, bool *ok = nullptr);
/// Creates one folder; every failure is ignored.
void MakeDirQuiet(const QString &path);
/// Creates the folders leading to the last part of the path (the last part itself is not created).
void MakeFolderTree(const QString &path);
/// The path without its last part and without a trailing separator. Fails (ok false, "") for a
/// path without any separator and for "".
QString ParentFolder(const QString &path, bool *ok = nullptr);
/// The text after the last separator; the path itself when it has none. Fails for "".
QString LastPathPart(const QString &path, bool *ok = nullptr);
/// The folder part of a local or FTP name: before the last local separator, else before the last
/// "/", else "".
QString Basedir(const QString &FullName);
/// The last part of a local or FTP name.
QString Basename(const QString &FullName);
/// Deletes the folder with everything below it, read-only entries included. True when the folder
/// existed and is gone.
bool DeleteFolderTree(const QString &path);
/// The FTP path without its last "/" part, each remaining piece preceded by "/": "a/b/c" gives
/// "/a/b", "/a/b/c" gives "//a/b" (the empty first piece of an absolute path is kept).
QString FtpParentFolder(const QString &path);
/// Total size in bytes of the folder and everything below it; -1 after a failure.
double GetFolderSize(QString &path);
/// The folder's last-modified date; 1 January 1901 after a failure.
QDateTime GetFolderDate(QString &path);

// ---- Password scrambler ---------------------------------------------------------------------

/// Turns a typed password into its stored form, in place, and returns it. Each character with a
/// code below 256 has its top bit inverted (code 128 becomes 0); the few characters whose
/// inverted form would break a line-based file (CR, LF, NUL, "|") and characters beyond code 255
/// are escaped instead, so every password survives the set file and comes back whole.
QString ToggleCharHighBit(QString &text);
/// Turns a stored password back into its typed form, in place, and returns it. For passwords of
/// plain ASCII characters this is the same transform as ToggleCharHighBit.
QString UntoggleCharHighBit(QString &text);

// ---- Web text -------------------------------------------------------------------------------

struct UrlTextOptions
{
    int timeoutMs = 30000;             ///< whole transfer
    qint64 maxBytes = 4 * 1024 * 1024; ///< a larger body is a failure
};

/// The body of the resource at the address, decoded as UTF-8, or "" when it cannot be fetched:
/// a refused or unknown host, an HTTP status other than 2xx, a time-out, a body above the size
/// cap or a transfer that breaks off. Never a partial text. The event loop keeps running meanwhile.
QString GetUrlText(const QString &address, const UrlTextOptions &options = {});
/// The same body as the bytes received, or why there is none. Callers that store the body use
/// this, so nothing is decoded and encoded again on the way.
core::Result<QByteArray> GetUrlBytes(const QString &address, const UrlTextOptions &options = {});

} // namespace modGeneral
