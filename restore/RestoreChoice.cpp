/*
 * Prepares what the user picks from before a restore and stores the pick. versionRows turns a
 * set's versions section into display rows, each readable one carrying a job that already names
 * its choice file. readRunList reads back the paths a run listed, and writeChoiceFile saves the
 * chosen ones in the escaped form. extractTarget and decryptTarget only work out output paths from
 * a name.
 */
#include "restore/RestoreChoice.h"

#include <QFile>

#include "core/FileWrite.h"
#include "core/LineSafeText.h"
#include "core/SetStore.h"

namespace restore
{
namespace
{

constexpr char kFolderKey[] = "DIR=";
constexpr char kFolderMark[] = "[DIR]";

QString compressionText(qint16 code)
{
    switch (code) {
    case 0:
        return QStringLiteral("None");
    case 1:
        return QStringLiteral("Zip Single");
    case 2:
        return QStringLiteral("Zip Multi");
    default:
        return QString::number(code);
    }
}

} // namespace

QList<VersionRow> versionRows(const QString &versionsSection, const core::BackupSetRecord &set, const QString &setFile)
{
    QString text = versionsSection;
    // Tags as lines of their own: a version's folder may be named like one.
    const qsizetype open = modGeneral::IndexOfTagLine(text, QStringLiteral("<VERSIONS>"), 0, Qt::CaseInsensitive);
    if (open >= 0) {
        // The 10 is the length of "<VERSIONS>". Without an opening tag the text is read as it
        // stands; with one but no closing tag after it, the text becomes empty and no row results.
        const qsizetype start = open + 10;
        const qsizetype close = modGeneral::LastIndexOfTagLine(text, QStringLiteral("</VERSIONS>"));
        text = close > start ? text.mid(start, close - start) : QString();
    }
    QList<VersionRow> rows;
    for (const QString &line : text.split(QStringLiteral("\r\n"))) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        const QString kind = line.section(QLatin1Char('|'), 0, 0);
        if (kind != QLatin1String("LAN") && kind != QLatin1String("FTP")) {
            continue;
        }
        VersionRow row;
        row.type = kind == QLatin1String("LAN") ? QStringLiteral("LAN/Local Folder") : QStringLiteral("FTP");
        const auto job = jobFromVersionLine(line, set, setFile);
        // The row keeps its type and shows the error as its details. readable stays false and the
        // job empty, so there is nothing to hand on.
        if (!job.ok()) {
            row.details = job.error();
            rows << row;
            continue;
        }
        const QStringList f = modGeneral::VersionLineFields(line);
        row.readable = true;
        row.job = *job;
        row.job.choiceFile = choiceFilePath(setFile);
        // The date is field 3 of a LAN line and field 7 of an FTP line; jobFromVersionLine has
        // already made sure that the line has that many fields.
        row.date = f.value(kind == QLatin1String("LAN") ? 3 : 7);
        row.details = kind == QLatin1String("LAN") ? row.job.backupFolder : row.job.ftp.host;
        row.compression = compressionText(row.job.compression);
        row.encryption = row.job.encrypted ? QStringLiteral("Blowfish") : QStringLiteral("None");
        rows << row;
    }
    return rows;
}

core::Result<QStringList> readRunList(const QString &listFile)
{
    QFile file(listFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return core::Result<QStringList>::failure(listFile + QStringLiteral(": ") + file.errorString());
    }
    QStringList paths;
    QString folder;
    while (!file.atEnd()) {
        QByteArray raw = file.readLine();
        if (file.error() != QFileDevice::NoError) {
            return core::Result<QStringList>::failure(listFile + QStringLiteral(": ") + file.errorString());
        }
        while (raw.endsWith('\n') || raw.endsWith('\r')) {
            raw.chop(1);
        }
        QString line = QString::fromUtf8(raw);
        if (line.isEmpty() || line == QLatin1String(" ")) {
            continue;
        }
        // The 4 is the length of "DIR=". The folder stays in force until the next such line, and a
        // bare "DIR=" does not count as one.
        if (line.size() > 4 && line.startsWith(QLatin1String(kFolderKey))) {
            folder = core::unescapeLineBreakers(line.mid(4));
            continue;
        }
        // A run's lines may carry more after a "|"; names holding one are escaped.
        line = core::unescapeLineBreakers(line.section(QLatin1Char('|'), 0, 0));
        // The 5 is the length of "[DIR]". The two parts are joined without adding a separator:
        // after "DIR=C:\Docs\", the line "[DIR]a.txt" gives "C:\Docs\a.txt".
        if (line.startsWith(QLatin1String(kFolderMark), Qt::CaseInsensitive)) {
            line = folder + line.mid(5);
        }
        paths << line;
    }
    return paths;
}

core::Status writeChoiceFile(const QString &path, const QStringList &paths)
{
    QByteArray bytes;
    for (const QString &entry : paths) {
        // Escaping keeps a path that holds a line break on one line, so one line stays one path.
        bytes += core::escapeLineBreakers(entry).toUtf8();
        bytes += "\r\n";
    }
    // It names the user's files.
    core::OwnerOnlySave file(path);
    core::Status done = file.write(bytes);
    // The commit comes only after a complete write; a failed write must not replace the old choice
    // file.
    if (done) {
        done = file.commit();
    }
    if (!done) {
        return core::Status::failure(path + QStringLiteral(": ") + done.error());
    }
    return {};
}

QString extractTarget(const QString &zipPath)
{
    // The size test keeps a path of just ".zip" from giving an empty folder; it becomes
    // ".zip_files" instead.
    if (zipPath.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) && zipPath.size() > 4) {
        return zipPath.left(zipPath.size() - 4);
    }
    return zipPath + QStringLiteral("_files");
}

core::Result<QString> decryptTarget(const QString &bfPath)
{
    // The test for more than three characters leaves at least one for the result: "a.bf" gives
    // "a", while ".bf" alone is refused.
    if (bfPath.size() <= 3 || !bfPath.endsWith(QLatin1String(".bf"), Qt::CaseInsensitive)) {
        return core::Result<QString>::failure(QStringLiteral("The file name must end in \".bf\""));
    }
    return bfPath.left(bfPath.size() - 3);
}

} // namespace restore
