#pragma once

#include <QHash>
#include <QString>

namespace restore
{

/// Where one entry of the choice file goes, or why it goes nowhere.
struct EntryPaths
{
    QString relative; ///< the entry without its root or drive, "/"-separated; "" when refused
    QString target;   ///< where the file is restored; "" when refused
    QString refusal;  ///< why the entry is refused; "" when it is not
};

/// The entry without its drive ("C:\", "C:/", "C:") or leading separators, with "/" separators.
/// "" when any part of it is "." or "..", or nothing is left: such an entry could name a place
/// outside every restore folder.
QString relativePart(const QString &entry);

/// The relative and target paths of an entry. To the previous location (newRoot "") the target
/// is the full path the file was saved from, which must be absolute; under a new root it is the
/// root followed by the relative path, and it must still lie inside the root once links of
/// folders that already exist are followed. Targets inside the program's "tmp" folder are
/// refused: that is where restores stage and runs pack.
EntryPaths entryPaths(const QString &entry, const QString &newRoot);

/// Whether the path lies inside the folder (or is the folder), links of existing parts followed.
bool liesWithin(const QString &path, const QString &folder);

/// entryPaths for many entries under one root: the root and the working folder are resolved once,
/// and each folder of the targets once, so a list of many thousand entries stays quick.
class TargetRules final
{
public:
    explicit TargetRules(const QString &newRoot);
    EntryPaths paths(const QString &entry);

private:
    QString resolved(const QString &path);

    QString m_newRoot;
    QString m_root;    ///< the new root resolved, with a trailing "/"; "" for the previous location
    QString m_workDir; ///< "tmp" resolved, with a trailing "/"
    QHash<QString, QString> m_folders;
};

} // namespace restore
