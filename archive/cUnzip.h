#pragma once

#include <functional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include "archive/ziplib/UnzipLibrary.h"

/// One archive entry as a listing reports it.
struct UnzipEntry
{
    QString Name;
    QString Folder; ///< with the platform's separators; "" for an entry at the top
    qint64 Size = 0;
    qint32 Ratio = 0; ///< packed size as a percentage of Size
    QString Method;
    QDateTime Date;
    quint32 CRC = 0;
    bool Encrypted = false;
    bool Selected = true;
};

/// Lists and extracts one zip archive. Callers set ZipFile and UnzipFolder (and the options they
/// need) and call Unzip; after Directory the entries can be read and chosen one by one.
///
/// Extraction never writes outside UnzipFolder: unsafe entries are refused and make Unzip answer
/// false while the rest of the archive is still extracted. Into the program's "tmp" folder (the
/// restore's staging folder) existing files are always replaced, because the files found there
/// are leftovers that must not stand in for what the archive holds; elsewhere the options decide.
class cUnzip final : public QObject
{
    Q_OBJECT

public:
    /// The error an entry number outside 1 to FileCount records.
    static constexpr qint32 kIndexErrorNumber = 9;
    static constexpr char kIndexErrorText[] = "Subscript out of range";

    explicit cUnzip(QObject *parent = nullptr);

    bool ExtractOnlyNewer() const;
    void setExtractOnlyNewer(bool bState);
    bool SpaceToUnderScore() const;
    void setSpaceToUnderScore(bool bState);
    bool PromptToOverwrite() const;
    void setPromptToOverwrite(bool bState);
    qint32 MessageLevel() const;
    void setMessageLevel(qint32 eLevel);
    bool TestZip() const;
    void setTestZip(bool bState);
    bool UseFolderNames() const;
    void setUseFolderNames(bool bState);
    bool OverwriteExisting() const;
    void setOverwriteExisting(bool bState);
    bool ConvertCRToCRLF() const;
    void setConvertCRToCRLF(bool bState);
    bool CaseSensitiveFileNames() const;
    void setCaseSensitiveFileNames(bool bState);
    /// Entries that store no Unix permission bits become readable by their owner only (the
    /// restore's choice); otherwise they get 0644.
    bool OwnerOnlyWithoutModes() const;
    void setOwnerOnlyWithoutModes(bool bState);

    /// Entries listed by Directory (0 before any listing). Entries are numbered from 1; a number
    /// outside 1 to FileCount records kIndexErrorNumber as the current error and answers an
    /// empty value.
    qint32 FileCount() const;
    QString Filename(qint32 lIndex) const;
    QString FileDirectory(qint32 lIndex) const;
    qint64 FileSize(qint32 lIndex) const;
    qint64 FilePackedSize(qint32 lIndex) const;
    qint32 FileCompressionRatio(qint32 lIndex) const;
    QDateTime FileDate(qint32 lIndex) const;
    quint32 FileCRC(qint32 lIndex) const;
    QString FileCompressionMethod(qint32 lIndex) const;
    bool FileEncrypted(qint32 lIndex) const;
    bool FileSelected(qint32 lIndex) const;
    void setFileSelected(qint32 lIndex, bool bState);

    /// Lists the archive, adding its entries to the list (a second listing adds them again;
    /// setting ZipFile empties the list). False when the archive could not be read, or with the
    /// current error set when the reader could not be called.
    bool Directory();
    /// Extracts the selected entries (every entry when none was listed) into UnzipFolder, which
    /// is created when missing. True only when everything asked for was extracted: a missing or
    /// damaged archive, a damaged entry, a wrong password or a refused entry all answer false.
    bool Unzip();

    /// Asked about every 20 ms while Unzip works; once it answers true, Unzip stops within a second,
    /// drops the entries in hand (no partial file is left) and answers false. Empty: never stops.
    void setCancelCheck(std::function<bool()> check);
    bool StopRequested() const;

    QString UnzipFolder() const;
    void setUnzipFolder(const QString &sFolder);
    QString ZipFile() const;
    /// Names the archive and empties the entry list.
    void setZipFile(const QString &sFIle);

    /// The version of the libzip the reader runs on. dDate is left as it is.
    void GetVersion(qint32 &lMajor, qint32 &lMinor, qint32 &lRevision, QDateTime &dDate, QString &sExtraInfo) const;

    // For the reader's callbacks (mUnzip).
    void AddEntry(const QString &name,
                  const QString &folder,
                  const QDateTime &date,
                  qint64 size,
                  quint32 crc,
                  bool encrypted,
                  qint32 ratio,
                  const QString &method);
    qint32 AskOverwrite(const QString &fileName);
    void ShowProgress(qint32 count, const QString &text);
    bool CheckCancel(const QString &text);
    /// Raises PasswordRequest; answers the password, and sets cancelled when the user cancelled.
    QString AskPassword(bool &cancelled);

signals:
    /// Raised before each entry; set cancel to stop the extraction.
    void Cancel(const QString &text, bool &cancel);
    /// Raised before an existing file is replaced when PromptToOverwrite is on; answer is preset
    /// to ziplib::IDM_REPLACE_NO.
    void OverwritePrompt(const QString &fileName, qint32 &answer);
    /// Raised for the password of an encrypted entry.
    void PasswordRequest(QString &password, bool &cancel);
    /// One message of the reader.
    void Progress(qint32 count, const QString &text);

private:
    const UnzipEntry *entry(qint32 lIndex) const;
    bool runListing();

    ziplib::UnzipOptions m_options;
    QString m_zipFile;
    QString m_unzipFolder;
    QList<UnzipEntry> m_entries;
    std::function<bool()> m_cancelCheck;
};
