#pragma once

#include <functional>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "core/BackupSetRecord.h"
#include "core/Result.h"

/// The set-text coder pair. Every text written to or read from a set file passes through it; both
/// directions keep the text as it is, so the file on disk is the plain text.
namespace modEncrypt
{
QString EncodeSetText(const QString &Text);
QString DecodeSetText(const QString &Text);
} // namespace modEncrypt

/// The backup-set store: set files in the "data" folder, editing of a loaded set's text, version
/// lines and the include list of the last incremental run.
namespace modGeneral
{

// ---- Names --------------------------------------------------------------------------------------

inline constexpr char kSetFileExtension[] = ".sbd";
inline constexpr char kBackupCopyExtension[] = ".bak";
inline constexpr char kIncludeListExtension[] = ".inc";

/// Whether the text can name a set: not empty, no path separator of any platform, not "." or "..",
/// no line break or NUL. Such a name always stays inside the "data" folder.
bool IsValidSetName(const QString &name);
/// The set file of the named set in the "data" folder; a failure for a name IsValidSetName refuses.
core::Result<QString> SetFilePath(const QString &ItemName);

/// A set's companion file with the given extension (".inc", ".lst" ...): setFile with ".sbd"
/// replaced; without such a file, the one named after ItemName in the "data" folder. "" when
/// neither names a file there.
QString SetCompanionFile(const QString &setFile, const QString &ItemName, const QString &extension);
/// SetCompanionFile of the set loaded in the shared state (CurrentProjectFile, CurrentProject).
QString LoadedSetCompanionFile(const QString &extension);

// ---- Reading a set text -------------------------------------------------------------------------

/// The text of a set file's bytes. UTF-8 as the program writes it; a file that is not valid UTF-8
/// was written in an 8-bit code page and is read as Windows-1252, except the scrambled password
/// fields ("FTPPass=" values, the password field of "FTP|" version lines), whose bytes are read one
/// for one (Latin-1) so that they unscramble. The next save writes UTF-8.
QString SetTextFromBytes(const QByteArray &bytes);
/// The text of the set file at the path (SetTextFromBytes, then DecodeSetText); "" for an empty
/// file, the reason when it cannot be read.
core::Result<QString> ReadSetText(const QString &path);

/// Where the first line from `from` on that is exactly `tag` ("<NAME>" or "</NAME>", letter case
/// significant) begins, -1 when there is none. A section's tag counts only as a line of its own, as
/// the writer writes it: the text's start or CR LF before it, CR LF or the text's end after it. A
/// value holding a tag (a chosen path, a name a run left out, a server's reason) is never taken
/// for one: a value cannot hold a line break.
qsizetype IndexOfTagLine(QStringView sText,
                         QStringView tag,
                         qsizetype from = 0,
                         Qt::CaseSensitivity cs = Qt::CaseSensitive);
/// The same for the last such line.
qsizetype LastIndexOfTagLine(QStringView sText, QStringView tag);

/// The section's text between the end of the first "<name>" line and the start of the last
/// "</name>" line (IndexOfTagLine). Without the opening tag the section starts at the character
/// whose 1-based position equals the tag's length; a closing tag that is missing or lies before the
/// start gives "".
QString CutSection(const QString &sText, const QString &sectionName);

/// The value of the key: the text after the first line that starts with the key followed by "="
/// (letter case significant), up to the next CR LF; "" when no line starts with the key, when no
/// CR LF follows, or for an empty text. A key inside another line ("Type" in "ItemType=", "Repeat"
/// in a value) is never taken; callers still cut the section first, as keys repeat across sections.
QString GetValue(const QString &sText, const QString &sTag);

// ---- Writing set files --------------------------------------------------------------------------

/// One entry of the wizard's tree of chosen files and folders.
struct ChosenPath
{
    bool Checked = false;
    QString Text; ///< full path of the file or folder
};

enum class ExistingSet
{
    Refuse, ///< a set of the same name is left alone and the write fails
    Replace,
};

/// Writes the file of the new set held in core::shared().NewProject, with one FILES line for every
/// checked entry of tvBackupList. The whole text is built before any file is touched: an invalid
/// name, a destination count outside 0 to 30, a checked path holding a line break or an existing
/// set (unless `ifExists` is Replace) fail and leave the folder as it was. The file is replaced atomically and readable
/// by its owner only.
core::Status WriteProject(const std::vector<ChosenPath> &tvBackupList, ExistingSet ifExists = ExistingSet::Refuse);

/// Saves a loaded set's text to its set file: the file the text was read from
/// (core::shared().CurrentProjectFile), never a path built from a name inside the text. One final
/// CR LF of strData is removed from the caller's text, and the text is written followed by one CR
/// LF. The new text first goes whole to a temporary file beside the set file; only then is the
/// previous file copied to ".bak" and replaced. A failure leaves the set file and its copy as they
/// were and is returned.
core::Status SaveProject(const QString &setFile, QString &strData);

// ---- Editing a set text -------------------------------------------------------------------------

/// The text with the first line that begins with "sTag=" replaced by "sTag=sValue" (the first line
/// of the text never matches). "Duration" and "LeftOut", which a run adds, are looked for in STATS
/// only (between its tag lines, as CutSection finds them): a missing one is added as the last line of
/// STATS, and then sText itself receives the change too; a text without a "</STATS>" line gets
/// none. Any other missing key leaves the text unchanged.
QString ReplaceValue(QString &sText, const QString &sTag, const QString &sValue);

/// The text with sVersion added as the first line of VERSIONS (every "<VERSIONS>" line gets it).
/// A line equal to a stored one is added again.
QString AddVersion(const QString &sText, const QString &sVersion);

/// The text without any line equal to sVersion; the first equal entry of globalVersions becomes "".
/// An empty sVersion changes nothing.
QString DeleteVersion(const QString &sText, const QString &sVersion, QStringList &globalVersions);

/// The text with each of the lines taken out of the VERSIONS section once (a line given twice
/// goes twice), in one pass over the section.
QString DeleteVersions(const QString &sText, const QStringList &lines);

/// Records one processed destination of a run in core::shared().CurrentProjectText (the caller
/// saves): "Ran", "Status", "Duration" (when given) and, unless the status holds "FAILURE" in any
/// case, "LastRunTime" = runStarted, the time the run started, so files changed during the run are
/// taken by the next one. A status ending in "SUCCESS" (any case) that is no failure also records "LastFolder",
/// "CurrentDestination" and, for a folder or FTP target, a new version line; lngFileSize is the size
/// in bytes of the delivered archive, sExtra an optional last field of that line.
void ReplaceProjectValues(const QString &sStatus,
                          const QString &sDuration,
                          const QString &sExtra,
                          const QDateTime &runStarted,
                          qint64 lngFileSize);
/// The same for a set held elsewhere than in the shared state (a run's own copy of its set):
/// project is read, projectText changed.
void ReplaceProjectValues(const core::BackupSetRecord &project,
                          QString &projectText,
                          const QString &sStatus,
                          const QString &sDuration,
                          const QString &sExtra,
                          const QDateTime &runStarted,
                          qint64 lngFileSize);

/// The file name a set's one archive per run is made and delivered under: the set's archive name
/// with every blank and path separator turned into "_", so it always stays one file name.
QString ArchiveFileName(const QString &ZIPName);

/// The version line that ReplaceProjectValues records for the set's run target ("" for a target
/// that is not a folder or an FTP server). Fields are joined by "|"; a "|", a line break or the
/// private escape character inside a field is escaped, so passwords and names that hold them come
/// back whole through VersionLineFields.
QString BuildVersionLine(const core::BackupSetRecord &set,
                         const QDateTime &recorded,
                         qint64 lngFileSize,
                         const QString &sExtra);

/// The fields of a version line, escapes undone. Every reader of version lines splits them here.
QStringList VersionLineFields(const QString &versionLine);

/// The VERSIONS section of the set file, from its opening tag line to the next "</VERSIONS>" line
/// (tag lines as IndexOfTagLine finds them, letter case ignored): each line followed by CR LF, then
/// CR LF and "</VERSIONS>". "" when the file does not exist, cannot be read or has no opening tag
/// line.
QString ReadVersionsSection(const QString &setFile);

// ---- The include list of the last incremental run -----------------------------------------------

/// The run window's dot ticker: "..." is removed, else ".." becomes "...", else "." becomes "..",
/// else "." is appended; each change acts on every occurrence.
QString DotTicker(const QString &T);

/// Reads the ".inc" list listFile ("": the loaded set's) into core::shared().IncludeList and marks
/// it loaded. A missing list gives an empty one. advanceTicker is called after line 51 and after
/// every further 51 lines (the run window advances its status text's dot ticker); events are let
/// through between those chunks. A read failure is returned and the list stays not loaded.
core::Status LoadIncludeList(const std::function<void()> &advanceTicker = {}, const QString &listFile = QString());

/// Whether the path was in the last incremental run's list. Loads the list (listFile, "": the
/// loaded set's) on the first question of a run. strPath becomes its trimmed form (lower-cased
/// where the file system ignores letter case), which the caller goes on with. A list that cannot be
/// read is reported in a message box once per run; it then counts as empty.
bool IsInIncludeList(QString &strPath,
                     const std::function<void()> &advanceTicker = {},
                     const QString &listFile = QString());

} // namespace modGeneral
