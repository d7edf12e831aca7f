/*
 * Keeps the options, paths and entry list of one zip archive and runs the reader on them through
 * mUnzip::RunUnzip. Directory runs it in list mode, and the reader's callbacks come back through
 * AddEntry to fill m_entries. Unzip turns the selection in that list into names to extract, or
 * passes none to mean the whole archive. Questions about overwriting, passwords and cancelling
 * leave as signals whose handlers answer through reference arguments. Set the archive name before
 * listing, since setting it empties the list and the selection with it.
 */
#include "archive/cUnzip.h"

#include <limits>

#include <QDir>
#include <QFileInfo>
#include <QtNumeric>

#include "archive/mUnzip.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"

namespace
{

// True when folder is outer itself or lies below it. Both paths are made absolute and cleaned of
// ".." first. The added slash keeps "/app/tmp2" from counting as part of "/app/tmp". The test
// compares text and resolves no symbolic links.
bool isWithin(const QString &folder, const QString &outer)
{
    const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString o = QDir::cleanPath(QFileInfo(outer).absoluteFilePath());
    return f == o || f.startsWith(o + QLatin1Char('/'));
}

} // namespace

cUnzip::cUnzip(QObject *parent)
    : QObject(parent)
{}

// ---- Options ------------------------------------------------------------------------------------

bool cUnzip::ExtractOnlyNewer() const
{
    return m_options.ExtractOnlyNewer != 0;
}

// Flags are stored as 1 or 0 in the reader's option structure, so a run can copy m_options whole.
void cUnzip::setExtractOnlyNewer(bool bState)
{
    m_options.ExtractOnlyNewer = bState ? 1 : 0;
}

bool cUnzip::SpaceToUnderScore() const
{
    return m_options.SpaceToUnderScore != 0;
}

void cUnzip::setSpaceToUnderScore(bool bState)
{
    m_options.SpaceToUnderScore = bState ? 1 : 0;
}

bool cUnzip::PromptToOverwrite() const
{
    return m_options.PromptToOverwrite != 0;
}

void cUnzip::setPromptToOverwrite(bool bState)
{
    m_options.PromptToOverwrite = bState ? 1 : 0;
}

qint32 cUnzip::MessageLevel() const
{
    return m_options.MessageLevel;
}

void cUnzip::setMessageLevel(qint32 eLevel)
{
    m_options.MessageLevel = eLevel;
}

bool cUnzip::TestZip() const
{
    return m_options.TestZip != 0;
}

void cUnzip::setTestZip(bool bState)
{
    m_options.TestZip = bState ? 1 : 0;
}

bool cUnzip::UseFolderNames() const
{
    return m_options.UseFolderNames != 0;
}

void cUnzip::setUseFolderNames(bool bState)
{
    m_options.UseFolderNames = bState ? 1 : 0;
}

bool cUnzip::OverwriteExisting() const
{
    return m_options.OverwriteExisting != 0;
}

void cUnzip::setOverwriteExisting(bool bState)
{
    m_options.OverwriteExisting = bState ? 1 : 0;
}

bool cUnzip::ConvertCRToCRLF() const
{
    return m_options.ConvertCRToCRLF != 0;
}

void cUnzip::setConvertCRToCRLF(bool bState)
{
    m_options.ConvertCRToCRLF = bState ? 1 : 0;
}

bool cUnzip::CaseSensitiveFileNames() const
{
    return m_options.CaseSensitiveFileNames != 0;
}

void cUnzip::setCaseSensitiveFileNames(bool bState)
{
    m_options.CaseSensitiveFileNames = bState ? 1 : 0;
}

bool cUnzip::OwnerOnlyWithoutModes() const
{
    return m_options.OwnerOnlyWithoutModes != 0;
}

void cUnzip::setOwnerOnlyWithoutModes(bool bState)
{
    m_options.OwnerOnlyWithoutModes = bState ? 1 : 0;
}

// ---- Entries ------------------------------------------------------------------------------------

const UnzipEntry *cUnzip::entry(qint32 lIndex) const
{
    // Callers count from 1, the list from 0: with three entries, 3 reads index 2, while 0 and 4
    // raise the error. The pointer refers into m_entries and must not be kept past a change to the
    // list.
    if (lIndex < 1 || lIndex > m_entries.size()) {
        modErrHandler::Raise(kIndexErrorNumber, QString::fromLatin1(kIndexErrorText));
        return nullptr;
    }
    return &m_entries.at(lIndex - 1);
}

qint32 cUnzip::FileCount() const
{
    return static_cast<qint32>(m_entries.size());
}

QString cUnzip::Filename(qint32 lIndex) const
{
    const UnzipEntry *e = entry(lIndex);
    return e ? e->Name : QString();
}

QString cUnzip::FileDirectory(qint32 lIndex) const
{
    const UnzipEntry *e = entry(lIndex);
    return e ? e->Folder : QString();
}

qint64 cUnzip::FileSize(qint32 lIndex) const
{
    const UnzipEntry *e = entry(lIndex);
    return e ? e->Size : 0;
}

// Works the packed size out from Size and the whole-number Ratio, so the result is approximate:
// 2000 bytes at 37 give 74000 / 100 = 740.
qint64 cUnzip::FilePackedSize(qint32 lIndex) const
{
    const UnzipEntry *e = entry(lIndex);
    if (e == nullptr || e->Size <= 0 || e->Ratio <= 0) {
        return 0;
    }
    // Sizes come from the archive's headers, which a damaged or hostile archive fills at will.
    qint64 product = 0;
    // Multiplying first keeps the precision: 150 bytes at 33 give 4950 / 100 = 49, where dividing
    // first would give 1 * 33 = 33.
    if (!qMulOverflow(e->Size, static_cast<qint64>(e->Ratio), &product)) {
        return product / 100;
    }
    // When that product overflows, dividing first loses less than Ratio bytes.
    if (!qMulOverflow(e->Size / 100, static_cast<qint64>(e->Ratio), &product)) {
        return product;
    }
    // Reached only with a Ratio above 100, when the result itself does not fit; the largest value
    // is answered instead.
    return std::numeric_limits<qint64>::max();
}

qint32 cUnzip::FileCompressionRatio(qint32 lIndex) const
{
    const UnzipEntry *e = entry(lIndex);
    return e ? e->Ratio : 0;
}

QDateTime cUnzip::FileDate(qint32 lIndex) const
{
    const UnzipEntry *e = entry(lIndex);
    return e ? e->Date : QDateTime();
}

quint32 cUnzip::FileCRC(qint32 lIndex) const
{
    const UnzipEntry *e = entry(lIndex);
    return e ? e->CRC : 0;
}

QString cUnzip::FileCompressionMethod(qint32 lIndex) const
{
    const UnzipEntry *e = entry(lIndex);
    return e ? e->Method : QString();
}

bool cUnzip::FileEncrypted(qint32 lIndex) const
{
    const UnzipEntry *e = entry(lIndex);
    return e ? e->Encrypted : false;
}

bool cUnzip::FileSelected(qint32 lIndex) const
{
    const UnzipEntry *e = entry(lIndex);
    return e ? e->Selected : false;
}

void cUnzip::setFileSelected(qint32 lIndex, bool bState)
{
    // entry gives a const pointer, so it serves as the range check here and the write goes through
    // m_entries.
    if (entry(lIndex) != nullptr) {
        m_entries[lIndex - 1].Selected = bState;
    }
}

// ---- Listing and extraction ---------------------------------------------------------------------

bool cUnzip::Directory()
{
    // The run gets a copy, so list mode and the cleared folder do not stay in m_options for a
    // later Unzip.
    ziplib::UnzipOptions options = m_options;
    options.ZipFile = m_zipFile;
    options.UnzipFolder.clear();
    options.ListOnly = 1;
    return mUnzip::RunUnzip(*this, options, 0, {}, 0, {}) == ziplib::PK_OK;
}

bool cUnzip::Unzip()
{
    if (m_zipFile.isEmpty()) {
        return false;
    }
    QStringList include;
    if (!m_entries.isEmpty()) {
        bool all = true;
        for (const UnzipEntry &e : std::as_const(m_entries)) {
            if (!e.Selected) {
                all = false;
                continue;
            }
            // Rebuilds the full name with forward slashes, since the listing put the platform's
            // separators in Folder: on Windows "docs\img" and "a.png" give "docs/img/a.png".
            include.append(
                QDir::fromNativeSeparators(e.Folder.isEmpty() ? e.Name : e.Folder + QLatin1Char('/') + e.Name));
        }
        // With everything selected no names are needed, which also keeps a large archive clear of
        // the limit on names in RunUnzip.
        if (all) {
            include.clear();
        } else if (include.isEmpty()) {
            // A listing with nothing chosen extracts nothing (an empty include list would mean
            // the whole archive).
            return true;
        }
    }
    ziplib::UnzipOptions options = m_options;
    options.ZipFile = m_zipFile;
    options.UnzipFolder = m_unzipFolder;
    options.ListOnly = 0;
    // Changed in the copy alone, so the caller's OverwriteExisting still holds for other folders.
    if (!m_unzipFolder.isEmpty() && isWithin(m_unzipFolder, modGeneral::TmpFolder())) {
        options.OverwriteExisting = 1;
    }
    return mUnzip::RunUnzip(*this, options, static_cast<qint32>(include.size()), include, 0, {}) == ziplib::PK_OK;
}

void cUnzip::setCancelCheck(std::function<bool()> check)
{
    m_cancelCheck = std::move(check);
}

bool cUnzip::StopRequested() const
{
    // An empty std::function tests false; calling it would throw, so it is tested first.
    return m_cancelCheck && m_cancelCheck();
}

QString cUnzip::UnzipFolder() const
{
    return m_unzipFolder;
}

void cUnzip::setUnzipFolder(const QString &sFolder)
{
    m_unzipFolder = sFolder;
}

QString cUnzip::ZipFile() const
{
    return m_zipFile;
}

void cUnzip::setZipFile(const QString &sFIle)
{
    m_zipFile = sFIle;
    m_entries.clear();
}

void cUnzip::GetVersion(qint32 &lMajor, qint32 &lMinor, qint32 &lRevision, QDateTime &dDate, QString &sExtraInfo) const
{
    Q_UNUSED(dDate);
    ziplib::UzpVersion version;
    ziplib::UzpVersion2(version);
    lMajor = version.Major;
    lMinor = version.Minor;
    lRevision = version.Patch;
    sExtraInfo = version.BetaLevel;
}

// ---- Callback targets ---------------------------------------------------------------------------

void cUnzip::AddEntry(const QString &name,
                      const QString &folder,
                      const QDateTime &date,
                      qint64 size,
                      quint32 crc,
                      bool encrypted,
                      qint32 ratio,
                      const QString &method)
{
    // A folder entry such as "docs/" splits into folder "docs" and an empty name, so it is not
    // listed and FileCount leaves it out.
    if (name.isEmpty()) {
        return;
    }
    UnzipEntry e;
    e.Name = name;
    e.Folder = folder;
    e.Date = date;
    e.Size = size;
    e.CRC = crc;
    e.Encrypted = encrypted;
    e.Ratio = ratio;
    e.Method = method;
    e.Selected = true;
    m_entries.append(e);
}

qint32 cUnzip::AskOverwrite(const QString &fileName)
{
    // A directly connected handler writes answer before emit returns. With no handler the preset
    // stays, and the reader is told not to replace the file.
    qint32 answer = ziplib::IDM_REPLACE_NO;
    emit OverwritePrompt(fileName, answer);
    return answer;
}

void cUnzip::ShowProgress(qint32 count, const QString &text)
{
    emit Progress(count, text);
}

bool cUnzip::CheckCancel(const QString &text)
{
    bool cancel = false;
    emit Cancel(text, cancel);
    return cancel;
}

QString cUnzip::AskPassword(bool &cancelled)
{
    // Without a handler the password stays empty, which the password callback in mUnzip treats as
    // cancelled even though the flag is false.
    QString password;
    cancelled = false;
    emit PasswordRequest(password, cancelled);
    return password;
}
