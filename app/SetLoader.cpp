#include "app/SetLoader.h"

#include <algorithm>
#include <optional>

#include <QFile>

#include "app/NextRun.h"
#include "core/SetFileAccess.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/ValueText.h"
#include "core/VersionPruner.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "editor/SetApply.h"

namespace app
{
namespace
{

const QString kCrLf = QStringLiteral("\r\n");

// Reads the values of one section, remembering the first one that cannot be converted.
class SectionReader
{
public:
    SectionReader(const QString &text, const QString &name, QString &error)
        : m_section(modGeneral::CutSection(text, name))
        , m_name(name)
        , m_error(error)
    {}

    QString text(const char *key) const { return modGeneral::GetValue(m_section, QLatin1String(key)); }
    qint16 flag(const char *key) const { return core::valuetext::toFlag(text(key)); }
    qint16 number(const char *key) const { return checked(key, core::valuetext::toNumber(text(key))); }
    qint16 integer(const char *key) const { return checked(key, core::valuetext::toInteger(text(key))); }
    qint16 boolean(const char *key) const { return checked(key, core::valuetext::toBoolean(text(key))); }

private:
    qint16 checked(const char *key, const core::Result<qint16> &value) const
    {
        if (!value && m_error.isEmpty()) {
            m_error = QStringLiteral("the value of %1 in the section <%2> cannot be read (%3)")
                          .arg(QLatin1String(key), m_name, value.error());
        }
        return value ? *value : 0;
    }

    QString m_section;
    QString m_name;
    QString &m_error;
};

// The section's lines as the run and the editor index them: an empty text gives no lines.
QStringList lines(const QString &section)
{
    return section.isEmpty() ? QStringList() : section.split(kCrLf);
}

core::SetValue valueOf(const QString &name, const ParsedSet &set, const QString &text, const QString &path)
{
    core::SetValue value{name, path, text, set.record, set.files, set.excludes, set.versions};
    value.record.Loading = core::kNo;
    return value;
}

} // namespace

core::Result<ParsedSet> ParseSetText(const QString &text, ParseMode mode)
{
    ParsedSet parsed;
    core::BackupSetRecord &p = parsed.record;
    QString error;

    parsed.files = lines(modGeneral::CutSection(text, QStringLiteral("FILES")));

    const SectionReader stats(text, QStringLiteral("STATS"), error);
    p.Ran = stats.flag("Ran");
    p.ArchiveCount = stats.number("ArchiveCount");
    p.CurrentDestination = stats.integer("CurrentDestination");

    const SectionReader general(text, QStringLiteral("GENERAL"), error);
    p.ItemName = general.text("ItemName");
    p.ItemType = general.number("ItemType");
    p.Exclude = general.text("Exclude");
    p.Include = general.text("Include");
    p.ExcludeFolders = general.flag("ExcludeFolders");
    p.Destination = general.number("Destination");
    p.LastFolder = general.text("LastFolder");
    p.BackupType = general.number("BackupType");
    p.UseTimeStamp = general.flag("UseTimeStamp");
    p.Compression = general.number("Compression");
    p.ProtectData = general.number("ProtectData");
    p.BFPassword = general.text("BFPassword");
    p.ZIPName = general.text("ZIPName");
    p.Quality = general.text("Quality");
    p.Schedule.Scheduler = general.boolean("Scheduler");
    p.DestCount = general.integer("DestCount");
    p.RotationType = general.integer("RotationType");
    p.Incremental = 0;

    if (!p.Exclude.isEmpty()) {
        const QStringList masks = p.Exclude.split(QLatin1Char(';'));
        for (const QString &mask : masks) {
            parsed.excludes.append(mask.trimmed());
        }
    }

    {
        // Kept whatever the switch says, as the schedule is: the editor writes back what it read,
        // so a set saved with time stamps off keeps its options for when they are switched on
        // again. Only a set that uses them fails on a value that cannot be read.
        QString ignored;
        const SectionReader stamp(text, QStringLiteral("TIMESTAMP"), p.UseTimeStamp != 0 ? error : ignored);
        p.Accurancy = stamp.integer("Accurancy");
        p.TimeStampFormat = stamp.text("TimeStampFormat");
        p.FormatIndex = stamp.integer("FormatIndex");
        p.DeleteBackups = stamp.integer("DeleteBackups");
        p.KeepVersions = stamp.integer("KeepVersions");
    }

    const QString schedulerSection = modGeneral::CutSection(text, QStringLiteral("SCHEDULER"));
    const SectionReader schedule(text, QStringLiteral("SCHEDULER"), error);
    p.Schedule.StartDate = schedule.text("StartDate");
    p.Schedule.StartTime = schedule.text("StartTime");
    p.Schedule.Repeat = schedule.boolean("Repeat");
    p.Schedule.SAccurancy = schedule.integer("SAccurancy");
    p.Schedule.Period = schedule.text("Period");
    p.Schedule.RunOnStart = schedule.boolean("RunOnStart");
    p.Schedule.RunOnEnd = schedule.boolean("RunOnEnd");

    if (p.DestCount < 0 || p.DestCount > core::kMaxDestinations) {
        const QString why =
            QStringLiteral("A set holds 0 to %1 destinations, not %2").arg(core::kMaxDestinations).arg(p.DestCount);
        if (mode == ParseMode::Strict) {
            return core::Result<ParsedSet>::failure(why);
        }
        p.DestCount = static_cast<qint16>(std::clamp<int>(p.DestCount, 0, core::kMaxDestinations));
    }
    for (int i = 1; i <= p.DestCount; ++i) {
        const QString section = QStringLiteral("DEST") + QString::number(i);
        const SectionReader block(text, section, error);
        core::DestinationRecord &dest = p.Dest.at(static_cast<size_t>(i));
        const QString type = block.text("Type");
        if (type == QLatin1String("1")) {
            dest.Type = 1;
            dest.LocalFolder = block.text("LocalFolder");
        } else if (type == QLatin1String("2")) {
            dest.Type = 2;
            dest.FTPHost = block.text("FTPHost");
            dest.FTPPort = block.text("FTPPort");
            dest.FTPUser = block.text("FTPUser");
            QString password = block.text("FTPPass");
            dest.FTPPass = modGeneral::UntoggleCharHighBit(password);
            dest.FTPFolder = block.text("FTPFolder");
            dest.FTPPassive = block.boolean("FTPPassive");
        } else if (type == QLatin1String("3")) {
            dest.Type = 3;
            dest.EmailID = block.text("EmailID");
            dest.Subject = block.text("Subject");
            dest.Body = block.text("Body");
        }
    }

    if (!error.isEmpty() && mode == ParseMode::Strict) {
        return core::Result<ParsedSet>::failure(error);
    }

    parsed.versions = lines(modGeneral::CutSection(text, QStringLiteral("VERSIONS")));
    if (p.Schedule.Scheduler != 0) {
        parsed.nextRunText = CalculateDate(schedulerSection);
    }
    return parsed;
}

namespace
{

// Has the surplus versions of a set that keeps fewer than it holds deleted, and takes their lines
// out of the set file as it is once the pruner is done: the pruner may let events through while
// it waits for a server, and whatever was recorded in the file meanwhile (a run's result and its
// version line) stays. The set is held meanwhile, so no run of it starts and no second pruning of
// it begins. Gives the text saved (without its final CR LF, as the save leaves a text), or
// nothing when no line went.
std::optional<QString> pruneSurplus(const QString &path, const ParsedSet &set, const QString &text)
{
    const core::BackupSetRecord &p = set.record;
    if (p.UseTimeStamp == 0 || p.DeleteBackups != 1 || core::isSetHeld(path)) {
        return std::nullopt;
    }
    qint16 keep = p.KeepVersions;
    qint16 present = static_cast<qint16>(qMin<qsizetype>(set.versions.size() - 2, 32767));
    if (present <= keep) {
        return std::nullopt;
    }
    const core::SetHold hold(path);
    QStringList versions = set.versions;
    QString prunedText = text;
    core::versionPruner().SyncVersions(p, versions, keep, present, prunedText);
    QStringList removed;
    for (qsizetype i = 0; i < versions.size(); ++i) {
        if (versions.at(i).isEmpty() && !set.versions.at(i).isEmpty()) {
            removed << set.versions.at(i);
        }
    }
    if (removed.isEmpty()) {
        return std::nullopt;
    }
    const core::Result<QString> saved = core::changeSetFile(path, [&removed](QString &now) {
        now = modGeneral::DeleteVersions(now, removed);
        return core::Status();
    });
    if (!saved) {
        // The lines of versions already deleted stay, and the next load takes them up again. A
        // failed write has been reported by the save itself.
        modGeneral::LogEvent(QStringLiteral("Pruned versions not taken out of the set file ") + path
                             + QStringLiteral(" (") + saved.error() + QLatin1Char(')'));
        return std::nullopt;
    }
    return *saved;
}

} // namespace

core::Result<LoadedSet> LoadSet(const QString &setName)
{
    const core::Result<QString> path = modGeneral::SetFilePath(setName);
    if (!path) {
        return core::Result<LoadedSet>::failure(path.error());
    }
    const core::Result<QString> read = modGeneral::ReadSetText(*path);
    if (!read) {
        return core::Result<LoadedSet>::failure(unreadableSetText(setName, QString(), read.error()));
    }

    core::SharedState &state = core::shared();
    if (read->isEmpty()) {
        state.CurrentProject.Loading = core::kYes;
        return LoadedSet{LoadOutcome::EmptyFile, QString(), core::SetValue()};
    }

    const QString &text = *read;
    core::Result<ParsedSet> parsed = ParseSetText(text);
    if (!parsed) {
        return core::Result<LoadedSet>::failure(unreadableSetText(setName, text, parsed.error()));
    }

    const ParsedSet &set = parsed.value();
    LoadedSet loaded{LoadOutcome::Loaded, set.nextRunText, valueOf(setName, set, text, *path)};
    core::putLoadedSet(loaded.set);

    if (const std::optional<QString> pruned = pruneSurplus(*path, set, text)) {
        // The file as saved now holds what was recorded during the wait as well; a set loaded
        // meanwhile stays loaded.
        const core::Result<ParsedSet> reparsed = ParseSetText(*pruned);
        if (reparsed) {
            loaded.set = valueOf(setName, *reparsed, *pruned, *path);
            if (state.CurrentProjectFile == *path) {
                core::putLoadedSet(loaded.set);
            }
        }
    }
    return loaded;
}

core::Result<QString> LoadSetToMend(const QString &setName)
{
    const core::Result<QString> path = modGeneral::SetFilePath(setName);
    if (!path) {
        return core::Result<QString>::failure(path.error());
    }
    const core::Result<QString> read = modGeneral::ReadSetText(*path);
    if (!read) {
        return core::Result<QString>::failure(read.error());
    }
    if (read->isEmpty()) {
        return core::Result<QString>::failure(QStringLiteral("The set file is empty"));
    }
    const core::Result<ParsedSet> strict = ParseSetText(*read);
    const core::Result<ParsedSet> parsed = ParseSetText(*read, ParseMode::ToMend);
    core::SetValue set = valueOf(setName, *parsed, *read, *path);
    if (!strict) {
        // Not whole: no command takes it for the set as it loads (a restore, a run).
        set.record.Loading = core::kYes;
    }
    core::putLoadedSet(set);
    // The editor names a damaged section or line itself when it opens.
    if (strict || !editor::UnreadablePart(*read).isEmpty()) {
        return QString();
    }
    return unreadableSetText(setName, *read, strict.error());
}

QString unreadableSetText(const QString &setName, const QString &text, const QString &why)
{
    const QString part = editor::UnreadablePart(text);
    return QStringLiteral("The backup set \"%1\" cannot be read: %2.").arg(setName, part.isEmpty() ? why : part);
}

core::Status PruneSet(const QString &setName)
{
    const core::Result<QString> path = modGeneral::SetFilePath(setName);
    if (!path) {
        return core::Status::failure(path.error());
    }
    const core::Result<QString> read = modGeneral::ReadSetText(*path);
    if (!read) {
        return core::Status::failure(read.error());
    }
    if (read->isEmpty()) {
        return core::Status();
    }
    const core::Result<ParsedSet> parsed = ParseSetText(*read);
    if (!parsed) {
        return core::Status::failure(parsed.error());
    }
    pruneSurplus(*path, *parsed, *read);
    return core::Status();
}

} // namespace app
