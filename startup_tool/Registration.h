#pragma once

#include <QString>
#include <QStringList>

#include "core/Prompts.h"

/// Bootlatch's rules, without its window: which programs of its folder it offers, which one it
/// proposes, and the three commands on the log-on lists (platform::Autostart) with the message each
/// one ends with.
namespace bootlatch
{

/// The title of every message box of the tool.
inline constexpr char kTitle[] = "Bootlatch";

/// The executable regular files of a folder (links to files count), sorted without regard to
/// letter case; names that differ only in case keep a fixed order. Files whose names are not
/// valid UTF-8 cannot be listed (their text names no file) and go to leftOut, sorted the same way.
QStringList programFiles(const QString &folder, QStringList *leftOut = nullptr);
/// The note that names the files programFiles left out, and why; "" when there are none.
QString leftOutNote(const QStringList &leftOut);

/// The index of the entry to propose: the largest file, the first listed of equal sizes, the
/// first entry when none is larger than 0 bytes; -1 for an empty list. The tool's own file is
/// never proposed (-1 when it is alone), so beside Korvane it proposes Korvane.
int proposedIndex(const QString &folder, const QStringList &entries);

/// The name an entry is listed under: the file name without a trailing ".exe" (any letter case).
QString nameFor(const QString &entry);
/// The program an entry starts: the file in the folder.
QString pathFor(const QString &folder, const QString &entry);

/// What a command ended with, for the window to show.
struct Message
{
    core::MessageBox::Icon icon = core::MessageBox::Icon::NoIcon;
    QString text;
};

/// Adds the program for the current user. The user's entry is written first; only once it stands
/// is an entry of the same name for all users removed, so the name stays in one list only. A
/// program whose entry the desktop would never start is refused with the reason. Every message
/// that reports a place left as it was names it with the system's reason.
Message addForCurrentUser(const QString &name, const QString &path);
/// Adds the program for all users, then removes the current user's entry of the same name. A
/// refused write leaves the user's entry in place.
Message addForAllUsers(const QString &name, const QString &path);
/// Removes the entry of that name from the current user's list and from the all-users list. An
/// entry that is in neither list counts as removed.
Message removeFromBoth(const QString &name);

} // namespace bootlatch
