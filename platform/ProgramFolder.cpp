/*
 * Works the folder out afresh on each call, so a change to the environment or to the folder's
 * write permission shows in the next answer.
 */
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform
{

QString programFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("KORVANE_HOME");
    if (!fromEnvironment.isEmpty()) {
        return QDir::cleanPath(QDir(fromEnvironment).absolutePath());
    }
    // applicationDirPath() needs a QCoreApplication, so a call made before one exists goes on to
    // the per-user folder.
    if (QCoreApplication::instance() != nullptr) {
        const QString exeFolder = QCoreApplication::applicationDirPath();
        const QFileInfo info(exeFolder);
        if (!exeFolder.isEmpty() && info.isDir() && info.isWritable()) {
            return QDir::cleanPath(exeFolder);
        }
    }
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(appData);
    return QDir::cleanPath(appData);
}

} // namespace platform
