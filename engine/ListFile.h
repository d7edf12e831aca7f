#pragma once

#include <memory>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringDecoder>

#include "core/LineSafeText.h"

/// The list files of a run (".lst", ".inc", ".inctemp" in the "data" folder and the run's working
/// lists): text lines ended by CR LF, of three kinds:
///   "DIR=" and a folder: the folder of the relative lines that follow it;
///   "[DIR]" and the rest of a path: a file below that folder ("[DIR]/sub/a.txt");
///   any other line that is not blank: the full path of one file.
/// The version pruning and the restore read the same files. A path holding CR, LF, NUL or "|"
/// (all legal in file names here) is stored with the escape the set file's version lines use
/// (core::escapeLineBreakers), so every line stays one line and one field; the readers undo it.
namespace engine::listfile
{

using core::listline::kFolderKey;
using core::listline::kFolderMark;

/// "DIR=" followed by the folder.
QString folderLine(const QString &folder);
/// The line for a file named by its full path.
QString fileLine(const QString &fullPath);
/// The line for a file: "[DIR]" in place of the folder at the start of the path (letter case as
/// the file system compares names), else the full path. Only the leading folder is replaced: a
/// path that repeats the folder's name further down ("/a/b/A/c") stays that path when read back.
QString relativeLine(const QString &fullPath, const QString &folder);
/// The same into `line`, which keeps its room for the next one (a run writes one for each file).
void relativeLine(const QString &fullPath, const QString &folder, QString &line);
/// Lines every reader skips: empty, a single blank, or CR LF.
bool isBlank(QStringView line);
/// A folder line: it begins with "DIR=" (any letter case). A file whose path merely contains
/// "dir=" is a file.
bool isFolderLine(QStringView line);
/// The folder of a folder line: the text after its "DIR=", escapes undone.
QString folderOf(const QString &line);
/// The full path of a file line under the current folder: a leading "[DIR]" (any letter case)
/// replaced by the folder; any other line is already a full path. Escapes are undone.
QString resolve(const QString &line, const QString &folder);
QString resolve(QStringView line, const QString &folder);

/// Appends lines to a list file, each followed by CR LF. Failures are not reported line by line;
/// failed() tells whether any write was lost (close() flushes first) and error() why, in the
/// system's words ("No space left on device"). The file is readable by its owner only: it names
/// the user's files.
class Writer
{
public:
    /// Opens the file for appending; a missing file is created.
    explicit Writer(const QString &path);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    void write(QStringView line);
    void close();
    bool failed() const { return m_failed; }
    QString error() const { return m_error; }

private:
    void flush();
    void fail();

    QFile m_file;
    QByteArray m_pending; ///< lines not yet handed to the system
    bool m_failed = false;
    QString m_error;
};

/// Reads a list file line by line, without the line ends. A file that cannot be opened, or a
/// read that fails on the way, ends the reading as failed(): the lines after it are not there, so
/// a caller must not take what it read for the whole list. The file is read in large pieces and
/// each line is decoded straight from them into the caller's text.
class Reader
{
public:
    explicit Reader(const QString &path);
    /// Reads from a device that is already open (tests give one that fails on the way).
    explicit Reader(std::unique_ptr<QIODevice> device);
    bool isOpen() const { return m_device->isOpen(); }
    /// The next line; false at the end, or when the list could not be opened or read (failed()).
    bool next(QString &line);
    void close() { m_device->close(); }
    /// True when the list could not be opened or a read failed: what was read is not all of it.
    bool failed() const { return !m_error.isEmpty(); }
    /// Why, naming the list; "" while reading went well.
    const QString &error() const { return m_error; }

private:
    void fail();
    /// Reads the next piece onto what is left of the last one; false at the end or on a failure.
    bool fill();
    void take(qsizetype length, QString &line);

    std::unique_ptr<QIODevice> m_device;
    QString m_name;
    QString m_error;
    QStringDecoder m_decoder;
    QByteArray m_buffer;
    qsizetype m_start = 0; ///< where the next line begins in m_buffer
    bool m_atEnd = false;  ///< everything of the file is in m_buffer
};

/// The reader that packing and delivery share: walks a run's list and hands out each file line's
/// full path, keeping the current folder of the folder lines ("DIR=" and at least one more
/// character). Blank lines are passed over.
class RunListReader
{
public:
    /// cutAtBar: a line is first cut at its first "|" (the folder delivery's reading).
    explicit RunListReader(const QString &path, bool cutAtBar = false);
    explicit RunListReader(std::unique_ptr<QIODevice> device, bool cutAtBar = false);
    bool isOpen() const { return m_reader.isOpen(); }
    /// The next folder or file line; false at the end or on a failure (failed()). For a folder
    /// line isFolder is true and fullPath is the new current folder.
    bool next(bool &isFolder, QString &fullPath);
    void close() { m_reader.close(); }
    /// The list could not be opened or read to its end: the files after the failure are missing.
    bool failed() const { return m_reader.failed(); }
    const QString &error() const { return m_reader.error(); }

private:
    Reader m_reader;
    bool m_cutAtBar = false;
    QString m_folder;
};

} // namespace engine::listfile
