#include "startup_tool/Registration.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>

#include "platform/Autostart.h"

namespace bootlatch
{
namespace
{

using Icon = core::MessageBox::Icon;
using Scope = platform::Autostart::Scope;

const QString kProgramSuffix = QStringLiteral(".exe");

const QString kAddedForCurrentUser =
    QStringLiteral("This program has been added to the startup list for the current account.");
const QString kAddedForAllUsers =
    QStringLiteral("This program has been added to the startup list for the all accounts.");
const QString kRemoved = QStringLiteral("This program has been removed from the startup list for all accounts.");

const QString kNoName = QStringLiteral("Please enter the name under which the program is to be listed.");
const QString kNoPath = QStringLiteral("Please enter the file of the program to run.");
const QString kBadName = QStringLiteral("The name cannot be \".\" or \"..\" and cannot contain \"/\".");
const QString kAsAdministrator =
    QStringLiteral(" Run this tool with administrator rights (for example through pkexec) and try again.");
const QString kNotAddedForCurrentUser =
    QStringLiteral("The program could not be added to the startup list for the current account: its entry could not "
                   "be written. Nothing has been changed.");
const QString kNotAddedForAllUsers =
    QStringLiteral("The program could not be added to the startup list for all accounts: its entry could not be "
                   "written. Nothing has been changed.");
const QString kAllUsersEntryStays =
    QStringLiteral(" Its entry for all accounts could not be removed, so it still starts for every account.");
const QString kUserEntryStays =
    QStringLiteral(" Its entry for the current account could not be removed, so it may start twice for this account.");
const QString kRemovedForCurrentUserOnly =
    QStringLiteral("This program's entry for the current account has been removed, but its entry for all accounts "
                   "could not be removed, so it still starts for every account.");
const QString kRemovedForAllUsersOnly =
    QStringLiteral("This program's entry for all accounts has been removed, but its entry for the current account "
                   "could not be removed, so it still starts for this account.");
const QString kNotRemoved =
    QStringLiteral("This program could not be removed from the startup list: neither its entry for the current "
                   "account nor its entry for all accounts could be removed.");

// The name becomes a file name in the autostart folder: nothing may lead out of it.
bool acceptableName(const QString &name)
{
    return name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
           && !name.contains(QChar(0));
}

// Why the fields cannot be used, or "" when they can.
QString refusal(const QString &name, const QString *path)
{
    if (name.isEmpty()) {
        return kNoName;
    }
    if (!acceptableName(name)) {
        return kBadName;
    }
    if (path != nullptr && path->isEmpty()) {
        return kNoPath;
    }
    return QString();
}

Message add(Scope scope, const QString &name, const QString &path)
{
    if (const QString refused = refusal(name, &path); !refused.isEmpty()) {
        return {Icon::Warning, refused};
    }
    const bool forCurrentUser = scope == Scope::CurrentUser;
    platform::Autostart &lists = platform::autostart();
    // The new entry first: a refused write (no rights for the all-users list) must not cost the
    // user the entry that already starts the program.
    if (!lists.add(scope, name, path, name)) {
        return {Icon::Warning, forCurrentUser ? kNotAddedForCurrentUser : kNotAddedForAllUsers + kAsAdministrator};
    }
    const Scope other = forCurrentUser ? Scope::AllUsers : Scope::CurrentUser;
    const QString added = forCurrentUser ? kAddedForCurrentUser : kAddedForAllUsers;
    if (!lists.remove(other, name)) {
        return {Icon::Warning, added + (forCurrentUser ? kAllUsersEntryStays + kAsAdministrator : kUserEntryStays)};
    }
    return {Icon::NoIcon, added};
}

} // namespace

QStringList programFiles(const QString &folder)
{
    const QFileInfoList found = QDir(folder).entryInfoList(QDir::Files | QDir::Executable, QDir::NoSort);
    QStringList names;
    for (const QFileInfo &info : found) {
        names << info.fileName();
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int byLetters = a.compare(b, Qt::CaseInsensitive);
        return byLetters != 0 ? byLetters < 0 : a < b;
    });
    return names;
}

int proposedIndex(const QString &folder, const QStringList &entries)
{
    if (entries.isEmpty()) {
        return -1;
    }
    int kept = 0;
    qint64 largest = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const qint64 size = QFileInfo(pathFor(folder, entries.at(i))).size();
        if (size > largest) {
            largest = size;
            kept = i;
        }
    }
    return kept;
}

QString nameFor(const QString &entry)
{
    return entry.endsWith(kProgramSuffix, Qt::CaseInsensitive) ? entry.chopped(kProgramSuffix.size()) : entry;
}

QString pathFor(const QString &folder, const QString &entry)
{
    return QDir(folder).filePath(entry);
}

Message addForCurrentUser(const QString &name, const QString &path)
{
    return add(Scope::CurrentUser, name, path);
}

Message addForAllUsers(const QString &name, const QString &path)
{
    return add(Scope::AllUsers, name, path);
}

Message removeFromBoth(const QString &name)
{
    if (const QString refused = refusal(name, nullptr); !refused.isEmpty()) {
        return {Icon::Warning, refused};
    }
    platform::Autostart &lists = platform::autostart();
    const bool fromCurrentUser = lists.remove(Scope::CurrentUser, name);
    const bool fromAllUsers = lists.remove(Scope::AllUsers, name);
    if (fromCurrentUser && fromAllUsers) {
        return {Icon::NoIcon, kRemoved};
    }
    if (fromCurrentUser) {
        return {Icon::Warning, kRemovedForCurrentUserOnly + kAsAdministrator};
    }
    return {Icon::Warning, fromAllUsers ? kRemovedForAllUsersOnly : kNotRemoved};
}

} // namespace bootlatch
