/*
 * Reads and writes text settings in two registry-style stores, one machine-wide and one for the
 * current user, and loads the notification settings from a third place in the user's hive. The
 * functions build a key path from company, product or section names and leave the access itself to
 * core::registry. Machine-wide reads report failures through modErrHandler and an ok flag, while
 * per-user reads quietly fall back to the default. A refused machine-wide write can ask the user
 * what to do, and the answer "Ignore" is remembered in the per-user store.
 * LoadNotificationSettings fills the one shared NotificationSettings object that
 * notificationSettings() hands out.
 */
#include "core/SettingsStore.h"

#include "core/Logging.h"
#include "core/Prompts.h"
#include "core/RegistryAccess.h"
#include "core/SharedState.h"
#include "core/modErrHandler.h"
#include "core/modTrevisol.h"

namespace modGeneral
{
namespace
{

using core::registry::ReadResult;
using platform::SettingsHive;

const QString kMachineRoot = QStringLiteral("SOFTWARE");
// Where the per-user store sits in the current user's hive.
const QString kPerUserRoot = QStringLiteral("Software\\VB and VBA Program Settings");

// The same name, product and section as the IgnorePermissionDeniedError row in core/Settings.cpp,
// so a choice made in the message box is also what Settings::get returns for that key.
const QString kIgnorePermissionKey = QStringLiteral("IgnorePermissionDeniedError");
const QString kPermissionTitle = QStringLiteral("Permission Denied");
const QString kPermissionText1 = QStringLiteral(
    " requires read/write access to the system registry and hard drive in order to run properly.  This user "
    "account does not have the proper permissions set.  As a result some or all of your settings may not be "
    "properly saved.  Please contact your system administrator or change the permission settings for this "
    "account.");
const QString kPermissionText2 = QStringLiteral(
    "If you would like to prevent this error message from being displayed again, please press 'Ignore'.");

const QString kNotificationSubjectSuffix = QStringLiteral(" Notification");
const QString kNotificationBodyDefault = QStringLiteral("This is an automatic notification.");
const QString kSmtpPortDefault = QStringLiteral("25");

// Leading and trailing blanks only, as the key path is built.
QString trimBlanks(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // Only the space character counts, so a tab stays, unlike with QString::trimmed(). For a text
    // of spaces alone, first runs up to last and the result is empty, which the checks in
    // GetRegSetting rely on.
    while (first < last && text.at(first) == QLatin1Char(' ')) {
        ++first;
    }
    while (last > first && text.at(last - 1) == QLatin1Char(' ')) {
        --last;
    }
    return text.mid(first, last - first);
}

// Gives SOFTWARE, company, application, section. Reads and writes both go through here, so a name
// with stray outer spaces reaches the same key either way.
QStringList machineKeyPath(const QString &AppName, const QString &Section)
{
    return {kMachineRoot,
            trimBlanks(modTrevisol::branding().CompanyNameText),
            trimBlanks(AppName),
            trimBlanks(Section)};
}

// Application and section are appended untrimmed, so here outer spaces are part of the key, unlike
// in machineKeyPath.
QStringList perUserKeyPath(const QString &AppName, const QString &Section)
{
    return core::registry::splitPath(kPerUserRoot) << AppName << Section;
}

// Cuts a text at its first NUL character: "abc", NUL, "def" gives "abc". A text without one comes
// back whole.
QString upToNul(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

// Turns a stored notification value into a Boolean; texts that are neither a Boolean word nor a
// number leave the value as it was.
void assignBool(const QVariant &stored, bool &target)
{
    const QString text = stored.toString().trimmed();
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        target = true;
        return;
    }
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        target = false;
        return;
    }
    bool ok = false;
    // After the two words, any number counts: "0" gives false, while "1", "-1" and "0.5" give
    // true. A text such as "yes" fails the conversion and changes nothing.
    const double number = text.toDouble(&ok);
    if (ok) {
        target = number != 0;
    }
}

// A 16-bit number, or the default when the stored text is not one.
qint16 toInt16(const QVariant &stored, qint16 fallback)
{
    bool ok = false;
    const int number = stored.toString().trimmed().toInt(&ok);
    // The range is checked before the cast so that a large number cannot wrap: "40000" gives the
    // fallback, not -25536.
    return ok && number >= -32768 && number <= 32767 ? static_cast<qint16>(number) : fallback;
}

// Matches the empty text RegGetKey returns when it finds nothing usable, so a stored empty text
// counts as missing too. A stored number 0 becomes "0" and counts as present.
bool isEmptyResult(const QVariant &value)
{
    return value.toString().isEmpty();
}

} // namespace

// Writes a machine-wide value and returns no result: after a refusal the value may remain unsaved,
// and the caller is not told. The call can block in a message box for as long as the user keeps
// choosing Retry.
void SaveRegSetting(const QString &AppName, const QString &Section, const QString &Key, const QString &Value)
{
    // The stores keep no unnamed values; an empty name is no refused write either, so it must not
    // send the user to the administrator.
    if (Key.isEmpty()) {
        return;
    }
    const QStringList keyPath = machineKeyPath(AppName, Section);
    const QString product = modTrevisol::branding().ProductNameText;
    for (;;) {
        if (core::registry::write(SettingsHive::LocalMachine, keyPath, Key, Value)) {
            return;
        }
        // Logs the name but not the value, since a mail password can pass through here in
        // scrambled form.
        qCWarning(lcCore) << "settings store refused the write of" << Key;
        // No question is asked when the user chose Ignore earlier or the program was started
        // minimized; the value is then dropped after the log line. The flag is read from the
        // per-user store, which does not depend on the machine-wide store that has just refused a
        // write.
        if (GetSetting(product, QLatin1String(kSettingsSection), kIgnorePermissionKey, QStringLiteral("0"))
                == QLatin1String("1")
            || core::shared().StartedMinimized) {
            return;
        }
        const QMessageBox::StandardButton answer =
            core::MessageBox::show(nullptr,
                                   core::MessageBox::Icon::NoIcon,
                                   kPermissionTitle,
                                   product + kPermissionText1 + QStringLiteral("\r\n\r\n") + kPermissionText2,
                                   QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        if (answer == QMessageBox::Retry) {
            continue;
        }
        // Ignore silences later refusals as well, while Abort gives up this write only, so the
        // next refused one asks again.
        if (answer == QMessageBox::Ignore) {
            SaveSetting(product, QLatin1String(kSettingsSection), kIgnorePermissionKey, QStringLiteral("1"));
        }
        return;
    }
}

// Tells a missing value from a failed read: both return Default, but only the failure raises an
// error and sets ok to false. A value that is found is returned as it is, even when it is empty.
QString GetRegSetting(const QString &AppName,
                      const QString &Section,
                      const QString &Key,
                      const QString &Default,
                      bool *ok)
{
    // Shared exit of all failures. It captures ok and Default by reference, which is sound because
    // it is only called within this function.
    const auto fail = [&](qint32 number, const QString &description) {
        modErrHandler::Raise(number, description);
        if (ok != nullptr) {
            *ok = false;
        }
        return Default;
    };
    // Reset first, so a caller can reuse a flag that an earlier call left false.
    if (ok != nullptr) {
        *ok = true;
    }
    if (trimBlanks(AppName).isEmpty()) {
        return fail(kErrAppNameEmpty, QStringLiteral("AppName may not be empty"));
    }
    if (trimBlanks(Section).isEmpty()) {
        return fail(kErrSectionEmpty, QStringLiteral("Section may not be empty"));
    }
    if (trimBlanks(Key).isEmpty()) {
        return fail(kErrKeyEmpty, QStringLiteral("Key may not be empty"));
    }

    const ReadResult found = core::registry::read(SettingsHive::LocalMachine, machineKeyPath(AppName, Section), Key);
    switch (found.status) {
    case ReadResult::Status::OpenFailed:
        // The system's own code is added to the base, so subtracting kErrRegistryBase gives it
        // back.
        return fail(kErrRegistryBase + found.systemCode, QStringLiteral("Could not open registry section"));
    // A setting that was never saved is an ordinary case, so ok stays true and no error is raised.
    case ReadResult::Status::NoKey:
    case ReadResult::Status::NoValue:
        return Default;
    case ReadResult::Status::Found:
        break;
    }
    // Type 1 is a registry string (REG_SZ). Another type is reported with its number, so a DWORD,
    // type 4, raises kErrRegistryBase + 4.
    const qint32 type = core::registry::registryType(found.value);
    if (type != 1) {
        return fail(kErrRegistryBase + type, QStringLiteral("Registry data not a string"));
    }
    return found.value.toString();
}

// Reads one value below a given root key without raising errors. An unknown root, a missing value
// and an unsupported type all give an empty text, so the caller cannot tell them apart.
QVariant RegGetKey(quint32 lngRootKey, const QString &strRegKeyPath, const QString &strRegSubKey)
{
    const std::optional<SettingsHive> hive = core::registry::hiveOf(lngRootKey);
    if (!hive) {
        return QString();
    }
    const ReadResult found = core::registry::read(*hive, core::registry::splitPath(strRegKeyPath), strRegSubKey);
    if (found.status != ReadResult::Status::Found) {
        return QString();
    }
    // Strings (1) are cut at the first NUL and DWORDs (4) come back as an int, so the type held by
    // the returned QVariant depends on what is stored.
    switch (core::registry::registryType(found.value)) {
    case 1:
        return upToNul(found.value.toString());
    case 4:
        return found.value.toInt();
    default:
        return QString();
    }
}

// Per-user counterpart of GetRegSetting. Empty names, a failed read and a value that is not a
// string all give Default, with no error raised.
QString GetSetting(const QString &AppName, const QString &Section, const QString &Key, const QString &Default)
{
    if (AppName.isEmpty() || Section.isEmpty() || Key.isEmpty()) {
        return Default;
    }
    const ReadResult found = core::registry::read(SettingsHive::CurrentUser, perUserKeyPath(AppName, Section), Key);
    if (found.status != ReadResult::Status::Found || core::registry::registryType(found.value) != 1) {
        return Default;
    }
    return found.value.toString();
}

// The result matters to callers that delete another copy afterwards, as the password move in
// core/Settings.cpp does. Empty names are refused with false before the store is touched.
bool SaveSetting(const QString &AppName, const QString &Section, const QString &Key, const QString &Setting)
{
    if (AppName.isEmpty() || Section.isEmpty() || Key.isEmpty()) {
        return false;
    }
    return core::registry::write(SettingsHive::CurrentUser, perUserKeyPath(AppName, Section), Key, Setting);
}

NotificationSettings &notificationSettings()
{
    // A function-local static: built on the first call and the same object for the whole run, so
    // changes made through the reference are seen by all its users.
    static NotificationSettings values;
    return values;
}

void LoadNotificationSettings()
{
    const modTrevisol::Branding &brand = modTrevisol::branding();
    // This key lies directly under company and product in the user's hive, not under kPerUserRoot,
    // so values saved with SaveSetting are not found here.
    const QString keyPath = QStringLiteral("Software\\") + brand.CompanyNameText + QLatin1Char('\\')
                            + brand.ProductNameText + QStringLiteral("\\Settings");
    NotificationSettings &n = notificationSettings();
    const auto get = [&](const char *name) {
        return RegGetKey(core::registry::kHkeyCurrentUser, keyPath, QLatin1String(name));
    };
    // A null fallback means "leave the field alone", so on a repeated load a missing value keeps
    // what the field held before. With a fallback, a missing value resets the field.
    const auto text = [&](const char *name, QString &target, const QString &fallback = QString()) {
        const QVariant value = get(name);
        if (!isEmptyResult(value)) {
            target = value.toString();
        } else if (!fallback.isNull()) {
            target = fallback;
        }
    };

    // A missing switch keeps its current value, and so does one whose text assignBool cannot
    // interpret.
    if (const QVariant value = get("UseNotification"); !isEmptyResult(value)) {
        assignBool(value, n.UseNotification);
    }
    text("NotificationFrom", n.NotificationFrom);
    text("NotificationTo", n.NotificationTo);
    text("NotificationSubject", n.NotificationSubject, brand.ProductNameText + kNotificationSubjectSuffix);
    text("NotificationBody", n.NotificationBody, kNotificationBodyDefault);
    text("ClientMailID", n.ClientMailID);
    text("SMTP_Server", n.SMTP_Server);
    text("SMTPPort", n.SMTPPort, kSmtpPortDefault);
    if (const QVariant value = get("smtpAuthenticate"); !isEmptyResult(value)) {
        assignBool(value, n.smtpAuthenticate);
    }
    text("smtpUID", n.smtpUID);
    text("smtpPWD", n.smtpPWD);
    // Unlike the switches, encoding and priority are assigned on each load: a missing, non-numeric
    // or out-of-range value resets them to 0 and 1.
    const QVariant encoding = get("smtpEncoding");
    n.smtpEncoding = isEmptyResult(encoding) ? 0 : toInt16(encoding, 0);
    const QVariant priority = get("smtpPriority");
    n.smtpPriority = isEmptyResult(priority) ? 1 : toInt16(priority, 1);
}

} // namespace modGeneral
