#include "engine/FtpPruning.h"

#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "engine/VersionPruning.h"
#include "ftp/FtpSession.h"
#include "ftp/clsFtpClient.h"

namespace engine
{
namespace
{

constexpr char kLogLeftInPlace[] = "FTP version left in place, its folder is not a time-stamp folder of this set: ";
constexpr char kLogNotPruned[] = "FTP version not deleted: ";
constexpr int kTimeOutSeconds = 30;

QString parentOf(const QString &path)
{
    const qsizetype at = path.lastIndexOf(QLatin1Char('/'));
    return at <= 0 ? QStringLiteral("/") : path.left(at);
}

// "/a//b/" as "/a/b"; false when a part is "." or "..".
bool normalised(const QString &path, QString &result)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String("..")) {
            return false;
        }
    }
    result = (path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString()) + parts.join(QLatin1Char('/'));
    return true;
}

// A time-stamp folder a run of the set made at one of its FTP destinations on this host.
bool isRunFolder(const core::BackupSetRecord &set, const QString &host, const QString &folder)
{
    QString clean;
    if (set.ItemName.isEmpty() || !normalised(folder, clean) || !clean.contains(QLatin1Char('/'))) {
        return false;
    }
    const QString name = clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
    const QString ending = QLatin1Char(' ') + set.ItemName;
    if (name.size() <= ending.size() || !name.endsWith(ending)) {
        return false;
    }
    const QString parent = clean.left(clean.lastIndexOf(QLatin1Char('/')));
    for (int i = 1; i <= set.DestCount && i <= core::kMaxDestinations; ++i) {
        const core::DestinationRecord &dest = set.Dest.at(static_cast<size_t>(i));
        QString destination;
        if (dest.Type == 2 && dest.FTPHost.compare(host, Qt::CaseInsensitive) == 0
            && normalised(dest.FTPFolder, destination) && destination == parent) {
            return true;
        }
    }
    return false;
}

// Deletes the folder with everything in it; true when it is gone.
bool deleteTree(ftp::FtpSession &session, const QString &folder)
{
    if (!session.cd(folder)) {
        return false;
    }
    const auto listing = session.list();
    if (!listing) {
        return false;
    }
    for (const clsFtpFile &entry : **listing) {
        if (entry.Filename == QLatin1String(".") || entry.Filename == QLatin1String("..")) {
            continue;
        }
        const QString path = folder + QLatin1Char('/') + entry.Filename;
        if (entry.IsDirectory ? !deleteTree(session, path) : !session.remove(path)) {
            return false;
        }
    }
    return session.cd(parentOf(folder)) && session.rmdir(folder);
}

// Whether the folder's parent lists no entry of its name.
bool isGone(ftp::FtpSession &session, const QString &folder)
{
    if (!session.cd(parentOf(folder))) {
        return false;
    }
    const auto listing = session.list();
    if (!listing) {
        return false;
    }
    const QString name = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
    for (const clsFtpFile &entry : **listing) {
        if (entry.Filename == name) {
            return false;
        }
    }
    return true;
}

} // namespace

bool pruneFtpVersion(const QStringList &fields)
{
    const core::BackupSetRecord &set = core::shared().CurrentProject;
    const QString host = fields.value(3);
    QString folder;
    if (host.isEmpty() || !isRunFolder(set, host, fields.value(5)) || !normalised(fields.value(5), folder)) {
        modGeneral::LogEvent(QString::fromUtf8(kLogLeftInPlace) + fields.value(5));
        return false;
    }
    bool isNumber = true;
    const QString portText = fields.value(4).trimmed();
    const int port = portText.isEmpty() ? 21 : portText.toInt(&isNumber);
    if (!isNumber || port < 1 || port > 65535) {
        modGeneral::LogEvent(QString::fromUtf8(kLogNotPruned) + folder + QStringLiteral(": bad port ") + portText);
        return false;
    }
    ftp::FtpLogin login;
    login.host = host;
    login.port = port;
    login.user = fields.value(1);
    if (!login.user.isEmpty()) {
        // Version lines hold the password scrambled; it is turned back here, once.
        QString stored = fields.value(2);
        login.password = modGeneral::UntoggleCharHighBit(stored);
    }
    login.timeOutSeconds = kTimeOutSeconds;

    const QString reasonBefore = core::shared().FailureReason;
    clsFtpClient client;
    ftp::FtpSession session(client);
    bool gone = false;
    if (const core::Status connected = session.connectAndLogin(login); !connected) {
        modGeneral::LogEvent(QString::fromUtf8(kLogNotPruned) + folder + QStringLiteral(": ") + connected.error());
    } else {
        gone = deleteTree(session, folder) || isGone(session, folder);
        if (!gone) {
            modGeneral::LogEvent(QString::fromUtf8(kLogNotPruned) + folder);
        }
        session.quit();
    }
    client.CloseControlConnection();
    // The session's failure texts belong to no run.
    core::shared().FailureReason = reasonBefore;
    return gone;
}

void installFtpPruning()
{
    VersionPruning::instance().setFtpPrune(pruneFtpVersion);
}

} // namespace engine
