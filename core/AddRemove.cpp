#include "core/AddRemove.h"

#include <QCoreApplication>
#include <QStringList>

#include "core/RegistryAccess.h"
#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "core/modTrevisol.h"
#include "platform/Autostart.h"

namespace
{

const QString kUninstallPath = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
const QString kDisplayName = QStringLiteral("DisplayName");
const QString kUninstallString = QStringLiteral("UninstallString");
const QString kRunEntrySuffix = QStringLiteral("-1");

QString customPath(const QString &strProduct, const QString &strKey)
{
    return QStringLiteral("Software\\") + modTrevisol::branding().CompanyNameText + QLatin1Char('\\') + strProduct
           + QLatin1Char('\\') + strKey;
}

} // namespace

void AddRemove::AddToList(const QString &ProgramName, const QString &UninstallCommand)
{
    SaveString(core::registry::kHkeyLocalMachine, kUninstallPath + ProgramName, kDisplayName, ProgramName);
    SaveString(core::registry::kHkeyLocalMachine, kUninstallPath + ProgramName, kUninstallString, UninstallCommand);
}

void AddRemove::RemoveFromList(const QString &ProgramName)
{
    DeleteKey(core::registry::kHkeyLocalMachine, kUninstallPath + ProgramName);
}

void AddRemove::AddToRun(const QString &ProgramName, const QString &FileToRun)
{
    platform::autostart().add(platform::Autostart::Scope::CurrentUser, ProgramName, FileToRun, ProgramName);
}

void AddRemove::RemoveFromRun(const QString &ProgramName)
{
    platform::autostart().remove(platform::Autostart::Scope::CurrentUser, ProgramName);
}

void AddRemove::AddToRun2(const QString &ProgramName, const QString &FileToRun)
{
    platform::autostart().add(platform::Autostart::Scope::AllUsers, ProgramName, FileToRun, ProgramName);
}

void AddRemove::RemoveFromRun2(const QString &ProgramName)
{
    platform::autostart().remove(platform::Autostart::Scope::AllUsers, ProgramName);
}

void AddRemove::SaveKey(quint32 hKey, const QString &strPath)
{
    Q_UNUSED(hKey);
    Q_UNUSED(strPath);
    // The settings files keep a key only through its values; there is nothing to create yet.
}

void AddRemove::doSaveSetCustom(const QString &strProduct,
                                const QString &strKey,
                                const QString &strKeyValue,
                                const QString &value)
{
    SaveString(core::registry::kHkeyLocalMachine, customPath(strProduct, strKey), strKeyValue, value);
}

QString AddRemove::GetStringSettingCustom(const QString &strProduct,
                                          const QString &strKey,
                                          const QString &strKeyValue,
                                          const QString &strDefault)
{
    const QString value = GetString(core::registry::kHkeyLocalMachine, customPath(strProduct, strKey), strKeyValue);
    return value.isEmpty() || value == QLatin1String(" ") ? strDefault : value;
}

QString AddRemove::GetString(quint32 hKey, const QString &strPath, const QString &strValue)
{
    const std::optional<platform::SettingsHive> hive = core::registry::hiveOf(hKey);
    if (!hive) {
        return QString();
    }
    const core::registry::ReadResult found = core::registry::read(*hive, core::registry::splitPath(strPath), strValue);
    if (found.status != core::registry::ReadResult::Status::Found || core::registry::registryType(found.value) != 1) {
        return QString();
    }
    const QString text = found.value.toString();
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

void AddRemove::SaveString(quint32 hKey, const QString &strPath, const QString &strValue, const QString &strdata)
{
    if (const std::optional<platform::SettingsHive> hive = core::registry::hiveOf(hKey)) {
        core::registry::write(*hive, core::registry::splitPath(strPath), strValue, strdata);
    }
}

void AddRemove::DeleteValue(quint32 hKey, const QString &strPath, const QString &strValue)
{
    if (const std::optional<platform::SettingsHive> hive = core::registry::hiveOf(hKey)) {
        core::registry::removeValue(*hive, core::registry::splitPath(strPath), strValue);
    }
}

void AddRemove::DeleteKey(quint32 hKey, const QString &strPath)
{
    if (const std::optional<platform::SettingsHive> hive = core::registry::hiveOf(hKey)) {
        core::registry::removeKey(*hive, core::registry::splitPath(strPath));
    }
}

namespace modGeneral
{
namespace
{

// ": <folder> (<the system's reason>)." for each place that refused.
QString refusedPlaces(const platform::Autostart::Outcome &outcome)
{
    QStringList places;
    for (const platform::Autostart::Refusal &refused : outcome.refusals()) {
        places << refused.place + QStringLiteral(" (") + refused.reason + QLatin1Char(')');
    }
    return QStringLiteral(": ") + places.join(QStringLiteral("; ")) + QLatin1Char('.');
}

} // namespace

core::Status SyncStartupEntry()
{
    // The running program's own file, as the platform reports it (with ".exe" on Windows). No
    // extension is added: on Linux the program file has none, and an entry naming "korvane.exe"
    // would start nothing.
    const QString program = QCoreApplication::applicationFilePath();
    // The entry's file keeps its "-1" name, so the entry already in a user's autostart list is
    // found and replaced rather than doubled; users see the product name alone.
    const QString productName = modTrevisol::branding().ProductNameText;
    const QString valueName = productName + kRunEntrySuffix;
    bool ok = true;
    const QString runAtStart = GetRegSetting(valueName,
                                             QLatin1String(kSettingsSection),
                                             core::Settings::name(core::Settings::Key::chkRunAtStart),
                                             QStringLiteral("0"),
                                             &ok);
    if (!ok) {
        // The error stays in modErrHandler::Err() for the calling window's handler.
        return core::Status::failure(QStringLiteral("The run-at-start setting cannot be read."));
    }
    // Straight to the platform rather than through AddToRun, whose callers never learn whether
    // the entry was written: the preferences must tell the user when it was not.
    platform::Autostart &entries = platform::autostart();
    if (runAtStart == QLatin1String("1")) {
        // An entry the desktop would never start is no success.
        if (const QString why = entries.unstartable(program); !why.isEmpty()) {
            return core::Status::failure(QStringLiteral("The program could not be added to the programs started at "
                                                        "log-on. ")
                                         + why);
        }
        if (const platform::Autostart::Outcome added =
                entries.add(platform::Autostart::Scope::CurrentUser, valueName, program, productName);
            !added) {
            return core::Status::failure(QStringLiteral("The program could not be added to the programs "
                                                        "started at log-on")
                                         + refusedPlaces(added));
        }
    } else if (const platform::Autostart::Outcome removed =
                   entries.remove(platform::Autostart::Scope::CurrentUser, valueName);
               !removed) {
        return core::Status::failure(QStringLiteral("The program could not be removed from the programs "
                                                    "started at log-on")
                                     + refusedPlaces(removed));
    }
    return {};
}

} // namespace modGeneral
