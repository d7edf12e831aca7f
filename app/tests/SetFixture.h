/*
 * Builds the text of a backup set file in memory, so that a test can vary one value and leave the
 * rest valid. A test changes fields of SetFile and then calls text(), which writes the sections in
 * a fixed order from STATS to the numbered destination blocks, with CRLF line ends. The free
 * functions return destination bodies to put into the destinations list. Values are inserted as
 * given, with no check or escaping, so a test can also produce malformed or contradictory files.
 */
#pragma once

#include <QString>
#include <QStringList>

namespace fixture
{

/// A set file's text, written the way the store writes one, with the values a test changes.
struct SetFile
{
    // When false the whole STATS section is left out, and lastRunTime, status, ran and
    // currentDestination then have no effect.
    bool withStats = true;
    QString lastRunTime = QStringLiteral("15/12/2026 22:00:00");
    QString status = QStringLiteral("Success");
    QString ran = QStringLiteral("-1");
    QString currentDestination = QStringLiteral("1");
    QString exclude = QStringLiteral("*.tmp; *.bak");
    QString backupType = QStringLiteral("0");
    QString useTimeStamp = QStringLiteral("0");
    QString scheduler = QStringLiteral("0");
    // Not derived from destinations: a test that lists two blocks must also set this to 2 if the
    // two are to agree.
    QString destCount = QStringLiteral("1");
    QString rotationType = QStringLiteral("1");
    QString deleteBackups = QStringLiteral("1");
    QString keepVersions = QStringLiteral("3");
    QString startDate = QStringLiteral("20/12/2026");
    QString startTime = QStringLiteral("08:00:00");
    QString repeat = QStringLiteral("0");
    QStringList files;
    QStringList versions;
    // Each body must end with CRLF, because text() puts the closing tag directly after it.
    QStringList destinations = {QStringLiteral("Type=1\r\nLocalFolder=/backups\r\n")}; ///< block bodies

    QString text() const
    {
        const QString crlf = QStringLiteral("\r\n");
        QString t;
        if (withStats) {
            t += QStringLiteral("<STATS>\r\nCreationTime=01/12/2026 10:00:00\r\nLastRunTime=") + lastRunTime
                 + QStringLiteral("\r\nItemType=0\r\nRan=") + ran + QStringLiteral("\r\nArchiveCount=2\r\nStatus=")
                 + status + QStringLiteral("\r\nCurrentDestination=") + currentDestination
                 + QStringLiteral("\r\nDuration=0:00:05\r\n</STATS>\r\n\r\n");
        }
        // The set name is fixed here, so the text names the set Docs whatever file a test saves it
        // under.
        t += QStringLiteral("<GENERAL>\r\nAppVersion=1.0.0\r\nItemName=Docs\r\nItemType=0\r\nExclude=") + exclude
             + QStringLiteral("\r\nInclude=*.*\r\nExcludeFolders=0\r\nDestination=0\r\nLastFolder=\r\nBackupType=")
             + backupType + QStringLiteral("\r\nUseTimeStamp=") + useTimeStamp
             + QStringLiteral("\r\nCompression=1\r\nProtectData=0\r\nBFPassword=\r\nZIPName=docs.zip\r\nQuality=5\r\n"
                              "Incremental=False\r\nScheduler=")
             + scheduler + QStringLiteral("\r\nDestCount=") + destCount + QStringLiteral("\r\nRotationType=")
             + rotationType + QStringLiteral("\r\n</GENERAL>\r\n\r\n");
        t += QStringLiteral("<TIMESTAMP>\r\nAccurancy=1\r\nTimeStampFormat=yyyy-mm-dd#hh-nn\r\nFormatIndex=2\r\n"
                            "DeleteBackups=")
             + deleteBackups + QStringLiteral("\r\nKeepVersions=") + keepVersions
             + QStringLiteral("\r\n</TIMESTAMP>\r\n\r\n");
        t += QStringLiteral("<SCHEDULER>\r\nStartDate=") + startDate + QStringLiteral("\r\nStartTime=") + startTime
             + QStringLiteral("\r\nRepeat=") + repeat
             + QStringLiteral("\r\nSAccurancy=0\r\nPeriod=\r\nRunOnStart=0\r\nRunOnEnd=0\r\n</SCHEDULER>\r\n\r\n");
        t += QStringLiteral("<FILES>\r\n");
        // One entry per line; an empty list leaves the opening and closing tags on consecutive
        // lines.
        for (const QString &f : files) {
            t += f + crlf;
        }
        t += QStringLiteral("</FILES>\r\n\r\n<VERSIONS>\r\n");
        for (const QString &v : versions) {
            t += v + crlf;
        }
        t += QStringLiteral("</VERSIONS>\r\n");
        for (int i = 0; i < destinations.size(); ++i) {
            // Blocks are numbered from 1: two bodies give DEST1 and DEST2, in list order.
            const QString n = QString::number(i + 1);
            t += QStringLiteral("\r\n<DEST") + n + QStringLiteral(">\r\n") + destinations.at(i)
                 + QStringLiteral("</DEST") + n + QStringLiteral(">\r\n");
        }
        return t + crlf;
    }
};

// The password goes in unchanged, so the caller passes it in the form the file is to hold.
inline QString ftpBlock(const QString &storedPassword)
{
    return QStringLiteral("Type=2\r\nFTPHost=ftp.example.org\r\nFTPPort=21\r\nFTPUser=alice\r\nFTPPass=")
           + storedPassword + QStringLiteral("\r\nFTPFolder=/up\r\nFTPPassive=True\r\n");
}

inline QString folderBlock(const QString &folder)
{
    return QStringLiteral("Type=1\r\nLocalFolder=") + folder + QStringLiteral("\r\n");
}

inline QString mailBlock()
{
    return QStringLiteral("Type=3\r\nEmailID=bob@example.org\r\nSubject=Backup\r\nBody=Attached\r\n");
}

} // namespace fixture
