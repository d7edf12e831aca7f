/*
 * Picks the files an incremental backup has to take by comparing local modification times with an
 * index of path and date records. IncrementalBackupList() lists the local files, loads the stored
 * index, marks what is new or newer and brings the index in memory up to date; marked() then
 * returns the chosen names. uploadIndex() writes that index out, so it belongs after the listing.
 * The name list and the selection flags are parallel and must keep the same length.
 */
#include "engine/RemoteIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>

#include "core/DateText.h"
#include "core/modErrHandler.h"
#include "platform/Paths.h"

namespace engine
{
namespace
{

constexpr char kIndexExtension[] = ".ndx";
constexpr char kDateForm[] = "yyyy-MM-dd HH:mm:ss";

const QString kCrLf = QStringLiteral("\r\n");

// Gives -1 when neither separator occurs. FileName() relies on that: -1 + 1 is 0, so a bare name
// comes back whole.
qsizetype lastSeparator(const QString &S)
{
    return std::max(S.lastIndexOf(QLatin1Char('\\')), S.lastIndexOf(QLatin1Char('/')));
}

// One index record: "path",#yyyy-MM-dd HH:mm:ss#. A quote inside the path is doubled.
QString record(const QString &path, double date)
{
    QString quoted = path;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QStringLiteral("\",#")
           + core::datetext::fromDateValue(date).toString(QLatin1String(kDateForm)) + QLatin1Char('#');
}

bool parseRecord(const QString &line, QString &path, double &date)
{
    if (!line.startsWith(QLatin1Char('"'))) {
        return false;
    }
    // The last match is taken because a path may itself contain this sequence, while the date
    // after it holds no quote. An end below 1 would mean that the opening quote is also the
    // closing one.
    const qsizetype end = line.lastIndexOf(QStringLiteral("\",#"));
    if (end < 1 || !line.endsWith(QLatin1Char('#'))) {
        return false;
    }
    path = line.mid(1, end - 1);
    path.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    // For "C:\a",#2024-01-02 03:04:05# the closing quote is at 5 and the size is 28: the path is
    // the 4 characters from 1, the date the 19 characters from 8.
    const QString dateText = line.mid(end + 3, line.size() - end - 4);
    const QDateTime when = QDateTime::fromString(dateText, QLatin1String(kDateForm));
    // The path has already been overwritten at this point, so a caller may use it only after a
    // true result.
    if (!when.isValid()) {
        return false;
    }
    date = core::datetext::toDateValue(when);
    return true;
}

} // namespace

const QStringList RemoteIndex::kAsciiExtensions = {
    QStringLiteral("txt"), QStringLiteral("htm"), QStringLiteral("html"), QStringLiteral("css"), QStringLiteral("js"),
    QStringLiteral("xml"), QStringLiteral("csv"), QStringLiteral("ini"),  QStringLiteral("log"), QStringLiteral("bat"),
    QStringLiteral("cmd"), QStringLiteral("sh"),  QStringLiteral("php"),  QStringLiteral("asp"), QStringLiteral("pl"),
    QStringLiteral("sql"), QStringLiteral("c"),   QStringLiteral("cpp"),  QStringLiteral("h"),   QStringLiteral("java"),
};

const QStringList RemoteIndex::kSwappedNames = {
    QStringLiteral("readme"),
    QStringLiteral("makefile"),
    QStringLiteral("license"),
    QStringLiteral("changelog"),
};

RemoteIndex::RemoteIndex(const core::BackupSetRecord &set)
    : m_set(set)
    , m_temp(std::make_unique<QTemporaryDir>())
{}

RemoteIndex::~RemoteIndex() = default;

QString RemoteIndex::indexName() const
{
    return m_set.ZIPName + QLatin1String(kIndexExtension);
}

QString RemoteIndex::destinationIndexPath() const
{
    // Destinations count from 1. A number out of range gives an empty path, which readIndex()
    // treats as no index.
    const int current = m_set.CurrentDestination;
    if (current < 1 || current > core::kMaxDestinations) {
        return QString();
    }
    return addSlash(m_set.Dest.at(static_cast<size_t>(current)).LocalFolder, QString(platform::pathSeparator()))
           + indexName();
}

QString RemoteIndex::temporaryIndexPath() const
{
    return m_temp->isValid() ? m_temp->filePath(indexName()) : QString();
}

QString RemoteIndex::fileDir(const QString &S)
{
    const qsizetype at = lastSeparator(S);
    return at < 0 ? QString() : S.left(at + 1);
}

QString RemoteIndex::FileName(const QString &S)
{
    return S.mid(lastSeparator(S) + 1);
}

QString RemoteIndex::fileExt(const QString &S)
{
    const QString name = FileName(S);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts no extension: ".txt" gives an empty string, "a.TXT" gives "txt".
    return dot <= 0 ? QString() : name.mid(dot + 1).toLower();
}

QString RemoteIndex::addSlash(const QString &S, const QString &sl)
{
    return S.endsWith(sl) ? S : S + sl;
}

int RemoteIndex::setTransferType(const QString &FName)
{
    // Starts with 1 for a listed extension and 2 otherwise, then flips the value for the swapped
    // names. The whole file name must match: "README" goes from 2 to 1, while "readme.txt" keeps
    // its 1.
    int type = kAsciiExtensions.contains(fileExt(FName)) ? 1 : 2;
    if (kSwappedNames.contains(FileName(FName), Qt::CaseInsensitive)) {
        type = type == 1 ? 2 : 1;
    }
    return type;
}

void RemoteIndex::IClose(std::unique_ptr<QIODevice> &n)
{
    if (n) {
        n->close();
        n.reset();
    }
}

void RemoteIndex::select(const QString &name)
{
    // Goes on after a match, so a name listed twice is marked at both positions.
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        if (m_names.at(i) == name) {
            m_selected[i] = true;
        }
    }
}

QStringList RemoteIndex::marked() const
{
    QStringList result;
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        if (m_selected.at(i)) {
            result << m_names.at(i);
        }
    }
    return result;
}

void RemoteIndex::addLocalFile(const QFileInfo &w, const QString &FilePath)
{
    QString path = FilePath;
    if (w.isDir()) {
        path = addSlash(path, QString(platform::pathSeparator())) + QStringLiteral("*.*");
    }
    // Whole seconds, as the index file keeps them.
    QDateTime modified = w.lastModified();
    // Without this, a file saved at 12:00:05.700 would look newer than its stored 12:00:05 and be
    // selected on every run.
    modified = modified.addMSecs(-modified.time().msec());
    m_local.additem(path, 0, core::datetext::toDateValue(modified));
}

// m_folder must already end with a separator, since the file names are appended to it directly.
void RemoteIndex::getLocalFiles(const QString &mask)
{
    const QFileInfoList found =
        QDir(m_folder).entryInfoList({mask},
                                     QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                     QDir::Name);
    for (const QFileInfo &info : found) {
        addLocalFile(info, m_folder + info.fileName());
    }
}

bool RemoteIndex::readIndex(const QString &path)
{
    // Emptied before the file is opened, so a failed read cannot leave records of an earlier index
    // behind.
    m_index = clsFileInfo();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Lines that do not parse are skipped. If no record remains, the result is false and the
    // caller selects every file.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(kCrLf, Qt::SkipEmptyParts)) {
        QString name;
        double date = 0;
        if (parseRecord(line, name, date)) {
            m_index.additem(name, 0, date);
        }
    }
    return m_index.Count() > 0;
}

bool RemoteIndex::getRemoteIndex()
{
    if (m_set.Incremental == 0) {
        m_index = clsFileInfo();
        return false;
    }
    // Destination 0 is read from its own folder; for other values the index must already be in the
    // temporary folder, otherwise everything is selected.
    return readIndex(m_set.Destination == 0 ? destinationIndexPath() : temporaryIndexPath());
}

void RemoteIndex::uploadIndex()
{
    const QString temporary = temporaryIndexPath();
    QFile file(temporary);
    // The index names the user's files; the destination's copy takes its bits.
    if (temporary.isEmpty()
        || !file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        modErrHandler::RaiseAndReport(QStringLiteral("frmProcessing.uploadIndex"),
                                      modErrHandler::Missing(),
                                      modErrHandler::ERR_GENERAL,
                                      file.errorString());
        return;
    }
    QString text;
    for (qint16 i = 0; i < m_index.Count(); ++i) {
        text += record(m_index.Filename(i), m_index.NewDate(i)) + kCrLf;
    }
    file.write(text.toUtf8());
    // Closing flushes the buffered text, which the copy below reads back through the file's name.
    file.close();
    if (m_set.Incremental != 0 && m_set.Destination == 0) {
        const QString destination = destinationIndexPath();
        // QFile::copy() does not overwrite an existing file, so the older index has to go first.
        QFile::remove(destination);
        QFile::copy(temporary, destination);
    }
    QFile::remove(temporary);
}

void RemoteIndex::verifyLocalIndex()
{
    // Counting down means a removal does not disturb the positions still to be visited; an empty
    // list starts at -1 and is skipped.
    for (qint16 i = m_third.Count() - 1; i >= 0; --i) {
        qint16 n = 0;
        const QString name = m_third.Filename(i);
        if (!m_local.Exists(name, n)) {
            m_third.RemoveItem(name);
        }
    }
}

void RemoteIndex::selectAllFiles()
{
    for (qsizetype i = 0; i < m_selected.size(); ++i) {
        m_selected[i] = true;
    }
    // The index is empty when this is called, so it is filled with the current dates. The
    // comparison that follows in IncrementalBackupList() then finds equal dates and changes
    // nothing.
    for (qint16 i = 0; i < m_local.Count(); ++i) {
        m_index.additem(m_local.Filename(i), 0, m_local.NewDate(i));
    }
}

void RemoteIndex::IncrementalBackupList(const QString &localFileSpec)
{
    const QString sep(platform::pathSeparator());
    for (const QString &entry : localFileSpec.split(kCrLf)) {
        if (entry.trimmed().isEmpty()) {
            continue;
        }
        m_folder = addSlash(fileDir(entry), sep);
        getLocalFiles(FileName(entry));
    }
    m_names.clear();
    for (qint16 i = 0; i < m_local.Count(); ++i) {
        m_names << m_local.Filename(i);
    }
    // Sized from m_names once that is complete, since select() and marked() use one position for
    // both lists.
    m_selected = QList<bool>(m_names.size(), false);
    if (!getRemoteIndex()) {
        selectAllFiles();
    }
    for (qint16 i = 0; i < m_local.Count(); ++i) {
        const QString name = m_local.Filename(i);
        const double date = m_local.NewDate(i);
        qint16 n = 0;
        // A name missing from the index is new; a known one is taken only when its date is
        // strictly later, so a file put back with an older date is not selected. Index entries
        // without a local file stay as they are.
        if (!m_index.Exists(name, n)) {
            m_index.additem(name, 0, date);
            select(name);
        } else if (date > m_index.NewDate(n)) {
            m_index.setNewDate(n, date);
            select(name);
        }
    }
}

} // namespace engine
