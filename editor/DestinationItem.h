#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "core/BackupSetRecord.h"

namespace editor
{

/// One row of a destinations list: the kind word, the detail shown beside it and the
/// destination's fields in Tag order (folder; host, port, user, scrambled password, folder,
/// passive flag; address, subject, body). The kind words and the field order are shared by the
/// wizard, the set editor and the destination dialogs.
///
/// The fields travel as a list, never joined: a stored value that holds "~!~" (a user name, or a
/// password whose scrambled form holds it) would otherwise shift every later field.
struct DestinationItem
{
    QString kind;       ///< kLanKind, kFtpKind or kEmailKind
    QString details;    ///< the folder, host or address
    QStringList fields; ///< see above; a field a short row lacks reads as ""

    /// The fields joined by "~!~", the row's Tag form.
    QString tag() const;
    /// Field `index`, or "" where the row has none.
    QString field(int index) const;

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

/// A folder row; an FTP row from the typed fields (the password is scrambled into its field,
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

/// The scrambled form of a typed FTP password, as an FTP row carries it.
QString scrambledPassword(const QString &password);
/// Whether a typed FTP password can be kept: its scrambled form (what the row and the set file
/// hold) may not contain the Tag separator or a line break.
bool isSafeFtpPassword(const QString &password);

} // namespace editor
