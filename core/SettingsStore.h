#pragma once

#include <QString>
#include <QVariant>

/// The two settings stores.
///
/// The machine-wide store holds the preferences' switches and the default mail and FTP details,
/// under "SOFTWARE\<company>\<application>\<section>" of the machine's hive. The per-user store
/// holds the language, the help flag, the set list's column widths, the mail encoding, the flag
/// that silences the permission message and the default FTP password (a secret only its user
/// may read). Values are texts; names of keys and values ignore
/// letter case. Every call opens the store and closes it again: nothing is cached.
namespace modGeneral
{

/// The section of every call.
inline constexpr char kSettingsSection[] = "Settings";

/// Errors that GetRegSetting raises into modErrHandler::Err().
constexpr qint32 kErrAppNameEmpty = -2147220504; // 0x800403E8
constexpr qint32 kErrSectionEmpty = -2147220503; // 0x800403E9
constexpr qint32 kErrKeyEmpty = -2147220502;     // 0x800403EA
/// Base of the store errors: plus the system code for "Could not open registry section", plus the
/// value's type number for "Registry data not a string".
constexpr qint32 kErrRegistryBase = -2147219504; // 0x800407D0

/// Writes one value into the machine-wide store. A refused write shows the "Permission Denied"
/// message (Abort, Retry, Ignore) unless the user chose Ignore before or the program started
/// hidden in the tray; otherwise the value is lost silently.
void SaveRegSetting(const QString &AppName, const QString &Section, const QString &Key, const QString &Value);

/// Reads one value of the machine-wide store, or Default when the key or the value is missing.
/// Blank names, an unreadable store and a value that is not a text raise an error into
/// modErrHandler::Err() for the caller's handler, set *ok to false and give Default.
QString GetRegSetting(const QString &AppName,
                      const QString &Section,
                      const QString &Key,
                      const QString &Default,
                      bool *ok = nullptr);

/// One value of any key: the text of a text value (up to its first NUL), the number of a 32-bit
/// number value, otherwise "". Roots: core::registry::kHkeyCurrentUser / kHkeyLocalMachine.
QVariant RegGetKey(quint32 lngRootKey, const QString &strRegKeyPath, const QString &strRegSubKey);

/// The per-user store: one text by application name, section and key, or the default.
QString GetSetting(const QString &AppName, const QString &Section, const QString &Key, const QString &Default);
/// Writes one text into the per-user store. False when it could not be written.
bool SaveSetting(const QString &AppName, const QString &Section, const QString &Key, const QString &Setting);

/// The notification values. Nothing in the program reads them; they are filled at start-up.
struct NotificationSettings
{
    bool UseNotification = false;
    QString NotificationFrom;
    QString NotificationTo;
    QString NotificationSubject;
    QString NotificationBody;
    QString ClientMailID;
    QString SMTP_Server; ///< the preferences' server box also sets it
    QString SMTPPort;
    bool smtpAuthenticate = false;
    QString smtpUID;
    QString smtpPWD;
    qint16 smtpEncoding = 0;
    qint16 smtpPriority = 1;
};

/// The process's notification values.
NotificationSettings &notificationSettings();

/// Fills the notification values from "Software\<company>\<product>\Settings" of the current
/// user's hive; a value that is missing (or empty, or not readable as its type) takes its default
/// where it has one and is left alone otherwise.
void LoadNotificationSettings();

} // namespace modGeneral
