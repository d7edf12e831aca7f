#include "engine/FtpDelivery.h"

#include <QFileInfo>
#include <QObject>
#include <QRandomGenerator>

#include "core/Clock.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "engine/ListFile.h"
#include "engine/Packing.h"
#include "ftp/FtpSession.h"
#include "ftp/clsFtpClient.h"

namespace engine
{
namespace
{

constexpr char kLogFtpBackup[] = "Performing FTP Backup";
constexpr char kLogConnect[] = "Upload File: Connect";
constexpr char kLogDisconnect[] = "Upload File: Disconnect";
constexpr char kLogPassiveOn[] = "FTP Passive Mode: True";
constexpr char kLogPassiveOff[] = "FTP Passive Mode: False";
constexpr char kUploading[] = "FTP: Uploading ";
constexpr char kConnectionFailed[] = "FTP: Connection Failed. ";
constexpr char kCouldNotConnect[] = "Could not connect to ";
// A temporary name on the server: short, so it fits wherever the file's own name fits, and made
// up here, so it never meets a file of the server's.
constexpr char kPartStart[] = "korvane-";
constexpr char kPartEnding[] = ".part";
constexpr int kPartRandomLetters = 12;

// A connection is tried this often, each attempt bounded by the connect limit, so a scheduled
// run against a server that is gone ends and the queue moves on.
constexpr int kConnectAttempts = 4;
constexpr int kConnectSeconds = 30;
constexpr int kTimeOutSeconds = 60;
// A file is tried once more after its connection was lost (the connection made again first).
constexpr int kFileTries = 2;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

void log(const QString &text)
{
    modGeneral::LogEvent(text);
}

QString temporaryName()
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString name = u(kPartStart);
    for (int i = 0; i < kPartRandomLetters; ++i) {
        name += QLatin1Char(kLetters[QRandomGenerator::system()->bounded(int(sizeof(kLetters) - 1))]);
    }
    return name + u(kPartEnding);
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? QString(folder + name) : QString(folder + QLatin1Char('/') + name);
}

class FtpStep
{
public:
    FtpStep(BackupRun &run, BackupDelivery &delivery, int destination, const FtpStepHooks &hooks)
        : m_run(run)
        , m_delivery(delivery)
        , m_dest(run.project().Dest.at(static_cast<size_t>(destination)))
        , m_destination(destination)
        , m_hooks(hooks)
        , m_session(m_client)
    {
        // The progress text needs no more than a signal per 8 KiB; a finer one costs the window
        // a repaint per network packet.
        m_client.setSendBufferLenght(8192);
        m_session.setCancelCheck([this] {
            tick();
            return core::shared().CancelRequested;
        });
        if (m_hooks.progress) {
            QObject::connect(&m_client, &clsFtpClient::OnDataTransferProgress, &m_client, [this](qint64 sent) {
                m_hooks.progress(sent, m_size);
            });
        }
    }

    BackupDelivery::StepEnd deliver();

private:
    enum class Got
    {
        Ok,
        Failed,
        Cancelled,
        Refused, ///< the server would not keep the file under its name; m_refusal says why
    };

    void tick();
    /// Records the failure of the step; the reason names the server and the cause.
    Got fail(const QString &cause);
    Got failed(const QString &what, const core::Status &status);
    Got connect();
    /// Logs in with at most `attempts` bounded tries.
    Got logIn(int attempts);
    Got enterDestination();
    Got enterFolder(const QStringList &parts);
    Got upload(const QString &local, const QString &name);
    Got deliverFile(const QString &local, const QStringList &parts, const QString &name);
    /// Records a file the server would not keep under its name; the step goes on with the others.
    void notDelivered(const QString &file);
    bool dropped() const { return m_client.FtpSessionState() == clsFtpClient::ftpClosed; }
    /// Deletes the partial files of uploads that failed on a lost connection.
    void removeLeftovers();
    /// One short session after a lost connection, so no partial file is left on the server.
    void cleanUpLeftovers();
    void disconnect();

    BackupRun &m_run;
    BackupDelivery &m_delivery;
    const core::DestinationRecord m_dest;
    const int m_destination;
    const FtpStepHooks &m_hooks;
    clsFtpClient m_client;
    ftp::FtpSession m_session;
    QDateTime m_attemptStart;
    int m_ticks = -1;
    qint64 m_size = 0;
    bool m_connected = false;
    QString m_base;    ///< the remote folder the step delivers into (time-stamp folder included)
    QString m_current; ///< the remote folder the session is in
    QString m_reason;
    QStringList m_leftovers; ///< full remote paths of this step's temporary files not yet deleted
    QString m_refusal;
    QStringList m_notDelivered; ///< files the server would not keep, each with the reason
};

void FtpStep::tick()
{
    if (!m_attemptStart.isValid() || !m_hooks.connectTick) {
        return;
    }
    const int seconds = static_cast<int>(m_attemptStart.secsTo(core::Clock::instance().now()));
    if (seconds != m_ticks) {
        m_ticks = seconds;
        m_hooks.connectTick(seconds);
    }
}

FtpStep::Got FtpStep::fail(const QString &cause)
{
    QString reason = BackupRun::destinationFailureText(m_run.project(), m_destination, false);
    reason.chop(1);
    m_reason = reason + QStringLiteral(", ") + m_dest.FTPHost + QStringLiteral(": ") + cause + QLatin1Char(')');
    log(m_reason);
    return Got::Failed;
}

FtpStep::Got FtpStep::failed(const QString &what, const core::Status &status)
{
    if (m_session.lastStatus() == clsFtpClient::ftpCancelled && core::shared().CancelRequested) {
        return Got::Cancelled;
    }
    return fail(what + QStringLiteral(": ") + status.error());
}

FtpStep::Got FtpStep::connect()
{
    log(u(kLogConnect));
    const Got got = logIn(kConnectAttempts);
    if (got != Got::Ok) {
        return got;
    }
    removeLeftovers();
    return enterDestination();
}

FtpStep::Got FtpStep::logIn(int attempts)
{
    bool isNumber = true;
    const int port = m_dest.FTPPort.trimmed().isEmpty() ? 21 : m_dest.FTPPort.trimmed().toInt(&isNumber);
    if (!isNumber || port < 1 || port > 65535) {
        return fail(QStringLiteral("the port \"%1\" is not a port number").arg(m_dest.FTPPort));
    }
    ftp::FtpLogin login;
    login.host = m_dest.FTPHost;
    login.port = port;
    // The record holds the password as typed: the set file's scrambled form was turned back when
    // the set was read.
    login.user = m_dest.FTPUser;
    login.password = m_dest.FTPUser.isEmpty() ? QString() : m_dest.FTPPass;
    login.passive = m_dest.FTPPassive != 0;
    login.timeOutSeconds = kConnectSeconds;
    core::Status status;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (core::shared().CancelRequested) {
            return Got::Cancelled;
        }
        m_attemptStart = core::Clock::instance().now();
        m_ticks = -1;
        m_client.CloseControlConnection();
        status = m_session.connectAndLogin(login);
        m_attemptStart = QDateTime();
        if (status) {
            break;
        }
        if (m_session.lastStatus() == clsFtpClient::ftpCancelled && core::shared().CancelRequested) {
            return Got::Cancelled;
        }
        log(u(kConnectionFailed) + status.error());
        // A server that refused the log-in answers the same way the next time.
        if (m_client.LastServerResponse().startsWith(QLatin1String("530"))) {
            break;
        }
    }
    if (!status) {
        return fail(u(kCouldNotConnect) + m_dest.FTPHost + QStringLiteral(" (") + status.error() + QLatin1Char(')'));
    }
    m_connected = true;
    m_client.setTimeOut(kTimeOutSeconds);
    log(u(login.passive ? kLogPassiveOn : kLogPassiveOff));
    return Got::Ok;
}

void FtpStep::removeLeftovers()
{
    while (!m_leftovers.isEmpty() && !dropped()) {
        // Gone already (550) is as good as deleted.
        m_session.remove(m_leftovers.constFirst());
        if (!dropped()) {
            m_leftovers.removeFirst();
        }
    }
}

void FtpStep::cleanUpLeftovers()
{
    if (m_leftovers.isEmpty() || core::shared().CancelRequested) {
        return;
    }
    log(u(kLogConnect));
    const QString reason = m_reason;
    if (logIn(1) == Got::Ok) {
        removeLeftovers();
        if (!dropped()) {
            m_session.quit();
        }
        m_client.CloseControlConnection();
    }
    for (const QString &left : std::as_const(m_leftovers)) {
        log(QStringLiteral("FTP: partial file left on the server: ") + left);
    }
    m_reason = reason; // the step failed for its own reason, not for this clean-up
}

FtpStep::Got FtpStep::enterDestination()
{
    const QString folder = m_dest.FTPFolder.trimmed();
    if (!folder.isEmpty() && !m_session.cd(folder)) {
        // Made level by level: nothing is ever uploaded anywhere but into the destination.
        if (folder.startsWith(QLatin1Char('/'))) {
            if (const core::Status root = m_session.cd(QStringLiteral("/")); !root) {
                return failed(QStringLiteral("cannot enter /"), root);
            }
        }
        for (const QString &part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            m_session.mkdir(part);
            if (const core::Status entered = m_session.cd(part); !entered) {
                return failed(QStringLiteral("cannot make the folder ") + folder, entered);
            }
        }
    }
    const QString stamp = QString(m_delivery.stamp()).remove(QLatin1Char('\\'));
    if (!stamp.isEmpty()) {
        m_session.mkdir(stamp);
        if (const core::Status entered = m_session.cd(stamp); !entered) {
            return failed(QStringLiteral("cannot make the folder ") + stamp, entered);
        }
    }
    const core::Result<QString> where = m_session.pwd();
    if (!where) {
        return failed(QStringLiteral("cannot read the working folder"), core::Status::failure(where.error()));
    }
    m_base = *where;
    m_current = m_base;
    return Got::Ok;
}

FtpStep::Got FtpStep::enterFolder(const QStringList &parts)
{
    QString target = m_base;
    for (const QString &part : parts) {
        target = joined(target, part);
    }
    if (target == m_current) {
        return Got::Ok;
    }
    if (m_session.cd(target)) {
        m_current = target;
        return Got::Ok;
    }
    if (dropped()) {
        return fail(QStringLiteral("the connection was lost"));
    }
    // Missing levels are made one by one below the delivery folder.
    QString walked = m_base;
    if (const core::Status base = m_session.cd(m_base); !base) {
        return failed(QStringLiteral("cannot enter ") + m_base, base);
    }
    for (const QString &part : parts) {
        walked = joined(walked, part);
        m_session.mkdir(part);
        if (const core::Status entered = m_session.cd(part); !entered) {
            m_current.clear();
            return failed(QStringLiteral("cannot make the folder ") + walked, entered);
        }
    }
    m_current = target;
    return Got::Ok;
}

FtpStep::Got FtpStep::upload(const QString &local, const QString &name)
{
    // The copy on the server is replaced only by a whole one: the upload goes to a name of its
    // own in the same folder, which then takes the file's name. Whatever becomes of the step, the
    // temporary file is in its own list, so its clean-up deletes only what it uploaded.
    const QString part = temporaryName();
    const QString partPath = joined(m_current, part);
    m_size = QFileInfo(local).size();
    m_run.setStatus(u(kUploading) + local + QStringLiteral("..."));
    log(u(kUploading) + local);
    m_leftovers << partPath;
    if (const core::Status sent = m_session.upload(local, part); !sent) {
        // No partial file may stay behind: it goes now, or once a connection is made again.
        removeLeftovers();
        return failed(QStringLiteral("cannot upload ") + joined(m_current, name), sent);
    }
    core::Status renamed = m_session.rename(part, name);
    bool oldCopyGone = false;
    if (!renamed && !dropped()) {
        // Servers that do not rename over a file: the old copy goes only now the new one is whole.
        oldCopyGone = static_cast<bool>(m_session.remove(name));
        if (!dropped()) {
            renamed = m_session.rename(part, name);
        }
    }
    if (renamed) {
        m_leftovers.removeOne(partPath);
        m_delivery.deliveredBytes += m_size;
        return Got::Ok;
    }
    // The server's own words say why (a name too long for its file system, say).
    const QString reply = m_client.LastServerResponse().trimmed();
    if (dropped()) {
        // Tried again once the connection is made again; the temporary file goes then.
        return failed(QStringLiteral("cannot rename ") + partPath, renamed);
    }
    if (oldCopyGone) {
        // The new copy is the only one left: it stays, and the log says where (whether or not
        // the FTP conversation is logged).
        m_leftovers.removeOne(partPath);
        log(QStringLiteral("The new copy of ") + joined(m_current, name) + QStringLiteral(" is kept on the server as ")
            + partPath);
    } else {
        removeLeftovers();
    }
    m_refusal = QStringLiteral("cannot rename it to its name: ") + (reply.isEmpty() ? renamed.error() : reply);
    return Got::Refused;
}

void FtpStep::notDelivered(const QString &file)
{
    const QString entry = notDeliveredEntry(file, m_refusal);
    log(QStringLiteral("Not delivered: ") + entry);
    m_notDelivered << entry;
}

FtpStep::Got FtpStep::deliverFile(const QString &local, const QStringList &parts, const QString &name)
{
    Got got = Got::Failed;
    for (int attempt = 1; attempt <= kFileTries; ++attempt) {
        if (core::shared().CancelRequested) {
            return Got::Cancelled;
        }
        if (!m_connected || dropped()) {
            m_connected = false;
            got = connect();
            if (got != Got::Ok) {
                return got;
            }
        }
        got = enterFolder(parts);
        if (got == Got::Ok) {
            got = upload(local, name);
        }
        if (got != Got::Failed || !dropped()) {
            return got;
        }
        m_current.clear();
    }
    return got;
}

void FtpStep::disconnect()
{
    log(u(kLogDisconnect));
    if (m_connected && !dropped()) {
        m_session.quit();
    }
    m_client.CloseControlConnection();
    cleanUpLeftovers();
}

BackupDelivery::StepEnd FtpStep::deliver()
{
    core::BackupSetRecord &p = m_run.project();
    core::SharedState &state = core::shared();
    log(u(kLogFtpBackup));
    const QString stamp = QString(m_delivery.stamp()).remove(QLatin1Char('\\'));
    p.RunTarget = core::RunTargetRecord{};
    p.RunTarget.Type = 2;
    p.RunTarget.FTPHost = m_dest.FTPHost;
    p.RunTarget.FTPUser = m_dest.FTPUser;
    p.RunTarget.FTPPass = m_dest.FTPPass;
    p.RunTarget.FTPFolder = stamp.isEmpty() ? m_dest.FTPFolder : m_dest.FTPFolder + QLatin1Char('/') + stamp;
    p.RunTarget.FTPPort = m_dest.FTPPort;
    m_run.setErrorMode(BackupRun::ErrorMode::Abort);

    Got got = connect();
    if (got == Got::Ok && (p.Compression == 0 || p.Compression == 2)) {
        const packing::FileTexts texts = packing::folderTexts();
        listfile::RunListReader list(m_run.runListFile(), true);
        bool isFolder = false;
        QString source;
        while (got == Got::Ok && list.next(isFolder, source)) {
            if (isFolder) {
                continue;
            }
            if (m_run.cancelTest()) {
                got = Got::Cancelled;
                break;
            }
            QStringList parts;
            if (!remoteFolderParts(source, parts)) {
                got = fail(QStringLiteral("the path climbs out of the destination: ") + source);
                break;
            }
            QString delivered;
            int number = 0;
            QString error;
            switch (packing::packFile(m_run, source, texts, delivered, number, error)) {
            case packing::PackResult::Cancelled:
                got = Got::Cancelled;
                break;
            case packing::PackResult::Failed:
                got = fail(source + QStringLiteral(" cannot be packed: ") + error);
                break;
            case packing::PackResult::LeftOut:
                break;
            case packing::PackResult::Ready:
                got = deliverFile(delivered, parts, packing::deliveredName(p, source));
                packing::cleanUp(m_run, delivered);
                if (got == Got::Refused) {
                    notDelivered(source);
                    got = Got::Ok;
                }
                break;
            }
            m_run.yield();
        }
        list.close();
        if (got == Got::Ok && list.failed()) {
            // The files after the failed read were never uploaded.
            got = fail(u(kStepListNotRead) + list.error());
        }
    } else if (got == Got::Ok && p.Compression == 1) {
        got = upload(m_delivery.archivePath(), modGeneral::Basename(m_delivery.archivePath()));
        if (got == Got::Refused) {
            notDelivered(m_delivery.archivePath());
            got = Got::Ok;
        }
    }
    if (got == Got::Ok && !m_notDelivered.isEmpty()) {
        // The others arrived; the result names those that did not.
        got = fail(notDeliveredCount(m_notDelivered));
    }
    disconnect();

    if (got == Got::Cancelled || m_run.cancelTest()) {
        return BackupDelivery::StepEnd::CancelPath;
    }
    m_run.StepSucceeded = got == Got::Ok;
    // The session's own failure texts are not this step's reason; only the one it records is.
    state.FailureReason = m_run.StepSucceeded ? QString() : m_reason;
    if (m_run.StepSucceeded) {
        // The version line and the pruning find this run's folder by it.
        p.LastFolder = stamp;
    }
    return BackupDelivery::StepEnd::Done;
}

} // namespace

bool remoteFolderParts(const QString &source, QStringList &parts)
{
    QString path = source;
    for (const QLatin1String root : {QLatin1String(":\\"), QLatin1String(":/")}) {
        const qsizetype at = path.indexOf(root);
        if (at >= 0) {
            path = path.mid(at + 2);
        }
    }
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!parts.isEmpty()) {
        parts.removeLast();
    }
    for (const QString &part : std::as_const(parts)) {
        if (part == QLatin1String(".") || part == QLatin1String("..")) {
            parts.clear();
            return false;
        }
    }
    return true;
}

BackupDelivery::Step ftpDeliveryStep(FtpStepHooks hooks)
{
    return [hooks = std::move(hooks)](BackupRun &run, BackupDelivery &delivery, int destination) {
        FtpStep step(run, delivery, destination, hooks);
        return step.deliver();
    };
}

} // namespace engine
