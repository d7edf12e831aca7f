#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include "platform/Native.h"
#include "platform/SettingsLocation.h"

namespace platform
{
namespace
{

// Both programs of the suite (Korvane and Bootlatch) share these files, so the folder name is
// fixed rather than taken from whichever program is running.
constexpr char kFolderName[] = "korvane";
constexpr char kMachineFile[] = "machine.conf";
constexpr char kUserFile[] = "user.conf";

class LinuxSettingsLocation final : public SettingsLocation
{
public:
    std::unique_ptr<QSettings> open(SettingsHive hive, bool forWriting) override
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                               + QLatin1Char('/') + QLatin1String(kFolderName);
        const QString path =
            folder + QLatin1Char('/') + QLatin1String(hive == SettingsHive::LocalMachine ? kMachineFile : kUserFile);
        if (forWriting && !QFile::exists(path)) {
            // The stores hold the scrambled mail and FTP passwords: the folder and the file are
            // created for the owner alone. QSettings rewrites the file through a temporary copy
            // that takes over the existing file's permissions, so creating it once is enough.
            if (!QDir(folder).exists() && QDir().mkpath(folder)) {
                QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            }
            QFile file(path);
            file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        return std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
};

} // namespace

SettingsLocation &native::settingsLocation()
{
    static LinuxSettingsLocation location;
    return location;
}

} // namespace platform
