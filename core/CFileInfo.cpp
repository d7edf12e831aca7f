/*
 * Describes one file or folder by its path and changes its times and write permission. Setting the
 * path makes it absolute and calls Refresh, which looks the entry up and fills the cached fields
 * that the attribute getters read. The setters work on the file system first and call Refresh only
 * after success, so the cache shows what was really stored. They need a path that was found,
 * because SetTime and SetAttr refuse while m_fileExists is false. Times travel as double date
 * values in local time, cut to whole seconds.
 */
#include "core/CFileInfo.h"

#include <cmath>
#include <filesystem>
#include <system_error>
#include <type_traits>

#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeDatabase>

#include "core/DateText.h"
#include "core/FileMask.h"
#include "platform/Paths.h"

namespace
{

// An empty path becomes a lone separator; ProperCasePath relies on that to build the root.
QString withSeparator(QString path)
{
    if (!path.endsWith(platform::pathSeparator())) {
        path += platform::pathSeparator();
    }
    return path;
}

// Cuts the milliseconds off instead of rounding, so 12:00:00.999 becomes 12:00:00.
QDateTime wholeSeconds(const QDateTime &when)
{
    return when.addMSecs(-when.time().msec());
}

// The whole number with the user's thousands separator and at least three digits.
QString groupedThousands(qint64 value, const QLocale &locale)
{
    QString digits = QString::number(value).rightJustified(3, QLatin1Char('0'));
    const QString separator = locale.groupSeparator();
    // Working from the right keeps the positions still to come valid: 1234567 becomes 1234,567 and
    // then 1,234,567.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) {
        digits.insert(at, separator);
    }
    return digits;
}

QString oneDecimal(double value, const QLocale &locale)
{
    // Halves round away from zero, as list texts always have; the rounded value then prints
    // without a second rounding.
    const double rounded = std::floor(value * 10.0 + 0.5) / 10.0;
    // Whole tenths allow integer arithmetic for the digits: 12.34 rounds to 12.3, gives 123 tenths
    // and prints as 12, the decimal point and 3.
    const auto tenths = static_cast<qint64>(std::llround(rounded * 10.0));
    return QString::number(tenths / 10) + locale.decimalPoint() + QString::number(tenths % 10);
}

// The path in the standard library's native form, built without its text conversions (which
// throw on text they cannot convert).
template <typename Char = std::filesystem::path::value_type>
std::filesystem::path toNativePath(const QString &path)
{
    // The condition depends on the template parameter, so only the branch for this platform's path
    // character type is instantiated.
    if constexpr (std::is_same_v<Char, wchar_t>) {
        return std::filesystem::path(path.toStdWString());
    } else {
        const QByteArray bytes = QFile::encodeName(path);
        return std::filesystem::path(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    }
}

} // namespace

void CFileInfo::setFullPathName(const QString &newVal)
{
    // An empty path is ignored: the object goes on describing the previous entry.
    if (newVal.isEmpty()) {
        return;
    }
    QString resolved = QDir::fromNativeSeparators(newVal);
    if (QDir::isRelativePath(resolved)) {
        resolved = QDir::currentPath() + QLatin1Char('/') + resolved;
    }
    // cleanPath drops a final separator, but lookUp gives it a meaning, so it is noted here and
    // put back: "/tmp/x/" must not turn into "/tmp/x", which could be found.
    const bool finalSeparator = resolved.endsWith(QLatin1Char('/'));
    resolved = QDir::cleanPath(resolved);
    if (finalSeparator && !resolved.endsWith(QLatin1Char('/'))) {
        resolved += QLatin1Char('/');
    }
    m_FullPathName = QDir::toNativeSeparators(resolved);
    Refresh();
}

bool CFileInfo::lookUp(const QString &path, QFileInfo &found)
{
    // A path that ends with a separator names no directory entry.
    if (path.isEmpty() || path.endsWith(platform::pathSeparator())) {
        return false;
    }
    QFileInfo direct(path);
    // exists() follows links and is false for one whose target is gone; isSymLink() still finds
    // it. Trying the name as it stands first also finds a file whose real name contains a wildcard
    // character.
    if (direct.exists() || direct.isSymLink()) {
        found = direct;
        return true;
    }
    // A name with wildcards describes the first entry of its folder that matches it.
    const QString name = direct.fileName();
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?'))) {
        return false;
    }
    const core::FileMask mask(name);
    // The listing is unsorted, so with several matches the entry taken depends on the order the
    // file system returns.
    const QFileInfoList entries =
        QDir(direct.path())
            .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (mask.matches(entry.fileName())) {
            found = entry;
            return true;
        }
    }
    return false;
}

void CFileInfo::Refresh()
{
    QFileInfo entry;
    // A failed look-up clears only the existence flag. The other fields keep the values of the
    // last entry found, so they mean nothing until the flag has been checked.
    if (!lookUp(m_FullPathName, entry)) {
        m_fileExists = false;
        return;
    }
    m_fileExists = true;
    m_PathExists = true;

    const bool folder = entry.isDir();
    const qint64 size = folder ? 0 : entry.size();
    // The size is split into two 32-bit halves. 5 GiB gives high 1 and low 1073741824; 3 GiB gives
    // high 0 and low -1073741824, so the low half must be read as unsigned before the two are
    // joined.
    m_FileSize = static_cast<qint32>(static_cast<quint32>(size & 0xffffffff));
    m_FileSizeHigh = static_cast<qint32>(size >> 32);

    // The bits are derived afresh from the owner's write permission, the leading dot of the name
    // and the entry's kind; no other bit is set here.
    qint32 attributes = 0;
    if (!entry.permissions().testFlag(QFileDevice::WriteOwner)) {
        attributes |= kReadOnly;
    }
    if (entry.fileName().startsWith(QLatin1Char('.'))) {
        attributes |= kHidden;
    }
    attributes |= folder ? kDirectory : kArchive;
    m_Attributes = attributes;

    // Not every file system records a birth time; the time of the last status change is the
    // closest it keeps.
    const QDateTime born = entry.birthTime().isValid() ? entry.birthTime() : entry.metadataChangeTime();
    m_CreationTime = FileTimeToDouble(born.toUTC(), true);
    m_LastAccessTime = FileTimeToDouble(entry.lastRead().toUTC(), true);
    m_ModifyTime = FileTimeToDouble(entry.lastModified().toUTC(), true);

    m_Filename = entry.fileName();

    // The folder part with each level's stored name. Should a level not look up as a folder
    // (it vanished meanwhile), the folder part stays as it was given: the object never moves to
    // another path because a look-up failed.
    const QChar separator = platform::pathSeparator();
    const QString givenFolder = m_FullPathName.left(m_FullPathName.lastIndexOf(separator) + 1);
    const QString properFolder = ProperCasePath(givenFolder);
    m_FilePath = withSeparator(properFolder.isEmpty() ? givenFolder : properFolder);
    // After a wildcard look-up the path now names the entry that matched, so later refreshes and
    // setters stay with that one entry. The folder part had to be taken from the old path before
    // this.
    m_FullPathName = m_FilePath + m_Filename;

    const qsizetype dot = m_Filename.lastIndexOf(QLatin1Char('.'));
    // Only the last dot counts: "a.tar.gz" gives "gz" and ".profile" gives "profile".
    m_FileExtension = dot >= 0 ? m_Filename.mid(dot + 1) : QString();

    m_ShortName = m_Filename.toUpper();
    m_ShortPathName = m_FullPathName;
    m_ShortPath = m_ShortPathName.chopped(qMin(m_ShortName.size(), m_ShortPathName.size()));

    m_CompressedFileSize = m_FileSize;
    m_CompressedFileSizeHigh = m_FileSizeHigh;

    m_hIcon = QIcon();
    m_DisplayName = m_Filename;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(entry);
    // The default type stands for unknown content, so it counts as no name and the extension
    // supplies one below.
    m_TypeName = type.isValid() && !type.isDefault() ? type.comment() : QString();
    // Icons need a GUI application; under a plain QCoreApplication the icon stays empty and the
    // rest still works.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr) {
        m_hIcon = QFileIconProvider().icon(entry);
    }
    if (m_TypeName.trimmed().isEmpty()) {
        // "GZ File" for a gz extension; without an extension the trim leaves "File".
        m_TypeName = QString(m_FileExtension.toUpper() + QLatin1String(" File")).trimmed();
    }
}

// Rebuilds the path level by level, parents first, and checks that each level is a folder.
// "/usr/lib/" loses its final separator, recurses into "/usr", and returns "/usr/lib". One missing
// level empties the whole result, which Refresh takes as the sign to keep the given folder. Only
// the root comes back with a separator at its end.
QString CFileInfo::ProperCasePath(const QString &PathIn)
{
    const QChar separator = platform::pathSeparator();
    QString s = PathIn;
    if (s.endsWith(separator)) {
        if (s == separator) {
            return s;
        }
        s.chop(1);
    }
    const qsizetype p = s.lastIndexOf(separator);
    // A part without a separator, such as a drive letter, ends the recursion and is returned
    // unchecked.
    if (p < 0) {
        return s;
    }
    QString parent;
    if (p > 0) {
        parent = ProperCasePath(s.left(p));
        if (parent.isEmpty()) {
            return QString();
        }
    }
    parent = withSeparator(parent);
    const QFileInfo level(s);
    if (!level.isDir()) {
        return QString();
    }
    // On a file system that tells letter case apart, the name that was found is the stored name.
    return parent + level.fileName();
}

QDateTime CFileInfo::DoubleToFileTime(double ftDbl, bool Universalize)
{
    const QDateTime fields = wholeSeconds(core::datetext::fromDateValue(ftDbl));
    if (Universalize) {
        return fields.toUTC();
    }
    // Here the clock fields are only labelled as UTC, so 14:00 stays 14:00, whereas the branch
    // above converts them and may shift the hour.
    return QDateTime(fields.date(), fields.time(), Qt::UTC);
}

double CFileInfo::FileTimeToDouble(const QDateTime &ftUTC, bool Localize)
{
    // A time the file system does not supply becomes 0 instead of an invalid date.
    if (!ftUTC.isValid()) {
        return 0;
    }
    // Two hours ahead of UTC, 12:00 UTC gives the value of 14:00 with Localize and of 12:00
    // without.
    const QDateTime when = Localize ? ftUTC.toLocalTime() : ftUTC;
    // The date value of the calendar fields, whatever their time zone.
    return core::datetext::toDateValue(QDateTime(when.date(), wholeSeconds(when).time()));
}

bool CFileInfo::SetTime(double NewTime, qint32 WhichTime)
{
    if (!m_fileExists) {
        return false;
    }
    const QDateTime when = DoubleToFileTime(NewTime, true);
    const QFileInfo entry(m_FullPathName);
    switch (WhichTime) {
    // A creation time is refused, so setCreationTime leaves both the file and the cached value
    // alone.
    case 0:
        return false;
    case 1:
    case 2: {
        // QFile cannot open a folder, so its modification time goes through the standard library,
        // which offers no call for the access time.
        if (entry.isDir()) {
            if (WhichTime == 1) {
                return false;
            }
            std::error_code ec;
            const auto since = std::chrono::milliseconds(when.toMSecsSinceEpoch());
            // The file clock may count from another epoch than the system clock, so the time point
            // has to be converted, not just recast.
            const auto fileTime = std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(since));
            std::filesystem::last_write_time(toNativePath(m_FullPathName), fileTime, ec);
            return !ec;
        }
        QFile file(m_FullPathName);
        // setFileTime works only on an open file; opening for reading leaves the content
        // untouched.
        if (!file.open(QIODevice::ReadOnly)) {
            return false;
        }
        return file.setFileTime(when, WhichTime == 1 ? QFileDevice::FileAccessTime : QFileDevice::FileModificationTime);
    }
    default:
        return false;
    }
}

void CFileInfo::setCreationTime(double newVal)
{
    if (SetTime(newVal, 0)) {
        Refresh();
    }
}

void CFileInfo::setLastAccessTime(double newVal)
{
    if (SetTime(newVal, 1)) {
        Refresh();
    }
}

void CFileInfo::setModifyTime(double newVal)
{
    if (SetTime(newVal, 2)) {
        Refresh();
    }
}

bool CFileInfo::SetAttr(qint32 NewAttr)
{
    if (!m_fileExists) {
        return false;
    }
    QFile file(m_FullPathName);
    const QFileDevice::Permissions now = file.permissions();
    constexpr QFileDevice::Permissions kWrite =
        QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    QFileDevice::Permissions wanted = now;
    if ((NewAttr & kReadOnly) != 0) {
        // Read-only takes the write permission from everybody, but lifting it returns it to the
        // owner alone: 0664 becomes 0444 and then 0644. A file its owner can already write keeps
        // its permissions.
        wanted &= ~kWrite;
    } else if (!now.testFlag(QFileDevice::WriteOwner)) {
        wanted |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    }
    // Nothing to change counts as success, so setAttributes still refreshes and the cached bits
    // are derived again.
    return wanted == now || file.setPermissions(wanted);
}

void CFileInfo::setAttributes(qint32 newVal)
{
    if (newVal == m_Attributes) {
        return;
    }
    if (SetAttr(newVal)) {
        Refresh();
    }
}

void CFileInfo::setAttributeBit(qint32 bit, bool value)
{
    // Starts from the cached bits, so the other attributes are passed on as last read.
    setAttributes(value ? (m_Attributes | bit) : (m_Attributes & ~bit));
}

bool CFileInfo::attrReadOnly() const
{
    return (m_Attributes & kReadOnly) != 0;
}

void CFileInfo::setAttrReadOnly(bool value)
{
    setAttributeBit(kReadOnly, value);
}

bool CFileInfo::attrHidden() const
{
    return (m_Attributes & kHidden) != 0;
}

void CFileInfo::setAttrHidden(bool value)
{
    setAttributeBit(kHidden, value);
}

bool CFileInfo::attrSystem() const
{
    return (m_Attributes & kSystem) != 0;
}

void CFileInfo::setAttrSystem(bool value)
{
    setAttributeBit(kSystem, value);
}

bool CFileInfo::attrArchive() const
{
    return (m_Attributes & kArchive) != 0;
}

void CFileInfo::setAttrArchive(bool value)
{
    setAttributeBit(kArchive, value);
}

bool CFileInfo::attrTemporary() const
{
    return (m_Attributes & kTemporary) != 0;
}

void CFileInfo::setAttrTemporary(bool value)
{
    Q_UNUSED(value)
}

bool CFileInfo::attrCompressed() const
{
    return (m_Attributes & kCompressed) != 0;
}

void CFileInfo::setAttrCompressed(bool value)
{
    Q_UNUSED(value)
}

QString CFileInfo::FormatFileDate(double dt)
{
    const QDateTime when = core::datetext::fromDateValue(dt);
    return core::datetext::shortDate(when.date()) + QLatin1Char(' ') + core::datetext::longTime(when.time());
}

QString CFileInfo::FormatFileSize(double Size)
{
    const QLocale locale;
    const QString unit = QStringLiteral(" KB");
    const double kb = Size / 1024.0;
    // Anything under 1 KB, an empty file included, shows as 1.0 KB.
    if (Size < 1024) {
        return oneDecimal(1.0, locale) + unit;
    }
    // The limit is tested before rounding: 1536 bytes give 1.5 KB, and 99.96 KB prints as 100.0
    // KB.
    if (kb < 100) {
        return oneDecimal(kb, locale) + unit;
    }
    if (kb < 10000000) {
        // 1,500,000 bytes are 1464.8 KB and print as 1,465 KB where the separator is a comma.
        return groupedThousands(static_cast<qint64>(std::floor(kb + 0.5)), locale) + unit;
    }
    return QString();
}
