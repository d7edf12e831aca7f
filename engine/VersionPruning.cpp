#include "engine/VersionPruning.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "core/SetStore.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "platform/Paths.h"

namespace engine
{
namespace
{

constexpr char kMethodText[] = "frmMain.SyncVersions(arrVersions,iKeep,iQuantity,prjData)";
constexpr char kNoDestination[] = "The set has no folder or FTP destination to prune versions of";
constexpr char kLogLeftInPlace[] = "Version left in place, its folder is not a time-stamp folder of this set: ";

const QString kLan = QStringLiteral("LAN");
const QString kFtp = QStringLiteral("FTP");

QString field(const QStringList &fields, int index)
{
    return fields.value(index);
}

QString cleaned(const QString &path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

QString lastPart(const QString &path)
{
    const QString clean = cleaned(path);
    return clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
}

// The folder name of the first version line, the newest a run recorded ("" when there is none).
QString newestLineFolder(const QStringList &arrVersions)
{
    for (const QString &line : arrVersions) {
        const QStringList fields = modGeneral::VersionLineFields(line);
        if (field(fields, 0) == kLan) {
            return lastPart(field(fields, 1));
        }
        if (field(fields, 0) == kFtp) {
            return lastPart(field(fields, 5));
        }
    }
    return QString();
}

// The newest version: its folder carries the set's last folder name, at whichever destination
// it lies (a run gives every destination the same stamp). The name of the first version line
// counts as well, so a last folder lost or edited in the set file never exposes the newest.
bool isNewest(const core::BackupSetRecord &set, const QString &newestLine, const QString &versionFolder)
{
    const QString name = lastPart(versionFolder);
    return (!set.LastFolder.isEmpty() && name == set.LastFolder) || (!newestLine.isEmpty() && name == newestLine);
}

// Where an FTP version lies: its server and the folder its time-stamp folder is in ("" when the
// line names no server or folder). A folder version's place is the folder its time-stamp folder
// is in, taken from its key.
QString ftpPlace(const QStringList &fields)
{
    const QString host = field(fields, 3).trimmed();
    const QString folder = field(fields, 5);
    if (host.isEmpty() || !folder.contains(QLatin1Char('/'))) {
        return QString();
    }
    bool isNumber = false;
    const QString portText = field(fields, 4).trimmed();
    const int port = portText.isEmpty() ? 21 : portText.toInt(&isNumber);
    const QString clean = QDir::cleanPath(folder);
    const QString portKey = portText.isEmpty() || isNumber ? QString::number(port) : portText;
    return kFtp + QLatin1Char('|') + host.toCaseFolded() + QLatin1Char(':') + portKey + QLatin1Char('|')
           + clean.left(clean.lastIndexOf(QLatin1Char('/')));
}

} // namespace

VersionPruning &VersionPruning::instance()
{
    static VersionPruning pruner;
    return pruner;
}

void VersionPruning::install()
{
    core::setVersionPruner(&instance());
}

// The key a folder is counted under: its cleaned absolute path, compared as the file system does.
QString VersionPruning::folderKey(const QString &folder)
{
    const QString absolute = QFileInfo(cleaned(folder)).absoluteFilePath();
    return platform::fileNameCaseSensitivity() == Qt::CaseSensitive ? absolute : absolute.toCaseFolded();
}

bool VersionPruning::isRunFolder(const core::BackupSetRecord &set, const QString &folder)
{
    const QString clean = cleaned(folder);
    const QString name = lastPart(folder);
    const QString ending = QLatin1Char(' ') + set.ItemName;
    bool runFolder = !folder.isEmpty() && !folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\'))
                     && !set.ItemName.isEmpty() && name.size() > ending.size() && name.endsWith(ending)
                     && clean.contains(QLatin1Char('/')) && QFileInfo(clean).absoluteFilePath() != QDir::rootPath();
    // A run makes its folder right below a destination folder; a line naming any other place
    // (edited by hand, or climbing out with "..") must not take a folder of the user's with it.
    const QString absolute = QFileInfo(clean).absoluteFilePath();
    const QString parent = QFileInfo(absolute).absolutePath();
    const Qt::CaseSensitivity cs = platform::fileNameCaseSensitivity();
    bool belowDestination = false;
    for (int i = 1; runFolder && i <= set.DestCount && i <= core::kMaxDestinations; ++i) {
        const core::DestinationRecord &dest = set.Dest.at(static_cast<size_t>(i));
        if (dest.Type != 1 || dest.LocalFolder.trimmed().isEmpty()) {
            continue;
        }
        const QString destination = QFileInfo(cleaned(dest.LocalFolder)).absoluteFilePath();
        if (destination.compare(absolute, cs) == 0) {
            runFolder = false;
        } else if (destination.compare(parent, cs) == 0) {
            belowDestination = true;
        }
    }
    return runFolder && belowDestination;
}

bool VersionPruning::pruneFolderVersion(const core::BackupSetRecord &set,
                                        const QStringList &fields,
                                        QHash<QString, int> &namedFolders) const
{
    const QString folder = field(fields, 1);
    if (!isRunFolder(set, folder)) {
        modGeneral::LogEvent(QString::fromUtf8(kLogLeftInPlace) + folder);
        return false;
    }
    // Two lines can name one folder (date-only stamps, two runs in one minute): the folder and its
    // archive stay while a kept line still names them; only this line goes.
    int &named = namedFolders[folderKey(folder)];
    if (--named > 0) {
        return true;
    }
    const QString clean = cleaned(folder);
    modGeneral::DeleteFolderTree(clean);
    // The archive is inside the version folder; a file named elsewhere is never touched.
    const QString archive = cleaned(field(fields, 2));
    if (archive.startsWith(clean + QLatin1Char('/')) && QFileInfo(archive).isFile()) {
        QFile::remove(archive);
    }
    return true;
}

void VersionPruning::SyncVersions(const core::BackupSetRecord &set,
                                  QStringList &arrVersions,
                                  qint16 &iKeep,
                                  qint16 &iQuantity,
                                  QString &prjData)
{
    // Lines are chosen in one walk from the oldest up and taken out of the set text together at
    // the end, so pruning stays linear in the number of lines.
    QStringList removed;
    const auto removeLine = [&](qsizetype k) {
        removed << arrVersions.at(k);
        arrVersions[k] = QString();
        --iQuantity;
    };
    const auto finish = [&] {
        prjData = modGeneral::DeleteVersions(prjData, removed);
    };
    const qsizetype last = arrVersions.size() - 1;
    const QString newestLine = newestLineFolder(arrVersions);
    QList<QStringList> fieldsOf;
    fieldsOf.reserve(arrVersions.size());
    QHash<QString, int> namedFolders;
    // The newest line of each place a version went to (a folder destination, or a folder on an FTP
    // server): with destinations used in turn, a destination's only version is often older than
    // the versions of the others, and deleting it would leave nothing there if the others are lost.
    QSet<QString> places;
    QList<bool> newestAtPlace;
    newestAtPlace.reserve(arrVersions.size());
    for (const QString &line : std::as_const(arrVersions)) {
        fieldsOf << modGeneral::VersionLineFields(line);
        const QStringList &fields = fieldsOf.constLast();
        QString place;
        if (field(fields, 0) == kLan && !field(fields, 1).trimmed().isEmpty()) {
            const QString key = folderKey(field(fields, 1));
            ++namedFolders[key];
            place = kLan + QLatin1Char('|') + key.left(key.lastIndexOf(QLatin1Char('/')));
        } else if (field(fields, 0) == kFtp) {
            place = ftpPlace(fields);
        }
        newestAtPlace << (!place.isEmpty() && !places.contains(place));
        if (!place.isEmpty()) {
            places.insert(place);
        }
    }

    if (set.RotationType == 1) {
        const int current = set.CurrentDestination;
        const qint16 type =
            current >= 1 && current <= core::kMaxDestinations ? set.Dest.at(static_cast<size_t>(current)).Type : 0;
        if (type != 1 && !(type == 2 && m_ftpPrune)) {
            return;
        }
        const QString kind = type == 1 ? kLan : kFtp;
        // Oldest first: the highest positions hold the oldest versions.
        for (qsizetype k = last; k >= 1 && iQuantity > iKeep; --k) {
            const QStringList &fields = fieldsOf.at(k);
            if (arrVersions.at(k).isEmpty() || field(fields, 0) != kind) {
                continue;
            }
            if (isNewest(set, newestLine, field(fields, type == 1 ? 1 : 5))) {
                break;
            }
            if (newestAtPlace.at(k)) {
                continue;
            }
            if (type == 1) {
                if (!pruneFolderVersion(set, fields, namedFolders)) {
                    continue;
                }
            } else if (!m_ftpPrune(set, fields)) {
                continue;
            }
            removeLine(k);
        }
        finish();
        return;
    }

    if (set.RotationType != 2) {
        return;
    }
    int destinations = 0;
    for (int i = 1; i <= set.DestCount && i <= core::kMaxDestinations; ++i) {
        const qint16 type = set.Dest.at(static_cast<size_t>(i)).Type;
        if (type == 1 || type == 2) {
            ++destinations;
        }
    }
    if (destinations == 0) {
        modErrHandler::RaiseAndReport(QString::fromUtf8(kMethodText),
                                      modErrHandler::Missing(),
                                      modErrHandler::ERR_GENERAL,
                                      QString::fromUtf8(kNoDestination));
        return;
    }
    const auto tooMany = [&] {
        return static_cast<double>(iQuantity) / destinations > iKeep;
    };
    // One walk from the oldest line up: a line passed over once (not a run's folder, no server to
    // ask) would be passed over again.
    for (qsizetype k = last; k >= 1 && tooMany(); --k) {
        const QStringList &fields = fieldsOf.at(k);
        const QString kind = arrVersions.at(k).left(3);
        if (kind == kFtp) {
            // An empty user logs in anonymously and an empty port is the standard one: only a line
            // without its server cannot be pruned where it was delivered.
            if (field(fields, 3).isEmpty()) {
                // No server to ask: the line alone goes.
                removeLine(k);
                continue;
            }
            if (isNewest(set, newestLine, field(fields, 5))) {
                break;
            }
            if (newestAtPlace.at(k)) {
                continue;
            }
            if (m_ftpPrune && m_ftpPrune(set, fields)) {
                removeLine(k);
            }
        } else if (kind == kLan) {
            if (isNewest(set, newestLine, field(fields, 1))) {
                break;
            }
            if (newestAtPlace.at(k)) {
                continue;
            }
            if (pruneFolderVersion(set, fields, namedFolders)) {
                removeLine(k);
            }
        }
    }
    finish();
}

} // namespace engine
