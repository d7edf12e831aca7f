#include "engine/FtpPruning.h"

#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "engine/VersionPruning.h"
#include "ftp/FtpSession.h"
#include "ftp/ListedNames.h"
#include "ftp/clsFtpClient.h"

namespace engine
{
namespace
{

constexpr char kLogLeftInPlace[] = "FTP version left in place, its folder is not a time-stamp folder of this set: ";
constexpr char kLogNotPruned[] = "FTP version not deleted: ";
constexpr char kLogUnusableName[] = "FTP version not deleted, the server listed a name that cannot be used: ";
constexpr char kLogTooDeep[] = "FTP version not deleted, its folders go deeper than %1 levels: ";
constexpr char kLogTooMany[] = "FTP version not deleted, it holds more than %1 entries: ";
constexpr int kTimeOutSeconds = 30;

// Bounds of the walk through a version folder. A run's version mirrors its source paths, which
// seldom go thirty levels deep, and holds what one run delivered; a server that lists a folder
// inside every folder, or entries without end, meets these long before it costs minutes of the
// set load that pruning runs in.
constexpr int kMaxDepth = 100;
constexpr int kMaxEntries = 250000;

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

int portOf(const QString &text)
{
    bool isNumber = true;
    const QString trimmed = text.trimmed();
    const int port = trimmed.isEmpty() ? 21 : trimmed.toInt(&isNumber);
    return isNumber && port >= 1 && port <= 65535 ? port : 0;
}

// The FTP destination of the set whose run made this time-stamp folder on this host: the folder is
// named with the set's name after the stamp and lies right below the destination's folder. Where
// several destinations share host and folder, the one with the line's port and user is taken.
// nullptr when the folder is no run folder of the set.
const core::DestinationRecord *runDestination(const core::BackupSetRecord &set,
                                              const QStringList &fields,
                                              const QString &folder)
{
    QString clean;
    if (set.ItemName.isEmpty() || !normalised(folder, clean) || !clean.contains(QLatin1Char('/'))) {
        return nullptr;
    }
    const QString name = clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
    const QString ending = QLatin1Char(' ') + set.ItemName;
    if (name.size() <= ending.size() || !name.endsWith(ending)) {
        return nullptr;
    }
    const QString host = fields.value(3);
    const QString parent = clean.left(clean.lastIndexOf(QLatin1Char('/')));
    const core::DestinationRecord *found = nullptr;
    for (int i = 1; i <= set.DestCount && i <= core::kMaxDestinations; ++i) {
        const core::DestinationRecord &dest = set.Dest.at(static_cast<size_t>(i));
        QString destination;
        if (dest.Type != 2 || dest.FTPHost.compare(host, Qt::CaseInsensitive) != 0
            || !normalised(dest.FTPFolder, destination) || destination != parent) {
            continue;
        }
        if (portOf(dest.FTPPort) == portOf(fields.value(4)) && dest.FTPUser == fields.value(1)) {
            return &dest;
        }
        if (found == nullptr) {
            found = &dest;
        }
    }
    return found;
}

// One walk through a version folder, deleting as it goes.
class TreeDeletion
{
public:
    enum class Outcome
    {
        Gone,
        /// The version folder itself could not be entered: perhaps it is gone already.
        NotEntered,
        /// A command failed: the server refused or the connection broke.
        Failed,
        /// The walk stopped by its own rule (a name that cannot be used, too deep, too many
        /// entries): the folder is known to be there still.
        Stopped,
    };

    TreeDeletion(ftp::FtpSession &session, QString version)
        : m_session(session)
        , m_version(std::move(version))
    {}

    Outcome deleteTree(const QString &folder, int depth)
    {
        if (!m_session.cd(folder)) {
            return depth == 0 ? Outcome::NotEntered : Outcome::Failed;
        }
        const auto listing = m_session.list();
        if (!listing) {
            return Outcome::Failed;
        }
        const std::shared_ptr<const clsFtpFiles> &files = *listing;
        m_entries += files ? files->Count() : 0;
        if (m_entries > kMaxEntries) {
            modGeneral::LogEvent(QString::fromUtf8(kLogTooMany).arg(kMaxEntries) + m_version);
            return Outcome::Stopped;
        }
        bool whole = true;
        for (int i = 1; files && i <= files->Count(); ++i) {
            const clsFtpFile &entry = *files->Item(i);
            const ftp::ListedName use = ftp::classifyListedName(entry.Filename);
            if (use == ftp::ListedName::SelfOrParent) {
                continue;
            }
            if (use == ftp::ListedName::Unusable) {
                // Never sent: the rest of this folder still goes, but not the folder.
                if (m_unusable++ == 0) {
                    modGeneral::LogEvent(QString::fromUtf8(kLogUnusableName) + ftp::printableListedName(entry.Filename)
                                         + QStringLiteral(" in ") + folder);
                }
                whole = false;
                continue;
            }
            const QString path = folder + QLatin1Char('/') + entry.Filename;
            if (!entry.IsDirectory) {
                if (!m_session.remove(path)) {
                    return Outcome::Failed;
                }
                continue;
            }
            if (depth >= kMaxDepth) {
                modGeneral::LogEvent(QString::fromUtf8(kLogTooDeep).arg(kMaxDepth) + m_version);
                return Outcome::Stopped;
            }
            if (const Outcome below = deleteTree(path, depth + 1); below != Outcome::Gone) {
                return below;
            }
        }
        if (!whole) {
            return Outcome::Stopped;
        }
        return m_session.cd(parentOf(folder)) && m_session.rmdir(folder) ? Outcome::Gone : Outcome::Failed;
    }

private:
    ftp::FtpSession &m_session;
    QString m_version;
    int m_entries = 0;
    int m_unusable = 0; ///< only the first is logged: a server could list them without end
};

// Whether the folder's parent lists no entry of its name; a listing that fails tells nothing.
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

bool pruneFtpVersion(const core::BackupSetRecord &set, const QStringList &fields)
{
    const QString host = fields.value(3);
    QString folder;
    const core::DestinationRecord *destination =
        host.isEmpty() ? nullptr : runDestination(set, fields, fields.value(5));
    if (destination == nullptr || !normalised(fields.value(5), folder)) {
        modGeneral::LogEvent(QString::fromUtf8(kLogLeftInPlace) + fields.value(5));
        return false;
    }
    const int port = portOf(fields.value(4));
    if (port == 0) {
        modGeneral::LogEvent(QString::fromUtf8(kLogNotPruned) + folder + QStringLiteral(": bad port ")
                             + fields.value(4).trimmed());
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
    // The destination's own mode: behind NAT or at a passive-only server active mode gets no
    // listing, and the version would never go.
    login.passive = destination->FTPPassive != 0;
    login.timeOutSeconds = kTimeOutSeconds;

    const QString reasonBefore = core::shared().FailureReason;
    clsFtpClient client;
    ftp::FtpSession session(client);
    bool gone = false;
    if (const core::Status connected = session.connectAndLogin(login); !connected) {
        modGeneral::LogEvent(QString::fromUtf8(kLogNotPruned) + folder + QStringLiteral(": ") + connected.error());
    } else {
        TreeDeletion deletion(session, folder);
        const TreeDeletion::Outcome outcome = deletion.deleteTree(folder, 0);
        // A folder that could not be entered may be gone already (deleted by hand, or by an
        // earlier prune whose set could not be saved); its parent's listing tells. A folder the
        // walk entered is there still, whatever that listing says.
        gone = outcome == TreeDeletion::Outcome::Gone
               || (outcome == TreeDeletion::Outcome::NotEntered && isGone(session, folder));
        if (!gone && outcome != TreeDeletion::Outcome::Stopped) {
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
