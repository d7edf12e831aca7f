/*
 * Converts destinations between the stored DestinationRecord and the list row form,
 * DestinationItem. The item builders lay out the fields in a fixed order and recordFromItem reads
 * them back by position, so both sides must change together. The FTP password is plain in the
 * record and scrambled in the row; ftpItem and recordFromItem do the two conversions.
 */
#include "editor/DestinationItem.h"

#include "core/modGeneral.h"

namespace editor
{
int destinationType(const QString &kind)
{
    // The match is exact, including case: "ftp" gives 0, not 2.
    if (kind == kLanKind) {
        return 1;
    }
    if (kind == kFtpKind) {
        return 2;
    }
    if (kind == kEmailKind) {
        return 3;
    }
    return 0;
}

QString joinTag(const QStringList &fields)
{
    return fields.join(kTagSeparator);
}

QStringList splitTag(const QString &tag)
{
    // Empty fields are kept, so positions hold: "a~!~~!~c" gives "a", "" and "c".
    return tag.split(kTagSeparator);
}

QString DestinationItem::tag() const
{
    return joinTag(fields);
}

QString DestinationItem::field(int index) const
{
    return index >= 0 && index < fields.size() ? fields.at(index) : QString();
}

DestinationItem lanItem(const QString &folder)
{
    return {kLanKind, folder, {folder}};
}

QString scrambledPassword(const QString &password)
{
    // ToggleCharHighBit changes its argument in place, so it works on a copy and the caller's
    // password stays as typed.
    QString scrambled = password;
    modGeneral::ToggleCharHighBit(scrambled);
    return scrambled;
}

bool isSafeFtpPassword(const QString &password)
{
    // Scrambling changes the characters, so the typed text says nothing about whether the stored
    // form holds a forbidden one.
    const QString scrambled = scrambledPassword(password);
    return !scrambled.contains(kTagSeparator) && !scrambled.contains(QLatin1Char('\r'))
           && !scrambled.contains(QLatin1Char('\n'));
}

DestinationItem ftpItem(const QString &host,
                        const QString &port,
                        const QString &user,
                        const QString &password,
                        const QString &folder,
                        const QString &passive)
{
    // recordFromItem relies on these positions: host is 0, port 1, user 2, password 3, folder 4
    // and passive 5.
    return {kFtpKind, host, {host, port, user, scrambledPassword(password), folder, passive}};
}

DestinationItem emailItem(const QString &address, const QString &subject, const QString &body)
{
    return {kEmailKind, address, {address, subject, body}};
}

std::optional<DestinationItem> itemFromRecord(const core::DestinationRecord &dest)
{
    switch (dest.Type) {
    case 1:
        return lanItem(dest.LocalFolder);
    case 2:
        return ftpItem(dest.FTPHost,
                       dest.FTPPort,
                       dest.FTPUser,
                       dest.FTPPass,
                       dest.FTPFolder,
                       dest.FTPPassive != 0 ? QStringLiteral("True") : QStringLiteral("False"));
    case 3:
        return emailItem(dest.EmailID, dest.Subject, dest.Body);
    default:
        return std::nullopt;
    }
}

std::optional<core::DestinationRecord> recordFromItem(const DestinationItem &item)
{
    core::DestinationRecord dest;
    switch (destinationType(item.kind)) {
    case 1:
        dest.Type = 1;
        dest.LocalFolder = item.field(0);
        return dest;
    case 2: {
        dest.Type = 2;
        dest.FTPHost = item.field(0);
        dest.FTPPort = item.field(1);
        dest.FTPUser = item.field(2);
        // field returns a copy, so the row keeps its scrambled password when this one is
        // converted.
        QString password = item.field(3);
        dest.FTPPass = modGeneral::UntoggleCharHighBit(password);
        dest.FTPFolder = item.field(4);
        dest.FTPPassive = passiveFromTag(item.field(5)) ? core::kYes : core::kNo;
        return dest;
    }
    case 3:
        dest.Type = 3;
        dest.EmailID = item.field(0);
        dest.Subject = item.field(1);
        dest.Body = item.field(2);
        return dest;
    default:
        return std::nullopt;
    }
}

bool passiveFromTag(const QString &field)
{
    if (field == QLatin1String("True")) {
        return true;
    }
    if (field == QLatin1String("False")) {
        return false;
    }
    // Text that is no number converts to 0 and reads as off: " -1 " is on, while "true" in lower
    // case is off.
    return field.trimmed().toInt() != 0;
}

} // namespace editor
