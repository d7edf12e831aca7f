/*
 * Proposes and checks the names of new sets and writes the wizard's closing summary. A proposal
 * comes from the numbers in existing file names, handled as digit strings. The length limit is
 * worked out from the longest time stamp and the longest companion suffix, and the name check and
 * the refusal text both take it from MaxSetNameBytes(), so they cannot disagree. The summary only
 * reads the record and replaces values out of range while doing so.
 */
#include "editor/WizardRules.h"

#include <QDir>
#include <QFileInfo>

#include "core/SetStore.h"
#include "editor/PageSupport.h"
#include "editor/TimeStampSettings.h"

namespace editor
{
namespace
{

const QString kNewItem = QStringLiteral("New Item");
const QString kCrLf = QStringLiteral("\r\n");
// The longest name a file system gives one file, in bytes, and the longest companion suffix.
constexpr int kMaxFileNameBytes = 255;
const QString kLongestCompanion = QStringLiteral("RESTORE.lst");
// A run whose stamp names a folder already there adds " (k)"; room for k up to 999.
constexpr int kRepeatedStampBytes = 6;
// Windows allows none of these in a file name, and a slash would turn part of the name into a
// folder.
const QString kForbidden = QStringLiteral("<>\\/:\"*?|");

// Decimal numbers as digit strings, so no size of number overflows.
QString withoutLeadingZeros(const QString &digits)
{
    // The last digit is never dropped, so "007" gives "7" and "000" gives "0" rather than an empty
    // string.
    qsizetype first = 0;
    while (first + 1 < digits.size() && digits.at(first) == QLatin1Char('0')) {
        ++first;
    }
    return digits.mid(first);
}

bool isDigits(const QString &text)
{
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

// Both numbers must be free of leading zeros, for then the longer one is the larger: "10" beats
// "9". At equal length the text order of digits is their numeric order.
bool greater(const QString &a, const QString &b)
{
    return a.size() != b.size() ? a.size() > b.size() : a > b;
}

// Adds one as on paper, from the right: a 9 becomes 0 and carries on, and the first other digit
// takes the carry. "199" gives "200"; "99" runs out of digits and gets a 1 in front, "100".
QString plusOne(QString digits)
{
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits.at(i) != QLatin1Char('9')) {
            digits[i] = QChar(digits.at(i).unicode() + 1);
            return digits;
        }
        digits[i] = QLatin1Char('0');
    }
    return QLatin1Char('1') + digits;
}

// Only blanks are trimmed: the line breaks between destinations stay.
QString trimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == QLatin1Char(' ')) {
        ++start;
    }
    while (end > start && text.at(end - 1) == QLatin1Char(' ')) {
        --end;
    }
    return text.mid(start, end - start);
}

} // namespace

QString proposeItemName(const QStringList &dataFileNames)
{
    const QString extension = QLatin1String(modGeneral::kSetFileExtension);
    QString highest = QStringLiteral("0");
    for (const QString &name : dataFileNames) {
        if (!name.startsWith(kNewItem, Qt::CaseInsensitive) || !name.endsWith(extension, Qt::CaseInsensitive)) {
            continue;
        }
        // The name without a number counts as 1, but must not lower a higher number found earlier
        // in the list.
        if (name == kNewItem + extension) {
            if (highest == QLatin1String("0")) {
                highest = QStringLiteral("1");
            }
            continue;
        }
        // What stands between the prefix and the extension, so "New Item 7.sbd" and "New
        // Item7.sbd" both give "7". Anything but digits, as in "New Item copy.sbd", is passed over
        // below.
        const QString number = name.mid(kNewItem.size(), name.size() - kNewItem.size() - extension.size()).trimmed();
        if (isDigits(number) && greater(withoutLeadingZeros(number), highest)) {
            highest = withoutLeadingZeros(number);
        }
    }
    // With "New Item 9.sbd" and "New Item 010.sbd" the highest is "10", and "New Item 11" is
    // proposed. A highest of "0" means that no number above zero was found, so the plain name is
    // proposed.
    return highest == QLatin1String("0") ? kNewItem : kNewItem + QLatin1Char(' ') + plusOne(highest);
}

// Takes the smaller of two allowances, as the same name has to fit both uses. The stamp is
// measured once and kept for the life of the program, so the result stays the same between calls.
int MaxSetNameBytes()
{
    // The longest stamp any offered pattern gives: every month, as names differ in length.
    static const int longestStamp = [] {
        qsizetype longest = 0;
        for (int accuracy = 0; accuracy < 4; ++accuracy) {
            for (const QString &pattern : timeStampPatterns(accuracy)) {
                for (int month = 1; month <= 12; ++month) {
                    // Day 28 exists in every month, and day, hour and minute all have two digits,
                    // so only the month name changes the length.
                    const QDateTime when(QDate(2000, month, 28), QTime(23, 59));
                    longest = std::max(longest, timeStampSample(pattern, when, when).toUtf8().size());
                }
            }
        }
        return static_cast<int>(longest);
    }();
    // The 1 is the blank between stamp and name. A longest stamp of 26 bytes, for example, would
    // leave 255 - 26 - 1 - 6 = 222, less than the 244 left beside the companion suffix.
    const int besideStamp = kMaxFileNameBytes - longestStamp - 1 - kRepeatedStampBytes;
    const int besideCompanion = kMaxFileNameBytes - static_cast<int>(kLongestCompanion.size());
    return std::min(besideStamp, besideCompanion);
}

bool SetNameTooLong(const QString &strText)
{
    return strText.size() > kMaxSetNameLength || strText.toUtf8().size() > MaxSetNameBytes();
}

QString SetNameTooLongText()
{
    const int bytes = MaxSetNameBytes();
    // The first arg() fills both places of %1. The divisions reflect UTF-8, where such letters
    // take two or three bytes each; a limit of 222 would read 222, 111 and 74.
    return QStringLiteral("The name is too long for the folders and files its runs make. A name may hold at most %1 "
                          "bytes as the file system counts them: %1 plain Latin letters, about %2 letters such as "
                          "\u00FC, about %3 letters of most other scripts.")
        .arg(bytes)
        .arg(bytes / 2)
        .arg(bytes / 3);
}

// The tests on the text come first and the disk is asked last. The answer holds only for the
// moment of the call, as a file of that name may appear later.
bool ValidateFileName(const QString &strText, const QString &dataFolder)
{
    // A name of blanks would list as an empty row and make a set file no one can tell apart.
    if (strText.size() > kMaxSetNameLength || !modGeneral::IsValidSetName(strText) || strText.trimmed().isEmpty()) {
        return false;
    }
    for (const QChar ch : strText) {
        if (kForbidden.contains(ch) || ch.category() == QChar::Other_Control) {
            return false;
        }
    }
    if (SetNameTooLong(strText)) {
        return false;
    }
    // Hidden files count too: a set file of that name would be replaced.
    return !QFileInfo::exists(QDir(dataFolder).filePath(strText + QLatin1String(modGeneral::kSetFileExtension)));
}

QString summaryText(const core::BackupSetRecord &record)
{
    QString locations;
    // Destinations are counted from 1. The clamp keeps a negative or too large DestCount from
    // leading outside the array.
    const int count = std::clamp<int>(record.DestCount, 0, core::kMaxDestinations);
    for (int i = 1; i <= count; ++i) {
        const core::DestinationRecord &dest = record.Dest[static_cast<std::size_t>(i)];
        switch (dest.Type) {
        case 1:
            locations += QStringLiteral("Local/LAN (") + dest.LocalFolder;
            break;
        case 2:
            locations += QStringLiteral("FTP (") + dest.FTPHost;
            break;
        case 3:
            locations += QStringLiteral("Email (") + dest.EmailID;
            break;
        default:
            break;
        }
        // The blanks indent the next destination. After the last one they are left over, and
        // trimBlanks() removes them below.
        locations += QLatin1Char(')') + kCrLf + QString(15, QLatin1Char(' '));
    }
    const QString compression[] = {QStringLiteral("MSG_BACKUPCOMP01"),
                                   QStringLiteral("MSG_BACKUPCOMP02"),
                                   QStringLiteral("MSG_BACKUPCOMP03")};
    // An unknown compression value is shown as the first kind, which keeps the array index valid.
    const int comp = record.Compression >= 0 && record.Compression <= 2 ? record.Compression : 0;
    // No line break is added after the destinations, because the last one brings its own, which
    // trimBlanks() leaves in place.
    return message(QStringLiteral("MSG_REPORT_01")) + kCrLf                     //
           + message(QStringLiteral("MSG_REPORT_02")) + record.ItemName + kCrLf //
           + message(QStringLiteral("MSG_REPORT_03"))
           + (record.ItemType != 0 ? QStringLiteral("Restore") : QStringLiteral("Backup")) + kCrLf //
           + message(QStringLiteral("MSG_REPORT_04")) + trimBlanks(locations)                      //
           + message(QStringLiteral("MSG_REPORT_05"))
           + message(record.BackupType != 0 ? QStringLiteral("MSG_BACKUPTYPE02") : QStringLiteral("MSG_BACKUPTYPE01"))
           + kCrLf + message(QStringLiteral("MSG_REPORT_06")) + message(compression[comp]) + kCrLf
           + message(QStringLiteral("MSG_REPORT_07"))
           + message(record.ProtectData != 0 ? QStringLiteral("MSG_BACKUPENC02") : QStringLiteral("MSG_BACKUPENC01"));
}

} // namespace editor
