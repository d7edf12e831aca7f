#pragma once

#include <QDateTime>
#include <QIcon>
#include <QString>

class QFileInfo;

/// Describes one file or folder of the local file system: names, folder and extension, sizes,
/// the three file times, attribute bits, and what the desktop shows for it (display name, type
/// name, icon). Assign a path with setFullPathName(); every successful assignment re-reads the
/// whole description (Refresh()). The time and attribute setters change the file itself, then
/// re-read.
///
/// Attribute bits follow the values stored set files use: read-only 1, hidden 2,
/// system 4, folder 16, archive 32, normal 128, temporary 256, compressed 2048. On Linux read-only
/// means the owner may not write, hidden means the name starts with a dot, and every file that is
/// not a folder carries archive (there is no bit to clear it); system, temporary and compressed
/// are never set. Times are date values in local time, whole seconds.
///
/// A look-up that fails never renames the object: an earlier file's values stay readable and
/// fileExists() turns false.
class CFileInfo final
{
public:
    static constexpr qint32 kReadOnly = 1;
    static constexpr qint32 kHidden = 2;
    static constexpr qint32 kSystem = 4;
    static constexpr qint32 kDirectory = 16;
    static constexpr qint32 kArchive = 32;
    static constexpr qint32 kNormal = 128;
    static constexpr qint32 kTemporary = 256;
    static constexpr qint32 kCompressed = 2048;

    CFileInfo() = default;

    /// Resolves the name to a full path (relative names against the current folder, "." and ".."
    /// removed, a final separator kept) and refreshes. An empty name changes nothing.
    void setFullPathName(const QString &newVal);
    /// FilePath() followed by Filename() after a successful refresh.
    QString FullPathName() const { return m_FullPathName; }
    /// The name as the file system stores it.
    QString Filename() const { return m_Filename; }
    /// The folder part, always ending with a separator.
    QString FilePath() const { return m_FilePath; }
    /// The text after the last "." of the name; "" when it has none.
    QString FileExtension() const { return m_FileExtension; }
    /// The file systems here keep no separate short names: the full path itself.
    QString ShortPathName() const { return m_ShortPathName; }
    /// The name upper-cased, as for any file without a separate short name.
    QString ShortName() const { return m_ShortName; }
    /// ShortPathName() without its last ShortName()-length characters.
    QString ShortPath() const { return m_ShortPath; }
    QString DisplayName() const { return m_DisplayName; }
    /// The desktop's type name; the extension upper-cased and " File" when it knows none.
    QString TypeName() const { return m_TypeName; }
    /// The last refresh found the file.
    bool fileExists() const { return m_fileExists; }
    /// Some refresh of this object found its file (never turns false again).
    bool PathExists() const { return m_PathExists; }
    /// Low and high 32 bits of the size; a folder's size is 0.
    qint32 FileSize() const { return m_FileSize; }
    qint32 FileSizeHigh() const { return m_FileSizeHigh; }
    /// The size the file takes as stored: the plain size here, where files are not compressed.
    qint32 CompressedFileSize() const { return m_CompressedFileSize; }
    qint32 CompressedFileSizeHigh() const { return m_CompressedFileSizeHigh; }

    double CreationTime() const { return m_CreationTime; }
    double LastAccessTime() const { return m_LastAccessTime; }
    double ModifyTime() const { return m_ModifyTime; }
    /// Time setters take local time and refresh after a change. The file system here keeps no
    /// settable creation time, so setCreationTime() changes nothing; a folder's access time cannot
    /// be set either.
    void setCreationTime(double newVal);
    void setLastAccessTime(double newVal);
    void setModifyTime(double newVal);

    qint32 Attributes() const { return m_Attributes; }
    /// Changes the file's attributes when the value differs from the stored one, then refreshes.
    /// Only read-only can be stored here (the owner's and everyone's write permission); the other
    /// bits are accepted and dropped.
    void setAttributes(qint32 newVal);
    bool attrReadOnly() const;
    void setAttrReadOnly(bool value);
    bool attrHidden() const;
    void setAttrHidden(bool value);
    bool attrSystem() const;
    void setAttrSystem(bool value);
    bool attrArchive() const;
    void setAttrArchive(bool value);
    bool attrTemporary() const;
    /// Does nothing.
    void setAttrTemporary(bool value);
    bool attrCompressed() const;
    /// Does nothing.
    void setAttrCompressed(bool value);

    /// The desktop's icon for the file; a null icon without a graphical application.
    QIcon hIcon() const { return m_hIcon; }

    /// Re-reads everything about FullPathName(). When nothing is found there, only fileExists()
    /// changes.
    void Refresh();

    /// The date value as short date, a blank and long time (core::datetext).
    static QString FormatFileDate(double dt);
    /// The size in KB for lists: "1.0 KB" below 1024 bytes, one decimal below 100 KB, then whole
    /// KB with thousands separators, "" from 10,000,000 KB up. Separators are the user's.
    static QString FormatFileSize(double Size);

    /// The folder path with each level checked to be a folder, its stored names, and a final
    /// separator only for the root; "" when any level is not a folder.
    static QString ProperCasePath(const QString &PathIn);

private:
    static QDateTime DoubleToFileTime(double ftDbl, bool Universalize);
    static double FileTimeToDouble(const QDateTime &ftUTC, bool Localize);
    bool SetAttr(qint32 NewAttr);
    bool SetTime(double NewTime, qint32 WhichTime);
    void setAttributeBit(qint32 bit, bool value);
    static bool lookUp(const QString &path, QFileInfo &found);

    QString m_FullPathName;
    QString m_Filename;
    QString m_FilePath;
    QString m_FileExtension;
    QString m_DisplayName;
    QString m_TypeName;
    QIcon m_hIcon;
    QString m_ShortPathName;
    QString m_ShortName;
    QString m_ShortPath;
    bool m_fileExists = false;
    bool m_PathExists = false;
    qint32 m_FileSize = 0;
    qint32 m_FileSizeHigh = 0;
    qint32 m_CompressedFileSize = 0;
    qint32 m_CompressedFileSizeHigh = 0;
    qint32 m_Attributes = 0;
    double m_CreationTime = 0;
    double m_LastAccessTime = 0;
    double m_ModifyTime = 0;
};
