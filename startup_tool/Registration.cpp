/*
 * Turns a folder into a list of startable programs with one of them proposed, and turns a name and
 * a path into changes of the two autostart lists plus a message for the user. The fields are
 * checked before platform::autostart() is touched, so a refused name or an empty path changes
 * nothing. Both add commands share one routine, which writes the new entry before it removes the
 * one in the other list. Nothing is kept here between calls: the lists are the lasting state, and
 * after a partial failure they are asked again to tell what still starts.
 */
#include "startup_tool/Registration.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "platform/Autostart.h"
#include "platform/FolderReader.h"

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
// No full stop at the end: add() goes on with ". " and a reason, or with ": its entry could not be
// written in" and the places.
const QString kNotAddedForCurrentUser =
    QStringLiteral("The program could not be added to the startup list for the current account");
const QString kNotAddedForAllUsers =
    QStringLiteral("The program could not be added to the startup list for all accounts");
const QString kNothingChanged = QStringLiteral(" Nothing has been changed.");
// Left open at the end, because add() closes the sentence either with ", so it still starts for
// every account." or with a plain full stop.
const QString kAllUsersEntryStays = QStringLiteral(" Its entry for all accounts could not be removed from %1");
const QString kUserEntryStays =
    QStringLiteral(" Its entry for the current account could not be removed from %1, so this "
                   "account also keeps that entry.");
const QString kRemovedForCurrentUserOnly =
    QStringLiteral("This program's entry for the current account has been removed, but its entry for all accounts "
                   "could not be removed from %1.");
const QString kRemovedForAllUsersOnly =
    QStringLiteral("This program's entry for all accounts has been removed, but its entry for the current account "
                   "could not be removed from %1.");
const QString kNotRemoved = QStringLiteral(
    "This program could not be removed from the startup list: its entries could not be removed from %1.");
// One of these four ends the message of a removal that was refused in at least one list.
const QString kStartsForEveryAccount = QStringLiteral(" It still starts for every account.");
const QString kStartsForThisAccount = QStringLiteral(" It still starts for this account.");
const QString kStartsForOtherAccounts = QStringLiteral(" It still starts for every other account.");
const QString kStartsNoMore = QStringLiteral(" It no longer starts at log-on.");
const QString kLeftOutOne = QStringLiteral("Not listed: %1. Its name is not valid UTF-8, and a startup entry holds its "
                                           "program's path as UTF-8 text; rename the file to add it.");
const QString kLeftOutSeveral = QStringLiteral("Not listed: %1. Their names are not valid UTF-8, and a startup entry "
                                               "holds its program's path as UTF-8 text; rename a file to add it.");

// Each place that refused, with the system's reason: "/etc/xdg/autostart (Permission denied)".
QString places(const QList<platform::Autostart::Refusal> &refusals)
{
    // Two refusals read "a (reason); b (reason)"; an empty list gives an empty text.
    QStringList named;
    for (const platform::Autostart::Refusal &refused : refusals) {
        named << refused.place + QStringLiteral(" (") + refused.reason + QLatin1Char(')');
    }
    return named.join(QStringLiteral("; "));
}

// More rights help only where the system refused for want of them: a name too long or a full
// disk stays refused for an administrator too.
QString rightsHint(const QList<platform::Autostart::Refusal> &refusals)
{
    // One forbidden place is enough for the hint, even when another was refused for a different
    // reason.
    for (const platform::Autostart::Refusal &refused : refusals) {
        if (refused.forbidden) {
            return kAsAdministrator;
        }
    }
    return QString();
}

// The name becomes a file name in the autostart folder: nothing may lead out of it.
bool acceptableName(const QString &name)
{
    // Only the exact names "." and ".." are refused, so "..tool" passes while "a/b" does not. A
    // null character would end the path early wherever the system reads it as a C string.
    return name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
           && !name.contains(QChar(0));
}

// Why the fields cannot be used, or "" when they can.
QString refusal(const QString &name, const QString *path)
{
    // Asked first because acceptableName() lets an empty name through.
    if (name.isEmpty()) {
        return kNoName;
    }
    if (!acceptableName(name)) {
        return kBadName;
    }
    // A null path means that the command needs none, as for a removal; an empty one means that the
    // user left the field blank.
    if (path != nullptr && path->isEmpty()) {
        return kNoPath;
    }
    return QString();
}

// Each return before lists.remove() leaves the other list as it was. Once the write has succeeded
// it is not undone: a refused removal only turns the message into a warning that still begins with
// the success text.
Message add(Scope scope, const QString &name, const QString &path)
{
    if (const QString refused = refusal(name, &path); !refused.isEmpty()) {
        return {Icon::Warning, refused};
    }
    const bool forCurrentUser = scope == Scope::CurrentUser;
    const QString notAdded = forCurrentUser ? kNotAddedForCurrentUser : kNotAddedForAllUsers;
    platform::Autostart &lists = platform::autostart();
    // An entry the desktop would never start is no success: the one that starts it now stays.
    if (const QString why = lists.unstartable(path); !why.isEmpty()) {
        return {Icon::Warning, notAdded + QStringLiteral(". ") + why + kNothingChanged};
    }
    // The new entry first: a refused write (no rights for the all-users list) must not cost the
    // user the entry that already starts the program.
    if (const platform::Autostart::Outcome written = lists.add(scope, name, path, name); !written) {
        return {Icon::Warning,
                notAdded + QStringLiteral(": its entry could not be written in ") + places(written.refusals())
                    + QLatin1Char('.') + kNothingChanged + rightsHint(written.refusals())};
    }
    const Scope other = forCurrentUser ? Scope::AllUsers : Scope::CurrentUser;
    const QString added = forCurrentUser ? kAddedForCurrentUser : kAddedForAllUsers;
    // A name that the other list does not hold counts as removed, so a first registration ends in
    // the plain success message.
    const platform::Autostart::Outcome removed = lists.remove(other, name);
    if (removed) {
        return {Icon::NoIcon, added};
    }
    const QString where = places(removed.refusals());
    if (!forCurrentUser) {
        return {Icon::Warning, added + kUserEntryStays.arg(where) + rightsHint(removed.refusals())};
    }
    // A refused removal does not prove that the entry still starts, so the list is asked before
    // the text claims it.
    const QString consequence = lists.starts(Scope::AllUsers, name) ? QStringLiteral(", so it still starts for "
                                                                                     "every account.")
                                                                    : QStringLiteral(".");
    // With one refusal the end reads, for example, "could not be removed from /etc/xdg/autostart
    // (Permission denied), so it still starts for every account."
    return {Icon::Warning, added + kAllUsersEntryStays.arg(where) + consequence + rightsHint(removed.refusals())};
}

} // namespace

// leftOut is appended to and then sorted as a whole; names the caller already had in it stay and
// are sorted in with the new ones.
QStringList programFiles(const QString &folder, QStringList *leftOut)
{
    QStringList names;
    platform::FolderReader reader(folder);
    platform::FolderReader::Entry entry;
    while (reader.next(entry)) {
        // Tested before the name, so a subfolder with an undecodable name never reaches leftOut.
        if (entry.type != platform::FolderReader::Type::File) {
            continue;
        }
        if (!entry.nameExact) {
            // Its text names no file, so nothing could size, start or register it.
            if (leftOut != nullptr) {
                // Reported without the executable test, which would need a path that names the
                // file.
                leftOut->append(entry.name);
            }
            continue;
        }
        if (QFileInfo(pathFor(folder, entry.name)).isExecutable()) {
            names << entry.name;
        }
    }
    // Letter case decides only between names that are otherwise equal: "Tool" comes before "tool".
    // std::sort is not stable, so without the second comparison the order of such a pair would not
    // be fixed.
    const auto byLetters = [](const QString &a, const QString &b) {
        const int order = a.compare(b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    };
    std::sort(names.begin(), names.end(), byLetters);
    if (leftOut != nullptr) {
        std::sort(leftOut->begin(), leftOut->end(), byLetters);
    }
    return names;
}

QString leftOutNote(const QStringList &leftOut)
{
    if (leftOut.isEmpty()) {
        return QString();
    }
    QStringList quoted;
    for (const QString &name : leftOut) {
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    }
    // There is a single arg() call, so a "%1" inside a file name stays as it is.
    return (leftOut.size() == 1 ? kLeftOutOne : kLeftOutSeveral).arg(quoted.join(QStringLiteral(", ")));
}

// One pass keeps the best index so far. Sizes 100, 900, 900 move kept to 0 and then to 1, where it
// stays, because only a strictly larger file replaces it.
int proposedIndex(const QString &folder, const QStringList &entries)
{
    // The tool itself, under whatever name or link it is listed, is never the program to start.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    int kept = -1;
    qint64 largest = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const QFileInfo file(pathFor(folder, entries.at(i)));
        // canonicalFilePath() is empty for a file that cannot be found. Without the first test an
        // empty self would match every such entry and skip it.
        if (!self.isEmpty() && file.canonicalFilePath() == self) {
            continue;
        }
        // Gives a proposal even when no file is larger than 0 bytes, since the size test below
        // would then never hold.
        if (kept < 0) {
            kept = i;
        }
        if (file.size() > largest) {
            largest = file.size();
            kept = i;
        }
    }
    return kept;
}

QString nameFor(const QString &entry)
{
    // "Extract.EXE" becomes "Extract", and "a.exe.exe" loses only its last suffix. An entry called
    // just ".exe" gives an empty name, which refusal() turns away.
    return entry.endsWith(kProgramSuffix, Qt::CaseInsensitive) ? entry.chopped(kProgramSuffix.size()) : entry;
}

QString pathFor(const QString &folder, const QString &entry)
{
    // filePath() only joins the text: it does not check that the file exists, and it returns an
    // absolute entry unchanged.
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
    // Both removals run before either result is looked at, so a refusal in the first list does not
    // keep the entry in the second.
    const platform::Autostart::Outcome fromCurrentUser = lists.remove(Scope::CurrentUser, name);
    const platform::Autostart::Outcome fromAllUsers = lists.remove(Scope::AllUsers, name);
    if (fromCurrentUser && fromAllUsers) {
        return {Icon::NoIcon, kRemoved};
    }
    const QList<platform::Autostart::Refusal> refusals = fromCurrentUser.refusals() + fromAllUsers.refusals();
    const QString where = places(refusals);
    // At least one removal was refused here, so the last choice means that both were.
    QString text = fromCurrentUser ? kRemovedForCurrentUserOnly.arg(where)
                   : fromAllUsers  ? kRemovedForAllUsersOnly.arg(where)
                                   : kNotRemoved.arg(where);
    // What is left may be hidden by another entry or hide one itself: the lists say what starts.
    const bool forThisAccount = lists.starts(Scope::CurrentUser, name);
    const bool forOthers = lists.starts(Scope::AllUsers, name);
    // Each pair of answers has its own text. The removal may be refused and the message still say
    // that the program no longer starts.
    text += forThisAccount && forOthers ? kStartsForEveryAccount
            : forThisAccount            ? kStartsForThisAccount
            : forOthers                 ? kStartsForOtherAccounts
                                        : kStartsNoMore;
    return {Icon::Warning, text + rightsHint(refusals)};
}

} // namespace bootlatch
