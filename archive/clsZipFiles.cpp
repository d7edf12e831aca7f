/*
 * Gathers file names without duplicates and hands them to modZip::RunZip as one archive. m_names
 * keeps the names in the order added and m_keys holds their comparison keys, so both must change
 * together. The messages, left-out files and changed files are read from modZip, which all
 * instances share, so fetch them before another archive is made.
 */
#include "archive/clsZipFiles.h"

#include "archive/modZip.h"
#include "archive/ziplib/ZipLibrary.h"
#include "core/SharedState.h"
#include "core/modErrHandler.h"
#include "platform/Paths.h"

clsZipFiles::clsZipFiles()
    : m_rootDirectory(platform::pathSeparator())
{}

bool clsZipFiles::RecurseFolders() const
{
    return m_recurseFolders == 1;
}

void clsZipFiles::setRecurseFolders(bool bRecurse)
{
    m_recurseFolders = bRecurse ? 1 : 0;
}

QString clsZipFiles::ZipFileName() const
{
    return m_zipFileName;
}

void clsZipFiles::setZipFileName(const QString &sZipFileName)
{
    m_zipFileName = sZipFileName;
}

bool clsZipFiles::Encrypted() const
{
    return m_encrypted == 1;
}

void clsZipFiles::setEncrypted(bool bEncrypt)
{
    m_encrypted = bEncrypt ? 1 : 0;
}

bool clsZipFiles::IncludeSystemFiles() const
{
    return m_includeSystemFiles == 1;
}

void clsZipFiles::setIncludeSystemFiles(bool bInclude)
{
    m_includeSystemFiles = bInclude ? 1 : 0;
}

qint32 clsZipFiles::ZipFileCount() const
{
    return static_cast<qint32>(m_names.size());
}

QString clsZipFiles::RootDirectory() const
{
    return m_rootDirectory;
}

void clsZipFiles::setRootDirectory(const QString &sRootDir)
{
    m_rootDirectory = sRootDir;
}

bool clsZipFiles::UpdatingZip() const
{
    return m_updatingZip == 1;
}

void clsZipFiles::setUpdatingZip(bool bUpdating)
{
    m_updatingZip = bUpdating ? 1 : 0;
}

QString clsZipFiles::key(const QString &name) const
{
    // Where the file system ignores case, "A.txt" and "a.txt" fold to one key. Nothing else is
    // normalised, so two different paths to the same file count as two.
    return platform::fileNameCaseSensitivity() == Qt::CaseSensitive ? name : name.toCaseFolded();
}

void clsZipFiles::AddFile(const QString &sFileName)
{
    const QString k = key(sFileName);
    if (m_keys.contains(k)) {
        return;
    }
    m_keys.insert(k);
    m_names.append(sFileName);
}

bool clsZipFiles::RemoveFile(const QString &sFileName)
{
    const QString k = key(sFileName);
    // remove reports whether the key was there, so it is both the test and the removal.
    if (!m_keys.remove(k)) {
        modErrHandler::Raise(kNotInListNumber,
                             QString::fromLatin1(kNotInListText),
                             QString::fromLatin1(kNotInListSource));
        return false;
    }
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        // Compares keys because the listed spelling may differ in case from sFileName. AddFile
        // admits one name per key, so the search ends at the first match.
        if (key(m_names.at(i)) == k) {
            m_names.removeAt(i);
            break;
        }
    }
    return true;
}

qint32 clsZipFiles::MakeZipFile()
{
    // The names alone go to the writer: no placeholder entry, which would be packed as a file
    // of that name whenever one exists.
    if (m_names.size() > kMaxFiles) {
        // 7000 names still pass, 7001 end here. The 0 returned equals success, so a caller has to
        // look at CancelRequested or FailureReason.
        core::shared().FailureReason = QString::fromLatin1(kLimitText);
        core::shared().CancelRequested = true;
        return 0;
    }
    // values[i] belongs to option word i, and words not matched below stay 0. kRunZipOptionWords
    // must not have more entries than the 15 of this array.
    std::array<qint32, 15> values{};
    for (std::size_t i = 0; i < modZip::kRunZipOptionWords.size(); ++i) {
        if (modZip::kRunZipOptionWords[i] == ziplib::ZipOptions::kRecurseFolders) {
            values[i] = m_recurseFolders;
        } else if (modZip::kRunZipOptionWords[i] == ziplib::ZipOptions::kUpdate) {
            values[i] = m_updatingZip;
        }
    }
    // The callback is held by modZip, not by this object, so it is cleared after the run;
    // otherwise it would stay installed.
    modZip::SetProgress(m_progress);
    const qint32 result =
        modZip::RunZip(static_cast<qint32>(m_names.size()), m_zipFileName, m_names, values, m_rootDirectory);
    modZip::SetProgress({});
    return result;
}

QString clsZipFiles::GetLastMessage() const
{
    return modZip::ZipMessageText();
}

namespace
{

// Copies the reports into plain pairs, in the same order, so callers need no modZip type.
QList<std::pair<QString, QString>> pairs(const QList<modZip::SkippedName> &names)
{
    QList<std::pair<QString, QString>> result;
    for (const modZip::SkippedName &name : names) {
        result.append({name.path, name.reason});
    }
    return result;
}

} // namespace

QList<std::pair<QString, QString>> clsZipFiles::LeftOut() const
{
    return pairs(modZip::SkippedNames());
}

QList<std::pair<QString, QString>> clsZipFiles::Changed() const
{
    return pairs(modZip::ChangedNames());
}
