#pragma once

#include <QString>

#include <array>

namespace core
{

/// Flags held in set records are the set file's integers: -1 for yes, 0 for no.
constexpr qint16 kYes = -1;
constexpr qint16 kNo = 0;
/// A set holds at most this many destinations, in slots 1 to kMaxDestinations.
constexpr int kMaxDestinations = 30;

/// One destination of a set. Field names are the keys of the destination block in the set file.
struct DestinationRecord
{
    qint16 Type = 0; ///< 1 local or network folder, 2 FTP server, 3 e-mail address
    QString LocalFolder;
    QString FTPHost;
    QString FTPPort;
    QString FTPUser;
    QString FTPPass; ///< the typed password; only the file holds the scrambled form
    QString FTPFolder;
    qint16 FTPPassive = 0; ///< non-zero for passive mode
    QString EmailID;
    QString Subject;
    QString Body;

    bool operator==(const DestinationRecord &) const = default;
};

/// The destination the current run is delivering to, filled by the run.
struct RunTargetRecord
{
    qint16 Type = 0;
    QString TargetFolder; ///< folder the archives went to, time-stamped folder included
    QString FTPHost;
    QString FTPUser;
    QString FTPPass; ///< typed form
    QString FTPFolder; ///< remote folder, time-stamped folder included
    QString FTPPort;

    bool operator==(const RunTargetRecord &) const = default;
};

struct ScheduleRecord
{
    qint16 Scheduler = 0; ///< flag: schedule switched on
    QString StartDate;
    QString StartTime;
    qint16 Repeat = 0; ///< flag
    qint16 SAccurancy = 0; ///< 0 daily, 1 weekly, 2 monthly
    QString Period;
    qint16 RunOnStart = 0;
    qint16 RunOnEnd = 0;

    bool operator==(const ScheduleRecord &) const = default;
};

/// One backup set in memory. Field names are the keys of the set file.
struct BackupSetRecord
{
    QString ItemName;
    qint16 ItemType = 0;
    QString Exclude; ///< exclude masks joined by ";"
    QString Include;
    qint16 ExcludeFolders = 0;
    qint16 Destination = 0;
    QString LastFolder;
    qint16 Notify = 0;
    QString NotifyEmail;
    RunTargetRecord RunTarget;
    qint16 BackupType = 0; ///< 1 incremental, 0 full
    qint16 UseTimeStamp = 0;
    qint16 Accurancy = 0;
    QString TimeStampFormat;
    qint16 FormatIndex = 0;
    qint16 DeleteBackups = 0;
    qint16 KeepVersions = 0;
    qint16 KeepQuantity = 0; ///< set by the wizard, not stored in the file
    qint16 KeepPeriodAccurancy = 0; ///< 0 days, 1 hours; not stored in the file
    qint16 Compression = 0; ///< 0 none, 1 one zip archive, 2 one zip archive per file
    qint16 ProtectData = 0; ///< 1 Blowfish, 0 none
    QString BFPassword;
    QString ZIPName;
    QString Quality;
    qint16 Ran = 0;
    qint16 ArchiveCount = 0;
    qint16 Loading = 0;
    ScheduleRecord Schedule;
    qint16 Incremental = 0;
    std::array<DestinationRecord, kMaxDestinations + 1> Dest{}; ///< slots 1..DestCount; slot 0 stays empty
    qint16 DestCount = 0;
    qint16 RotationType = 0; ///< 1 one destination per run, in turn; 2 all destinations each run
    qint16 CurrentDestination = 0;

    bool operator==(const BackupSetRecord &) const = default;
};

} // namespace core
