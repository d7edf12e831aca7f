/*
 * Turns a set's stored version line into a RestoreJob and works out the names that go with it.
 * jobFromVersionLine splits the line, reads the fields by position according to the first one, and
 * for FTP looks up the passive mode among the set's destinations. The recorded archive path then
 * goes through archiveNameIn and storedArchiveName to become the stored file name. No state is
 * kept, and a bad line comes back as a failure.
 */
#include "restore/RestoreJob.h"

#include <algorithm>

#include <QFileInfo>
#include <QStringList>

#include "core/SetStore.h"
#include "core/modGeneral.h"

namespace restore
{
namespace
{

constexpr qsizetype kLanFields = 8;
constexpr qsizetype kFtpFields = 12;
constexpr int kDefaultPort = 21;
constexpr int kHighestPort = 65535;

// The archive's name inside the path a version line records for it: the path with the version's
// folder (and the separator after it) and an encryption suffix taken off.
QString archiveNameIn(QString archivePath, const QString &folder, bool encrypted)
{
    if (encrypted && archivePath.endsWith(QLatin1String(".bf"))) {
        archivePath.chop(3);
    }
    // The bare folder comes last, for a folder that already ends in its separator: with folder
    // "/", the path "/a.zip" starts with neither "//" nor "/\" but does start with "/", which
    // leaves "a.zip".
    const QStringList prefixes = {folder + QLatin1Char('/'), folder + QLatin1Char('\\'), folder};
    for (const QString &prefix : prefixes) {
        if (!folder.isEmpty() && archivePath.startsWith(prefix)) {
            return archivePath.mid(prefix.size());
        }
    }
    // The path does not start with the folder, so its last part is taken. With no separator at all
    // slash is -1, and mid(0) gives the whole path.
    const qsizetype slash =
        std::max(archivePath.lastIndexOf(QLatin1Char('/')), archivePath.lastIndexOf(QLatin1Char('\\')));
    return archivePath.mid(slash + 1);
}

// The port 1 to 65535 in the text; 0 when it holds none.
int portNumber(const QString &text)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok && port >= 1 && port <= kHighestPort ? port : 0;
}

} // namespace

QString storedArchiveName(const QString &zipName)
{
    QString name = zipName;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return name;
}

QString choiceFilePath(const QString &setFile)
{
    // Only the last suffix goes: "/sets/my.docs.sbd" gives "/sets/my.docs.restore".
    const QFileInfo info(setFile);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".restore");
}

core::Result<RestoreJob> jobFromVersionLine(const QString &versionLine,
                                            const core::BackupSetRecord &set,
                                            const QString &setFile)
{
    const QStringList f = modGeneral::VersionLineFields(versionLine);
    RestoreJob job;
    job.setName = set.ItemName;
    job.setFile = setFile;
    QString archivePath;
    QString folder;
    // The field count is tested before any at() call, which must not go out of range; value(0) is
    // harmless even on an empty list.
    if (f.value(0) == QLatin1String("LAN") && f.size() >= kLanFields) {
        job.source = SourceKind::Folder;
        job.backupFolder = f.at(1);
        folder = f.at(1);
        archivePath = f.at(2);
        job.compression = static_cast<qint16>(f.at(5).toInt());
        job.encrypted = f.at(6).toInt() == 1;
        job.bfPassword = f.at(7);
    } else if (f.value(0) == QLatin1String("FTP") && f.size() >= kFtpFields) {
        job.source = SourceKind::Ftp;
        QString password = f.at(2);
        job.ftp.user = f.at(1);
        job.ftp.password = modGeneral::UntoggleCharHighBit(password);
        job.ftp.host = f.at(3);
        job.ftp.port = portNumber(f.at(4));
        if (job.ftp.port == 0) {
            return core::Result<RestoreJob>::failure(QStringLiteral("The version's port cannot be read"));
        }
        job.ftp.folder = f.at(5);
        folder = f.at(5);
        archivePath = f.at(6);
        job.compression = static_cast<qint16>(f.at(9).toInt());
        job.encrypted = f.at(10).toInt() == 1;
        job.bfPassword = f.at(11);
        job.ftp.passive = true;
        // Destinations are numbered from 1, and both the set's own count and the fixed maximum
        // bound the loop. The first match decides.
        for (int n = 1; n <= set.DestCount && n <= core::kMaxDestinations; ++n) {
            const core::DestinationRecord &d = set.Dest.at(static_cast<size_t>(n));
            // An empty port counts as 21. One that cannot be read gives 0, which matches no job,
            // since port 0 was refused above.
            const int port = d.FTPPort.trimmed().isEmpty() ? kDefaultPort : portNumber(d.FTPPort);
            if (d.Type == 2 && d.FTPHost == job.ftp.host && port == job.ftp.port && d.FTPUser == job.ftp.user
                && job.ftp.folder.startsWith(d.FTPFolder)) {
                job.ftp.passive = d.FTPPassive != 0;
                break;
            }
        }
    } else {
        return core::Result<RestoreJob>::failure(QStringLiteral("The version line cannot be read"));
    }
    job.archiveName = storedArchiveName(archiveNameIn(archivePath, folder, job.encrypted));
    return job;
}

} // namespace restore
