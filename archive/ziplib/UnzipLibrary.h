#pragma once

#include <functional>

#include <QByteArray>
#include <QString>
#include <QStringList>

/// Our zip reader, built on libzip, with the calling convention the unzip front end was written
/// against: one call lists or extracts an archive and reports through callbacks.
///
/// Entries are inflated on every core the process may run on (ParallelInflate), while the calling
/// thread hands them out, asks its questions and reports each entry's messages in the archive's
/// order, letting the event loop run about every 20 ms.
///
/// Extraction never writes outside the extraction folder. An entry whose name is absolute, starts
/// with a drive, or holds a ".." part, and every symbolic-link entry, is refused with a message
/// and a nonzero result; the other entries are still extracted. Each file is written to a
/// temporary name beside its target and renamed over it only when its data checked out, so a
/// damaged entry never leaves a half file or spoils the file it would have replaced.
namespace ziplib
{

/// Result codes of Wiz_SingleEntryUnzip; 0 is success. The values are those of the common unzip
/// tools. When several problems occur, the highest code is answered.
enum UnzipResult : qint32
{
    PK_OK = 0,
    PK_WARN = 1,    ///< some entries were refused or could not be written; the others were extracted
    PK_ERR = 2,     ///< some entries were damaged (bad data, CRC mismatch)
    PK_BADERR = 3,  ///< the archive is damaged or not a zip archive
    PK_NOZIP = 9,   ///< the archive was not found
    PK_PARAM = 10,  ///< bad arguments (no archive or no extraction folder)
    PK_FIND = 11,   ///< a named entry is not in the archive
    PK_ABORT = 80,  ///< stopped by the service callback
    PK_BADPWD = 82, ///< an encrypted entry was skipped: no password or a wrong one
};

/// Answers of the replace callback.
enum ReplaceAnswer : qint32
{
    IDM_REPLACE_NO = 100, ///< keep the existing file (the answer when nobody changes it)
    IDM_REPLACE_YES = 101,
    IDM_REPLACE_ALL = 102,  ///< replace this one and every later one of the same call
    IDM_REPLACE_NONE = 103, ///< keep this one and every later one of the same call
};

/// What the listing reports for one entry.
struct UnzipEntryInfo
{
    qint64 PackedSize = 0;
    qint64 Size = 0;
    qint32 Ratio = 0; ///< packed size as a percentage of the size (0 for an empty entry)
    qint32 Month = 0, Day = 0, Year = 0, Hour = 0, Minute = 0; ///< modification time, local
    QByteArray Name;                                           ///< UTF-8, as stored ("/" separators)
    QByteArray Method;                                         ///< "Stored", "Deflated", ...
    quint32 Crc = 0;
    quint8 Flags = 0; ///< bit 0x40: encrypted
};

struct UnzipCallbacks
{
    /// One message (one line, ending in "\n").
    std::function<qint32(const QString &text)> print;
    /// Asked before an existing file would be replaced when prompting is on; answers a ReplaceAnswer.
    std::function<qint32(const QString &fileName)> replace;
    /// Asked for the password of an encrypted entry. Fills `buffer` (at most bufferSize - 1 bytes,
    /// then a zero byte) and answers 0, or answers 1 for "no password".
    std::function<qint32(QByteArray &buffer, qint32 bufferSize, const QString &prompt, const QString &name)> password;
    /// One listed entry.
    std::function<void(const UnzipEntryInfo &entry)> message;
    /// Asked before each entry; an answer of 1 stops the call.
    std::function<qint32(const QString &name, qint64 size)> service;
    /// Asked about every 20 ms while the call works; once it answers true the call stops within a
    /// second: the entries in hand are dropped, leaving no partial file, and the call answers
    /// PK_ABORT. May be empty.
    std::function<bool()> stopRequested;
};

/// The option words of a call. Booleans are 1 or 0.
struct UnzipOptions
{
    qint32 ExtractOnlyNewer = 0;  ///< extract only entries newer than the existing file (or new ones)
    qint32 SpaceToUnderScore = 0; ///< blanks in written names become "_"
    qint32 PromptToOverwrite = 0; ///< ask the replace callback before replacing a file
    qint32 MessageLevel = 0;      ///< kept; this reader prints the same messages at every level
    qint32 Word4 = 0;
    qint32 TestZip = 0;  ///< read and check every entry, write nothing
    qint32 ListOnly = 0; ///< report the entries through the message callback, write nothing
    qint32 Word7 = 0;
    qint32 Word8 = 0;
    qint32 UseFolderNames = 0;    ///< 1: entries keep their folders below the extraction folder
    qint32 OverwriteExisting = 0; ///< replace existing files without asking
    qint32 ConvertCRToCRLF = 0;   ///< kept; this reader writes every entry byte for byte
    qint32 Word12 = 0;
    qint32 CaseSensitiveFileNames = 0; ///< 1: entry names match exactly; 0: as the file system compares
    qint32 Word14 = 0;
    /// 1: an entry that stores no Unix permission bits is written readable by its owner only
    /// (0: 0644, as unzip tools do)
    qint32 OwnerOnlyWithoutModes = 0;
    QString ZipFile;
    QString UnzipFolder; ///< created when missing
};

/// Lists (ListOnly) or extracts the archive: the first `includeCount` names of `includeNames`
/// (every entry when none is named), minus the first `excludeCount` names of `excludeNames`.
/// Answers an UnzipResult.
qint32 Wiz_SingleEntryUnzip(qint32 includeCount,
                            const QStringList &includeNames,
                            qint32 excludeCount,
                            const QStringList &excludeNames,
                            const UnzipOptions &options,
                            const UnzipCallbacks &callbacks);

/// One entry for ExtractEntries: its name in the archive ("/" separators, as stored) and the file
/// it becomes.
struct EntryToExtract
{
    QString name;
    QString target;
};

/// What became of one entry of ExtractEntries.
struct ExtractedEntry
{
    enum class State
    {
        Placed,       ///< the file is at its target
        Staged,       ///< a file stood at the target and stays: the entry is whole under `staged`
        NotInArchive, ///< no file entry of that name (folder entries do not count)
        Damaged,      ///< the entry could not be read: damaged, encrypted or unsafe; `reason` says why
        NotWritten,   ///< the file could not be written or put in place; `reason` says why
        Stopped,      ///< not extracted: a stop came first
    };
    State state = State::Stopped;
    QString staged; ///< beside the target; the caller renames it over the target or removes it
    QString reason;
};

struct ExtractControl
{
    /// Called about every 20 ms while the call works (the event loop of the window that waits).
    std::function<void()> idle;
    /// Asked at the same moments; true stops the call within a second, leaving no partial file.
    std::function<bool()> stopRequested;
    /// Entries settled so far and in all, at the same moments and once at the end.
    std::function<void(qsizetype done, qsizetype total)> progress;
    /// Entries that store no Unix permission bits become readable by their owner only (else 0644).
    bool ownerOnlyWithoutModes = true;
    /// Workers: 0 for as many as the process may run at once.
    int threads = 0;
};

/// Extracts only the chosen entries of the archive, each straight to its own target, on every
/// core. Missing folders of a target are made. Each file is written under a temporary name beside
/// its target, owner-only from its creation, and renamed onto the target only once its size and
/// CRC checked out; a file that already stands at a target is never replaced: the entry is left
/// whole beside it (Staged) for the caller to ask about. A damaged entry fails alone. Names match
/// as the file system compares them; an entry named twice is extracted twice, and a target named
/// twice is written for the first and found there by the second.
///
/// Answers false, with the reason in `error`, when the archive cannot be opened or read as one;
/// otherwise `results` holds one result per entry, in the order given.
bool ExtractEntries(const QString &zipFile,
                    const QList<EntryToExtract> &entries,
                    const ExtractControl &control,
                    QList<ExtractedEntry> &results,
                    QString &error);

struct UzpVersion
{
    QString BetaLevel; ///< "" for a release
    QString Date;
    QString ZlibVersion;
    quint8 Major = 0, Minor = 0, Patch = 0;
};

/// The reader's own version, and the libzip and zlib it runs on.
void UzpVersion2(UzpVersion &version);

} // namespace ziplib
