/*
 * Reads, writes and removes values in a settings hive through QSettings, with registry-like name
 * matching. Each operation opens its own QSettings object, walks the key path with enterPath, and
 * resolves the value name among the child keys of the group it reached. Changes are followed by
 * sync(), so that the status returned covers the write to the store. No state is kept between
 * calls.
 */
#include "core/RegistryAccess.h"

#include <memory>

#include <QRegularExpression>
#include <QSettings>

namespace core::registry
{
namespace
{

// Answers the stored spelling, which the callers then pass to QSettings, since its own lookup may
// be case-sensitive depending on the platform and format. If two names differ only in case, the
// first one listed wins.
std::optional<QString> matchName(const QStringList &names, const QString &wanted)
{
    for (const QString &name : names) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0) {
            return name;
        }
    }
    return std::nullopt;
}

// Enters the key path group by group, taking each existing group whatever its letter case.
// Without `create`, a missing group ends the walk with false.
bool enterPath(QSettings &settings, const QStringList &keyPath, bool create)
{
    for (const QString &part : keyPath) {
        const std::optional<QString> existing = matchName(settings.childGroups(), part);
        if (!existing && !create) {
            return false;
        }
        // childGroups() lists only the current group, so each step must enter its group before the
        // next part can be matched. Nothing leaves the groups again, even after a failed walk, so
        // the settings object is good for one path only.
        settings.beginGroup(existing.value_or(part));
    }
    return true;
}

qint32 systemCodeOf(QSettings::Status status)
{
    return status == QSettings::AccessError ? 5 : 13;
}

} // namespace

std::optional<platform::SettingsHive> hiveOf(quint32 rootKey)
{
    switch (rootKey) {
    case kHkeyCurrentUser:
        return platform::SettingsHive::CurrentUser;
    case kHkeyLocalMachine:
        return platform::SettingsHive::LocalMachine;
    default:
        return std::nullopt;
    }
}

QStringList splitPath(const QString &path)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    // Doubled, leading and trailing slashes leave no parts: "\A\\B/" gives "A" and "B". An empty
    // path gives an empty list, which enterPath takes as the hive's root.
    return path.split(separators, Qt::SkipEmptyParts);
}

ReadResult read(platform::SettingsHive hive, const QStringList &keyPath, const QString &valueName)
{
    ReadResult result;
    const std::unique_ptr<QSettings> settings = platform::settingsLocation().open(hive, false);
    settings->childGroups(); // loads the store, so a failure shows in status()
    if (settings->status() != QSettings::NoError) {
        result.status = ReadResult::Status::OpenFailed;
        result.systemCode = systemCodeOf(settings->status());
        return result;
    }
    if (!enterPath(*settings, keyPath, false)) {
        result.status = ReadResult::Status::NoKey;
        return result;
    }
    const std::optional<QString> existing = matchName(settings->childKeys(), valueName);
    if (!existing) {
        result.status = ReadResult::Status::NoValue;
        return result;
    }
    result.status = ReadResult::Status::Found;
    result.value = settings->value(*existing);
    return result;
}

bool write(platform::SettingsHive hive, const QStringList &keyPath, const QString &valueName, const QVariant &value)
{
    if (valueName.isEmpty()) {
        return false;
    }
    const std::unique_ptr<QSettings> settings = platform::settingsLocation().open(hive, true);
    if (settings->status() != QSettings::NoError) {
        return false;
    }
    // With create set the walk cannot fail, so its result is not needed. Entering a missing group
    // stores nothing yet; the group comes into being with the setValue below.
    enterPath(*settings, keyPath, true);
    // Reuses the spelling already stored: writing "txtport" where "txtPort" exists updates
    // "txtPort" and adds no second entry.
    settings->setValue(matchName(settings->childKeys(), valueName).value_or(valueName), value);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

bool removeValue(platform::SettingsHive hive, const QStringList &keyPath, const QString &valueName)
{
    const std::unique_ptr<QSettings> settings = platform::settingsLocation().open(hive, false);
    if (!enterPath(*settings, keyPath, false)) {
        return true;
    }
    if (const std::optional<QString> existing = matchName(settings->childKeys(), valueName)) {
        settings->remove(*existing);
        settings->sync();
    }
    return settings->status() == QSettings::NoError;
}

bool removeKey(platform::SettingsHive hive, const QStringList &keyPath)
{
    // An empty path would leave the walk at the root, where the remove below would clear the
    // hive's whole store.
    if (keyPath.isEmpty()) {
        return false;
    }
    const std::unique_ptr<QSettings> settings = platform::settingsLocation().open(hive, false);
    if (!enterPath(*settings, keyPath, false)) {
        return true;
    }
    if (!settings->childGroups().isEmpty()) {
        return false;
    }
    // An empty name tells QSettings to remove everything in the current group, which is the key
    // just entered. The subkey test has to come first, because this call would take subgroups
    // along too.
    settings->remove(QString());
    settings->sync();
    return settings->status() == QSettings::NoError;
}

qint32 registryType(const QVariant &value)
{
    // Goes by the type the variant holds and converts nothing: the text "12" gives 1, while the
    // int 12 gives 4. A bool or an invalid variant falls through to 0.
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return 1;
    case QMetaType::QByteArray:
        return 3;
    case QMetaType::Int:
    case QMetaType::UInt:
        return 4;
    case QMetaType::QStringList:
        return 7;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return 11;
    default:
        return 0;
    }
}

} // namespace core::registry
