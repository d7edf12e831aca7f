#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "core/BackupSetRecord.h"

namespace editor
{

/// One row of a destinations list: the kind word, the detail shown beside it and the Tag that
/// carries the fields joined by "~!~". The kind words and the Tag form are shared by the wizard,
/// the set editor and the destination dialogs.
struct DestinationItem
{
    QString kind;    ///< kLanKind, kFtpKind or kEmailKind
    QString details; ///< the folder, host or address
    QString tag;

    bool operator==(const DestinationItem &) const = default;
};

inline const QString kLanKind = QStringLiteral("LAN/Local Folder");
inline const QString kFtpKind = QStringLiteral("FTP");
inline const QString kEmailKind = QStringLiteral("EMAIL");
inline const QString kTagSeparator = QStringLiteral("~!~");

/// The destination type of a kind word: 1 folder, 2 FTP, 3 e-mail, 0 for any other text.
int destinationType(const QString &kind);

QString joinTag(const QStringList &fields);
QStringList splitTag(const QString &tag);
/// Field `index` of a split Tag; "" where a short Tag has none.
QString tagField(const QStringList &fields, int index);

/// A folder row; an FTP row from the typed fields (the password is scrambled into the Tag,
/// `passive` is kept as its text: "1"/"0" from the dialog, "True"/"False" from a loaded set);
/// an e-mail row.
DestinationItem lanItem(const QString &folder);
DestinationItem ftpItem(const QString &host,
                        const QString &port,
                        const QString &user,
                        const QString &password,
                        const QString &folder,
                        const QString &passive);
DestinationItem emailItem(const QString &address, const QString &subject, const QString &body);

/// The row a stored destination shows; nothing for an unknown type.
std::optional<DestinationItem> itemFromRecord(const core::DestinationRecord &dest);
/// The destination a row stands for: the FTP password unscrambled, the passive flag as -1 or 0.
/// Nothing for a row of an unknown kind. Fields a short Tag lacks stay empty.
std::optional<core::DestinationRecord> recordFromItem(const DestinationItem &item);

/// The passive field of an FTP Tag as a check: "True" and "1" are on, "False" and "0" off; any
/// other number is on when it is not 0.
bool passiveFromTag(const QString &field);

} // namespace editor
