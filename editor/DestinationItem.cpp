#include "editor/DestinationItem.h"

#include "core/modGeneral.h"

namespace editor
{
int destinationType(const QString &kind)
{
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
    return tag.split(kTagSeparator);
}

QString tagField(const QStringList &fields, int index)
{
    return index >= 0 && index < fields.size() ? fields.at(index) : QString();
}

DestinationItem lanItem(const QString &folder)
{
    return {kLanKind, folder, folder};
}

DestinationItem ftpItem(const QString &host,
                        const QString &port,
                        const QString &user,
                        const QString &password,
                        const QString &folder,
                        const QString &passive)
{
    QString scrambled = password;
    modGeneral::ToggleCharHighBit(scrambled);
    return {kFtpKind, host, joinTag({host, port, user, scrambled, folder, passive})};
}

DestinationItem emailItem(const QString &address, const QString &subject, const QString &body)
{
    return {kEmailKind, address, joinTag({address, subject, body})};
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
    const QStringList fields = splitTag(item.tag);
    switch (destinationType(item.kind)) {
    case 1:
        dest.Type = 1;
        dest.LocalFolder = item.tag;
        return dest;
    case 2: {
        dest.Type = 2;
        dest.FTPHost = tagField(fields, 0);
        dest.FTPPort = tagField(fields, 1);
        dest.FTPUser = tagField(fields, 2);
        QString password = tagField(fields, 3);
        dest.FTPPass = modGeneral::UntoggleCharHighBit(password);
        dest.FTPFolder = tagField(fields, 4);
        dest.FTPPassive = passiveFromTag(tagField(fields, 5)) ? core::kYes : core::kNo;
        return dest;
    }
    case 3:
        dest.Type = 3;
        dest.EmailID = tagField(fields, 0);
        dest.Subject = tagField(fields, 1);
        dest.Body = tagField(fields, 2);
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
    return field.trimmed().toInt() != 0;
}

} // namespace editor
