/*
 * Reads, composes, edits and saves backup-set files: CR LF lines in tagged sections, holding
 * key=value pairs, plain paths or version entries joined by "|". WriteProject composes a new file
 * from the shared NewProject record; a later change reads the text, edits it in memory and hands
 * it to SaveProject, which keeps a backup copy. Most edits only replace lines that exist, so a new
 * file must already hold the keys that runs update. Sections are found by tags that fill a whole
 * line, so a tag inside a longer path or value stays plain text.
 */
#include "core/SetStore.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include "core/Clock.h"
#include "core/DateText.h"
#include "core/FileWrite.h"
#include "core/LeftOutNote.h"
#include "core/LineSafeText.h"
#include "core/SharedState.h"
#include "core/SystemHelpers.h"
#include "core/Version.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "platform/Paths.h"

namespace modEncrypt
{

// The text is stored as it is. Both writers pass through here and ReadSetText passes through
// DecodeSetText, so a change to one needs its inverse in the other, and files already on disk must
// stay readable.
QString EncodeSetText(const QString &Text)
{
    return Text;
}

QString DecodeSetText(const QString &Text)
{
    return Text;
}

} // namespace modEncrypt

namespace modGeneral
{
namespace
{

const QString kCrLf = QStringLiteral("\r\n");

// Set files hold FTP and mail passwords and the archive passphrase: they and their copies are
// written with core::OwnerOnlySave.

// Target folders are built as folder, separator and time-stamp folder, so a folder that already
// ends with a separator (or has no time stamp) yields a doubled one. Pairs are made single, left
// to right without overlap; the leading pair of a network path ("//server/share") is kept.
QString collapseDoubledSeparators(const QString &text)
{
    // One pass only, so a run of three leaves two: with "/" as the separator, "//srv//a///b" keeps
    // its leading pair and becomes "//srv/a//b".
    const QChar sep = platform::pathSeparator();
    const QString pair = QString(sep) + sep;
    const bool networkPath = text.startsWith(pair);
    QString rest = networkPath ? text.mid(2) : text;
    rest.replace(pair, QString(sep));
    return networkPath ? pair + rest : rest;
}

QString flagText(qint16 value)
{
    return value != 0 ? QStringLiteral("True") : QStringLiteral("False");
}

QString nowText(const QDateTime &when)
{
    return core::datetext::shortDate(when.date()) + QLatin1Char(' ') + core::datetext::longTime(when.time());
}

// The format has no escape for a line break: a value is kept up to its first one, which is all a
// reader would get back, so a value can never add lines or sections of its own.
QString singleLine(const QString &value)
{
    // A value that begins with a line break becomes empty.
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char('\r') || value.at(i) == QLatin1Char('\n')) {
            return value.left(i);
        }
    }
    return value;
}

// Collects the set text line by line, each closed by the CR LF that the tag searches and GetValue
// rely on. key() cuts its value to one line, but line() writes its text as given, so callers of
// line() must keep line breaks out themselves.
class TextBuilder
{
public:
    void line(const QString &text) { m_text += text + kCrLf; }
    void key(const char *name, const QString &value)
    {
        line(QLatin1String(name) + QLatin1Char('=') + singleLine(value));
    }
    void key(const char *name, qint16 value) { key(name, QString::number(value)); }
    void open(const QString &section) { line(QLatin1Char('<') + section + QLatin1Char('>')); }
    void close(const QString &section) { line(QStringLiteral("</") + section + QLatin1Char('>')); }
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// Writes one numbered DEST section with only the keys its type uses. Another type still gets its
// pair of tags, so the sections stay numbered without gaps.
void composeDestination(TextBuilder &b, int slot, const core::DestinationRecord &dest)
{
    const QString section = QStringLiteral("DEST") + QString::number(slot);
    b.line(QString());
    b.open(section);
    switch (dest.Type) {
    case 1:
        b.key("Type", dest.Type);
        b.key("LocalFolder", dest.LocalFolder);
        break;
    case 2: {
        // The password is toggled in a copy, as the record must keep the plain one. Character 141
        // toggles to 13, a carriage return; ToggleCharHighBit escapes it, otherwise key() would
        // cut the password there.
        QString stored = dest.FTPPass;
        ToggleCharHighBit(stored);
        b.key("Type", dest.Type);
        b.key("FTPHost", dest.FTPHost);
        b.key("FTPPort", dest.FTPPort);
        b.key("FTPUser", dest.FTPUser);
        b.key("FTPPass", stored);
        b.key("FTPFolder", dest.FTPFolder);
        b.key("FTPPassive", flagText(dest.FTPPassive));
        break;
    }
    case 3:
        b.key("Type", dest.Type);
        b.key("EmailID", dest.EmailID);
        b.key("Subject", dest.Subject);
        b.key("Body", dest.Body);
        break;
    default:
        break;
    }
    b.close(section);
}

// Gives the full text of a set that has never run. The run state in STATS starts from fixed
// values, whatever the record holds. DestCount must have been checked before, since it is used to
// index Dest.
QString composeNewSet(const core::BackupSetRecord &p, const std::vector<ChosenPath> &tree, const QDateTime &now)
{
    TextBuilder b;
    b.open(QStringLiteral("STATS"));
    b.key("CreationTime", nowText(now));
    // Written although empty: ReplaceValue changes this line after a run but would not add it.
    b.key("LastRunTime", QString());
    b.key("ItemType", p.ItemType);
    b.key("Ran", QStringLiteral("0"));
    b.key("ArchiveCount", p.ArchiveCount);
    b.key("Status", QStringLiteral("Never ran"));
    b.key("CurrentDestination", QStringLiteral("1"));
    b.close(QStringLiteral("STATS"));

    b.line(QString());
    b.open(QStringLiteral("GENERAL"));
    b.key("AppVersion",
          QStringLiteral("%1.%2.%3").arg(KORVANE_VERSION_MAJOR).arg(KORVANE_VERSION_MINOR).arg(KORVANE_VERSION_PATCH));
    b.key("ItemName", p.ItemName);
    b.key("ItemType", p.ItemType);
    b.key("Exclude", p.Exclude);
    b.key("Include", p.Include);
    b.key("ExcludeFolders", p.ExcludeFolders);
    b.key("Destination", p.Destination);
    b.key("LastFolder", p.LastFolder);
    b.key("BackupType", p.BackupType);
    b.key("UseTimeStamp", p.UseTimeStamp);
    b.key("Compression", p.Compression);
    b.key("ProtectData", p.ProtectData);
    b.key("BFPassword", p.BFPassword);
    b.key("ZIPName", p.ZIPName);
    b.key("Quality", p.Quality);
    b.key("Incremental", flagText(p.Incremental));
    b.key("Scheduler", p.Schedule.Scheduler);
    b.key("DestCount", p.DestCount);
    b.key("RotationType", p.RotationType);
    b.close(QStringLiteral("GENERAL"));

    b.line(QString());
    b.open(QStringLiteral("TIMESTAMP"));
    b.key("Accurancy", p.Accurancy);
    b.key("TimeStampFormat", p.TimeStampFormat);
    b.key("FormatIndex", p.FormatIndex);
    b.key("DeleteBackups", p.DeleteBackups);
    b.key("KeepVersions", p.KeepVersions);
    b.close(QStringLiteral("TIMESTAMP"));

    b.line(QString());
    b.open(QStringLiteral("SCHEDULER"));
    b.key("StartDate", p.Schedule.StartDate);
    b.key("StartTime", p.Schedule.StartTime);
    b.key("Repeat", p.Schedule.Repeat);
    b.key("SAccurancy", p.Schedule.SAccurancy);
    b.key("Period", p.Schedule.Period);
    b.key("RunOnStart", p.Schedule.RunOnStart);
    b.key("RunOnEnd", p.Schedule.RunOnEnd);
    b.close(QStringLiteral("SCHEDULER"));

    b.line(QString());
    b.open(QStringLiteral("FILES"));
    // Unchecked nodes are left out altogether, so the file does not tell that they were in the
    // tree.
    for (const ChosenPath &node : tree) {
        if (node.Checked) {
            b.line(node.Text);
        }
    }
    b.close(QStringLiteral("FILES"));

    b.line(QString());
    // The empty pair is needed: AddVersion inserts below an opening tag it finds and creates none.
    b.open(QStringLiteral("VERSIONS"));
    b.close(QStringLiteral("VERSIONS"));

    // Destinations count from 1, in the record as in the section names; element 0 of Dest is not
    // written.
    for (int i = 1; i <= p.DestCount; ++i) {
        composeDestination(b, i, p.Dest.at(static_cast<size_t>(i)));
    }
    return b.text();
}

// The ".bak" copy of the set file as it is now, replaced atomically like the set file itself.
core::Status copyToBackup(const QString &setFile)
{
    QFile current(setFile);
    if (!current.open(QIODevice::ReadOnly)) {
        return core::Status::failure(current.errorString());
    }
    const QByteArray bytes = current.readAll();
    // readAll returns what it got even when reading broke off, so the error is checked before a
    // short copy can replace the backup.
    if (current.error() != QFileDevice::NoError) {
        return core::Status::failure(current.errorString());
    }
    core::OwnerOnlySave backup(setFile + QLatin1String(kBackupCopyExtension));
    const core::Status written = backup.write(bytes);
    return written ? backup.commit() : written;
}

// Reports the error and returns the same text as a failed Status, so that callers can report and
// return in one statement.
core::Status fail(const QString &methodText, const QVariant &args, const QString &error)
{
    modErrHandler::RaiseAndReport(methodText, args, modErrHandler::ERR_GENERAL, error);
    return core::Status::failure(error);
}

} // namespace

namespace
{

// Windows-1252 differs from Latin-1 only in 0x80 to 0x9F; its five unused codes keep their
// Latin-1 (control) meaning, so no byte is lost.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString fromCp1252(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        // The cast matters where char is signed: byte 0x80 would be negative and miss the range
        // test. Byte 0x80 takes entry 0 of the table and 0x9F entry 31; bytes outside that range
        // keep their number.
        const auto c = static_cast<unsigned char>(byte);
        text += QChar(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : static_cast<char16_t>(c));
    }
    return text;
}

// One line of an 8-bit set file; the scrambled password keeps its bytes.
QString fromEightBitLine(QByteArrayView line)
{
    // Toggling works on codes below 256 only. Byte 0x93 read as Latin-1 is 147 and toggles back to
    // 19; read as Windows-1252 it would be 0x201C, which toggling leaves alone, and the password
    // would be wrong.
    const QByteArrayView key("FTPPass=");
    if (line.startsWith(key)) {
        return QLatin1String(key) + QString::fromLatin1(line.sliced(key.size()));
    }
    if (line.startsWith(QByteArrayView("FTP|"))) {
        // FTP|user|password|host|...
        const qsizetype first = line.indexOf('|');
        // In "FTP|me|pw|host" the bars stand at 3, 6 and 9: the first 7 bytes and everything from
        // 9 on are read as Windows-1252, the 2 bytes between as Latin-1. With fewer than three
        // bars the whole line is Windows-1252.
        const qsizetype second = line.indexOf('|', first + 1);
        const qsizetype third = second < 0 ? -1 : line.indexOf('|', second + 1);
        if (third > second && second > first) {
            return fromCp1252(line.first(second + 1)) + QString::fromLatin1(line.sliced(second + 1, third - second - 1))
                   + fromCp1252(line.sliced(third));
        }
    }
    return fromCp1252(line);
}

} // namespace

core::Result<QString> ReadSetText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return core::Result<QString>::failure(file.errorString());
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return core::Result<QString>::failure(file.errorString());
    }
    // An empty file is a success with empty text, so a caller that needs content must test for it,
    // as changeSetFile does.
    return bytes.isEmpty() ? QString() : modEncrypt::DecodeSetText(SetTextFromBytes(bytes));
}

// Takes the bytes as UTF-8 if all of them are valid, otherwise as 8-bit text. The choice holds for
// the whole file: one invalid sequence sends every line to the 8-bit reading, lines that are valid
// UTF-8 included.
QString SetTextFromBytes(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    text.clear();
    text.reserve(bytes.size());
    qsizetype from = 0;
    while (from < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', from);
        end = end < 0 ? bytes.size() : end + 1;
        QByteArrayView line = QByteArrayView(bytes).sliced(from, end - from);
        // The line ending is split off and added back unchanged, so the text keeps the endings of
        // the file. "Ran=0" with CR LF is 7 bytes: 2 of ending, 5 to decode. A last line without
        // an ending has 0.
        qsizetype ending = 0;
        while (ending < line.size()
               && (line.at(line.size() - 1 - ending) == '\n' || line.at(line.size() - 1 - ending) == '\r')) {
            ++ending;
        }
        text += fromEightBitLine(line.chopped(ending)) + QString::fromLatin1(line.last(ending));
        from = end;
    }
    return text;
}

// The name becomes a file name in the data folder and a line of the set file. Both slashes are
// refused on every platform, as they could point into another folder; a line break would split the
// ItemName line.
bool IsValidSetName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    for (const QChar ch : name) {
        if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch == QLatin1Char('\r') || ch == QLatin1Char('\n')
            || ch == QChar(0) || ch == platform::pathSeparator()) {
            return false;
        }
    }
    return true;
}

core::Result<QString> SetFilePath(const QString &ItemName)
{
    if (!IsValidSetName(ItemName)) {
        return core::Result<QString>::failure(QStringLiteral("Not a valid set name: \"%1\"").arg(ItemName));
    }
    return QString(DataFolder() + QLatin1Char('/') + ItemName + QLatin1String(kSetFileExtension));
}

// Gives the path of a file that belongs to the set. It lies beside the set file under the same
// base name when setFile has the set extension (compared with case), otherwise in the data folder
// under ItemName. The result is empty when that name is not valid, so callers must check before
// they use it.
QString SetCompanionFile(const QString &setFile, const QString &ItemName, const QString &extension)
{
    const QString setExtension = QLatin1String(kSetFileExtension);
    if (setFile.endsWith(setExtension)) {
        return setFile.chopped(setExtension.size()) + extension;
    }
    if (!IsValidSetName(ItemName)) {
        return QString();
    }
    return DataFolder() + QLatin1Char('/') + ItemName + extension;
}

// Works on the set loaded in the shared state. A run that carries its own copy should pass its own
// file and name to SetCompanionFile, as the loaded set may change meanwhile.
QString LoadedSetCompanionFile(const QString &extension)
{
    const core::SharedState &state = core::shared();
    return SetCompanionFile(state.CurrentProjectFile, state.CurrentProject.ItemName, extension);
}

namespace
{

// A lone line feed before the position does not count; the test for 2 keeps the look back inside
// the text.
bool startsALine(QStringView text, qsizetype at)
{
    return at == 0 || (at >= 2 && text.at(at - 2) == QLatin1Char('\r') && text.at(at - 1) == QLatin1Char('\n'));
}

bool endsALine(QStringView text, qsizetype end)
{
    return end == text.size() || text.sliced(end).startsWith(kCrLf);
}

} // namespace

// Finds the first place at or after from where the tag fills a whole line, or -1. A hit inside a
// longer line, such as a path that contains the tag, is passed over and the search goes on one
// character later.
qsizetype IndexOfTagLine(QStringView sText, QStringView tag, qsizetype from, Qt::CaseSensitivity cs)
{
    if (tag.isEmpty()) {
        return -1;
    }
    for (qsizetype at = sText.indexOf(tag, from, cs); at >= 0; at = sText.indexOf(tag, at + 1, cs)) {
        if (startsALine(sText, at) && endsALine(sText, at + tag.size())) {
            return at;
        }
    }
    return -1;
}

qsizetype LastIndexOfTagLine(QStringView sText, QStringView tag)
{
    if (tag.isEmpty()) {
        return -1;
    }
    // A hit at 0 must end the loop here: at - 1 would be -1, which lastIndexOf takes as the last
    // character, and the search would start over from the end.
    for (qsizetype at = sText.lastIndexOf(tag); at >= 0; at = at == 0 ? -1 : sText.lastIndexOf(tag, at - 1)) {
        if (startsALine(sText, at) && endsALine(sText, at + tag.size())) {
            return at;
        }
    }
    return -1;
}

// Gives what stands between the first opening and the last closing tag line, so a line inside that
// looks like the closing tag does not end the section early. The result begins with the CR LF of
// the opening line. Without a closing tag it is empty.
QString CutSection(const QString &sText, const QString &sectionName)
{
    const QString open = QLatin1Char('<') + sectionName + QLatin1Char('>');
    const QString close = QStringLiteral("</") + sectionName + QLatin1Char('>');
    // Without its opening tag a section starts at the character numbered by the tag's length
    // (from 1), as every reader of set files has cut them.
    const qsizetype openAt = IndexOfTagLine(sText, open);
    // Positions here count from 0: for FILES the opening tag has 7 characters, so without it the
    // section starts at index 6.
    const qsizetype start = openAt < 0 ? open.size() - 1 : openAt + open.size();
    const qsizetype end = LastIndexOfTagLine(sText, close);
    if (end < start) {
        return QString();
    }
    return sText.mid(start, end - start);
}

// Returns the value of the first matching line, or an empty string when there is none, so a
// missing key and an empty value look the same. For a key that several sections hold, such as Type
// in the DEST sections, cut the section out first.
QString GetValue(const QString &sText, const QString &sTag)
{
    if (sText.isEmpty()) {
        return QString();
    }
    // A key counts only at the start of a line: "StartTime=2QRepeat=-1" holds no Repeat, and the
    // editor rewrites only lines that start with their key.
    const QString needle = sTag + QLatin1Char('=');
    qsizetype at = sText.indexOf(needle);
    while (at > 0 && sText.at(at - 1) != QLatin1Char('\n')) {
        at = sText.indexOf(needle, at + 1);
    }
    if (at < 0) {
        return QString();
    }
    const qsizetype valueStart = at + needle.size();
    const qsizetype lineEnd = sText.indexOf(kCrLf, valueStart);
    // A value counts only if CR LF ends it; a last line without one gives an empty string.
    return lineEnd < 0 ? QString() : sText.mid(valueStart, lineEnd - valueStart);
}

// Creates a set file from core::shared().NewProject, which must be filled in before the call. All
// checks come before the file is opened for writing, so a refused set leaves the disk as it was.
// Unless ifExists is Refuse, a set of the same name is replaced, and no backup copy is made here.
core::Status WriteProject(const std::vector<ChosenPath> &tvBackupList, ExistingSet ifExists)
{
    const QString methodText = QStringLiteral("modGeneral.WriteProject");
    const core::BackupSetRecord &project = core::shared().NewProject;

    const core::Result<QString> path = SetFilePath(project.ItemName);
    if (!path) {
        return fail(methodText, modErrHandler::Missing(), path.error());
    }
    if (project.DestCount < 0 || project.DestCount > core::kMaxDestinations) {
        return fail(methodText,
                    modErrHandler::Missing(),
                    QStringLiteral("A set holds 0 to %1 destinations, not %2")
                        .arg(core::kMaxDestinations)
                        .arg(project.DestCount));
    }
    for (const ChosenPath &node : tvBackupList) {
        // A FILES line is the path itself: a line break in it would add lines (a section's tag
        // even) that every reader takes for the file's own.
        if (node.Checked && singleLine(node.Text) != node.Text) {
            return fail(methodText,
                        modErrHandler::Missing(),
                        QStringLiteral("A backup file's path may not contain a line break: ") + node.Text);
        }
    }
    if (ifExists == ExistingSet::Refuse && QFile::exists(*path)) {
        return fail(methodText, modErrHandler::Missing(), QStringLiteral("A set of this name exists: ") + *path);
    }

    const QString text = composeNewSet(project, tvBackupList, core::Clock::instance().now());
    const QByteArray bytes = (modEncrypt::EncodeSetText(text) + kCrLf).toUtf8();

    core::OwnerOnlySave file(*path);
    core::Status done = file.write(bytes);
    if (done) {
        done = file.commit();
    }
    return done ? done : fail(methodText, modErrHandler::Missing(), done.error());
}

// Replaces the set file with strData and keeps the former content as the backup copy. strData
// itself loses one final CR LF, which is why changeSetFile returns its text without it. Existing
// sets should be changed through changeSetFile, which keeps two writers from overwriting each
// other.
core::Status SaveProject(const QString &setFile, QString &strData)
{
    // The set text holds passwords, so the report names only the file.
    const QString methodText = QStringLiteral("modGeneral.SaveProject(ProjectName,strData)");
    const QVariantList args{setFile, modErrHandler::Missing()};

    if (setFile.isEmpty()) {
        return fail(methodText, args, QStringLiteral("No set file to save to"));
    }
    // One CR LF is taken off and one added, so a file that is read and saved again and again does
    // not grow by a blank line each time.
    if (strData.endsWith(kCrLf)) {
        strData.chop(kCrLf.size());
    }
    const QByteArray bytes = (modEncrypt::EncodeSetText(strData) + kCrLf).toUtf8();

    core::OwnerOnlySave file(setFile);
    core::Status done = file.write(bytes);
    // The order matters. The new bytes are written first, so a failed write leaves the old backup
    // alone; the backup is made before the commit, while the set file still has its former
    // content. If the backup fails, the new bytes are dropped and the set file stays.
    if (done && xfileExists::FileExists(setFile)) {
        done = copyToBackup(setFile);
        if (!done) {
            file.cancel();
        }
    }
    if (done) {
        done = file.commit();
    }
    return done ? done : fail(methodText, args, done.error());
}

namespace
{

// The line of the key in [from, to): the first line there that starts with "key=".
qsizetype keyLineIn(const QString &text, const QString &key, qsizetype from, qsizetype to)
{
    // The leading line feed ties the key to a line start, so "Type=" does not match within
    // "ItemType=". The very first line of the text is therefore not found. The added 1 steps over
    // the line feed, and "key=" must end at or before to.
    const QString needle = QLatin1Char('\n') + key + QLatin1Char('=');
    const qsizetype found = text.indexOf(needle, from);
    return found < 0 || found + needle.size() > to ? -1 : found + 1;
}

QString withLineReplaced(const QString &text, qsizetype lineStart, const QString &line)
{
    // Only the text up to the CR LF is exchanged, so the line keeps its ending.
    const qsizetype lineEnd = text.indexOf(kCrLf, lineStart);
    QString result = text;
    result.replace(lineStart, (lineEnd < 0 ? text.size() : lineEnd) - lineStart, line);
    return result;
}

} // namespace

// Sets the value of an existing key, in the first line of the text that has it. Use the return
// value: a replaced line is only in the result, while an inserted one is put into sText as well. A
// key that is missing, other than the two handled first, leaves the text unchanged.
QString ReplaceValue(QString &sText, const QString &sTag, const QString &sValue)
{
    const QString newLine = sTag + QLatin1Char('=') + singleLine(sValue);
    // Values a run adds the first time it has one belong to STATS, and only STATS is searched: a
    // "</STATS>" anywhere else (a chosen path, a name a run left out) is some value's text.
    if (sTag == QLatin1String("Duration") || sTag == QLatin1String(core::leftout::kKey)) {
        const QString close = QStringLiteral("</STATS>");
        const qsizetype end = LastIndexOfTagLine(sText, close);
        if (end < 0) {
            return sText;
        }
        const qsizetype open = IndexOfTagLine(sText, QStringLiteral("<STATS>"));
        // Without an opening tag before the closing one, the search begins at the start of the
        // text.
        const qsizetype line = keyLineIn(sText, sTag, open < 0 || open > end ? 0 : open, end);
        if (line >= 0) {
            return withLineReplaced(sText, line, newLine);
        }
        // The new line goes right before the closing tag and becomes the last one of STATS.
        sText.insert(end, newLine + kCrLf);
        return sText;
    }
    const qsizetype line = keyLineIn(sText, sTag, 0, sText.size());
    return line < 0 ? sText : withLineReplaced(sText, line, newLine);
}

// Puts the version directly below the opening tag, so the newest entry stands first. Text without
// a VERSIONS section comes back unchanged. sVersion must be a single line without its CR LF.
QString AddVersion(const QString &sText, const QString &sVersion)
{
    const QString tag = QStringLiteral("<VERSIONS>");
    QString result = sText;
    // With the tag at 100 and its 10 characters, the version goes in at 112, behind the CR LF. The
    // search goes on at 112 plus the length of the version, so the text just inserted is not
    // searched.
    for (qsizetype at = IndexOfTagLine(result, tag); at >= 0 && at + tag.size() < result.size();
         at = IndexOfTagLine(result, tag, at + tag.size() + kCrLf.size() + sVersion.size())) {
        result.insert(at + tag.size() + kCrLf.size(), sVersion + kCrLf);
    }
    return result;
}

// Removes every line that equals sVersion, wherever it stands in the text; DeleteVersions keeps to
// the VERSIONS section and counts copies.
QString DeleteVersion(const QString &sText, const QString &sVersion, QStringList &globalVersions)
{
    const qsizetype entry = globalVersions.indexOf(sVersion);
    if (entry >= 0) {
        // The entry is blanked, not removed, so the other versions keep their index in the list.
        globalVersions[entry] = QString();
    }
    if (sVersion.isEmpty()) {
        // An empty line would match every line end and take the whole text apart.
        return sText;
    }
    // Whole lines only: a line that merely ends with the same text is another version.
    const QString line = sVersion + kCrLf;
    QString result = sText;
    qsizetype from = 0;
    while ((from = result.indexOf(line, from)) >= 0) {
        if (from == 0 || result.at(from - 1) == QLatin1Char('\n')) {
            result.remove(from, line.size());
        } else {
            from += line.size();
        }
    }
    return result;
}

QString ArchiveFileName(const QString &ZIPName)
{
    QString name = ZIPName;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return name;
}

// Builds the "|"-joined record of one finished backup, which VersionLineFields takes apart again.
// A line for type 1 has 8 fields and one for type 2 has 12, plus one when sExtra is given, so
// readers must expect both lengths. Another target type gives an empty string, and the caller then
// records nothing.
QString BuildVersionLine(const core::BackupSetRecord &set,
                         const QDateTime &recorded,
                         qint64 lngFileSize,
                         const QString &sExtra)
{
    const core::RunTargetRecord &target = set.RunTarget;
    const QString encrypted = set.ProtectData == 1 ? QStringLiteral(".bf") : QString();
    // The name the run delivered, which restores look for.
    const QString archive = ArchiveFileName(set.ZIPName);
    QStringList fields;
    if (target.Type == 1) {
        fields << QStringLiteral("LAN") << collapseDoubledSeparators(target.TargetFolder)
               << collapseDoubledSeparators(target.TargetFolder + platform::pathSeparator() + archive) + encrypted;
    } else if (target.Type == 2) {
        // The password is escaped twice, by ToggleCharHighBit and by the loop over all fields.
        // VersionLineFields undoes one and UntoggleCharHighBit the other, so a reader needs both,
        // in that order.
        QString stored = target.FTPPass;
        ToggleCharHighBit(stored);
        fields << QStringLiteral("FTP") << target.FTPUser << stored << target.FTPHost << target.FTPPort
               << target.FTPFolder << target.FTPFolder + QLatin1Char('/') + archive + encrypted;
    } else {
        return QString();
    }
    // The size is stored in units of 1024 bytes with up to 15 digits: 1536 bytes become "1.5".
    fields << core::datetext::defaultDateTime(recorded)
           << QString::number(static_cast<double>(lngFileSize) / 1024.0, 'g', 15) << QString::number(set.Compression)
           << QString::number(set.ProtectData) << set.BFPassword;
    if (!sExtra.isEmpty()) {
        fields << sExtra;
    }
    for (QString &field : fields) {
        field = core::escapeLineBreakers(field);
    }
    return fields.join(QLatin1Char('|'));
}

// Removes the given version lines in one pass over the VERSIONS section and copies everything else
// as it stands. Lines that are not found are ignored, and without a complete section the text
// comes back unchanged.
QString DeleteVersions(const QString &sText, const QStringList &lines)
{
    if (lines.isEmpty()) {
        return sText;
    }
    const QString open = QStringLiteral("<VERSIONS>") + kCrLf;
    const qsizetype begin = IndexOfTagLine(sText, QStringLiteral("<VERSIONS>"));
    const qsizetype end = LastIndexOfTagLine(sText, QStringLiteral("</VERSIONS>"));
    if (begin < 0 || end < begin + open.size()) {
        return sText;
    }
    // Counts how many copies of each line are to go. If a line stands three times and is given
    // twice, the upper two are removed and the third stays.
    QHash<QString, int> pending;
    for (const QString &line : lines) {
        ++pending[line];
    }
    QString result = sText.left(begin + open.size());
    result.reserve(sText.size());
    qsizetype from = begin + open.size();
    while (from < end) {
        qsizetype stop = sText.indexOf(kCrLf, from);
        if (stop < 0 || stop >= end) {
            stop = end;
        } else {
            stop += kCrLf.size();
        }
        const QStringView whole = QStringView(sText).mid(from, stop - from);
        const QString line = whole.endsWith(kCrLf) ? whole.chopped(kCrLf.size()).toString() : whole.toString();
        auto it = pending.find(line);
        if (it != pending.end() && it.value() > 0 && whole.endsWith(kCrLf)) {
            --it.value();
        } else {
            result += whole;
        }
        from = stop;
    }
    result += QStringView(sText).mid(end);
    return result;
}

// Splits first and unescapes after, the reverse of BuildVersionLine, which escapes each field
// before it joins them. The number of fields is not checked here.
QStringList VersionLineFields(const QString &versionLine)
{
    QStringList fields = versionLine.split(QLatin1Char('|'));
    for (QString &field : fields) {
        field = core::unescapeLineBreakers(field);
    }
    return fields;
}

// Records the run in the set loaded in the shared state; the overload below serves a run that
// works on its own record and text.
void ReplaceProjectValues(const QString &sStatus,
                          const QString &sDuration,
                          const QString &sExtra,
                          const QDateTime &runStarted,
                          qint64 lngFileSize)
{
    core::SharedState &state = core::shared();
    ReplaceProjectValues(state.CurrentProject,
                         state.CurrentProjectText,
                         sStatus,
                         sDuration,
                         sExtra,
                         runStarted,
                         lngFileSize);
}

// Writes the outcome of a run into the set text in memory; saving it is up to the caller. Three
// outcomes are told apart: a status with FAILURE in it, one that ends in SUCCESS, and anything
// else, which updates LastRunTime but records no version.
void ReplaceProjectValues(const core::BackupSetRecord &project,
                          QString &projectText,
                          const QString &sStatus,
                          const QString &sDuration,
                          const QString &sExtra,
                          const QDateTime &runStarted,
                          qint64 lngFileSize)
{
    QString &text = projectText;

    const bool failed = sStatus.contains(QLatin1String("FAILURE"), Qt::CaseInsensitive);
    // A failure whose reason happens to end in "success" is still a failure: it records no version.
    const bool succeeded = !failed && sStatus.right(7).toUpper() == QLatin1String("SUCCESS");

    text = ReplaceValue(text, QStringLiteral("Ran"), QStringLiteral("-1"));
    // A failed run keeps the former LastRunTime. Otherwise the start of the run is stored, not its
    // end, so a file changed during the run is newer than the stored time.
    if (!failed) {
        text = ReplaceValue(text, QStringLiteral("LastRunTime"), nowText(runStarted));
    }
    text = ReplaceValue(text, QStringLiteral("Status"), sStatus);
    // Without a duration, the one from an earlier run stays in the text.
    if (!sDuration.isEmpty()) {
        text = ReplaceValue(text, QStringLiteral("Duration"), sDuration);
    }
    if (!succeeded) {
        return;
    }
    text = ReplaceValue(text, QStringLiteral("LastFolder"), project.LastFolder);
    text = ReplaceValue(text, QStringLiteral("CurrentDestination"), QString::number(project.CurrentDestination));
    // The version carries the time of recording, which is later than the start stored as
    // LastRunTime.
    const QString version = BuildVersionLine(project, core::Clock::instance().now(), lngFileSize, sExtra);
    if (!version.isEmpty()) {
        text = AddVersion(text, version);
    }
}

// Gives the VERSIONS section with its tags, matched without regard to case. A missing file, a
// failed read and a text without the section all give an empty string, so callers cannot tell them
// apart.
QString ReadVersionsSection(const QString &setFile)
{
    if (!xfileExists::FileExists(setFile)) {
        return QString();
    }
    const core::Result<QString> text = ReadSetText(setFile);
    if (!text) {
        return QString();
    }
    const qsizetype open = IndexOfTagLine(*text, QStringLiteral("<VERSIONS>"), 0, Qt::CaseInsensitive);
    if (open < 0) {
        return QString();
    }
    // The opening line as the file spells it, every line up to the closing one with its CR LF, and
    // the closing tag after one more CR LF. A file without the closing line gives what follows.
    const qsizetype close = IndexOfTagLine(*text, QStringLiteral("</VERSIONS>"), open + 1, Qt::CaseInsensitive);
    // Ends at the first closing tag line after the opening one, where CutSection takes the last.
    QString result = text->mid(open, close < 0 ? -1 : close - open);
    if (close < 0) {
        if (!result.endsWith(kCrLf)) {
            result += kCrLf;
        }
        return result;
    }
    // The lines before already end with CR LF, so the one added here leaves an empty line above
    // the closing tag; readers of the result must skip it.
    return result + kCrLf + QStringLiteral("</VERSIONS>");
}

} // namespace modGeneral
