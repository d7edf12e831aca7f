#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/Autostart.h"
#include "platform/Native.h"

namespace platform
{
namespace
{

constexpr char kAutostartFolder[] = "autostart";
constexpr char kDefaultConfigDirs[] = "/etc/xdg";
constexpr char kDesktopSuffix[] = ".desktop";

constexpr qint64 kEntryReadCap = 1 << 20;

QString autostartBelow(const QString &base)
{
    return QDir::cleanPath(base) + QLatin1Char('/') + QLatin1String(kAutostartFolder);
}

QString userFolder()
{
    return autostartBelow(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

// Every folder the desktop reads entries for all users from, the most important first.
QStringList systemFolders()
{
    QStringList folders;
    const QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &dir : dirs) {
        // Relative entries are invalid by the base-directory rules and are ignored.
        if (QDir::isAbsolutePath(dir)) {
            const QString folder = autostartBelow(dir);
            if (!folders.contains(folder)) {
                folders << folder;
            }
        }
    }
    if (folders.isEmpty()) {
        folders << autostartBelow(QLatin1String(kDefaultConfigDirs));
    }
    return folders;
}

QStringList foldersOf(Autostart::Scope scope)
{
    return scope == Autostart::Scope::CurrentUser ? QStringList{userFolder()} : systemFolders();
}

QString entryPath(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name + QLatin1String(kDesktopSuffix);
}

// Only more rights can get past these; root is refused them for other causes (a read-only mount
// says EROFS, an immutable file EPERM, which no rights mend).
bool forbidden(int error)
{
    return (error == EACCES || error == EPERM) && ::geteuid() != 0;
}

Autostart::Refusal refusal(const QString &folder, int error, const QString &reason = QString())
{
    return {folder,
            !reason.isEmpty() ? reason
            : error != 0      ? QString::fromLocal8Bit(std::strerror(error))
                              : QStringLiteral("unknown failure"),
            forbidden(error)};
}

// An entry with "Hidden=true" in its main group starts nothing and hides the entries of its name
// in the folders after it. One that cannot be read may still start for the desktop's user, so it
// counts as not hidden.
bool hiddenEntry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    bool inMainGroup = false;
    for (const QByteArray &raw : file.read(kEntryReadCap).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (inMainGroup && equals > 0 && line.left(equals).trimmed() == "Hidden") {
            return line.mid(equals + 1).trimmed() == "true";
        }
    }
    return false;
}

// A name becomes part of a file name: anything that could climb out of the autostart folder or
// cut the name short is refused.
bool acceptableName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The escapes of a desktop entry's string values: a backslash and the control characters that
// would break the line.
QString escapeString(const QString &text)
{
    QString result;
    result.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            result += QLatin1String("\\\\");
            break;
        case '\n':
            result += QLatin1String("\\n");
            break;
        case '\t':
            result += QLatin1String("\\t");
            break;
        case '\r':
            result += QLatin1String("\\r");
            break;
        default:
            result += c;
        }
    }
    return result;
}

// The program as the one argument of an Exec line. The argument is always quoted; inside the
// quotes '"', '`', '$' and '\' take a backslash, '%' is doubled so it is no field code, and the
// string escapes are applied on top, so a literal backslash ends up as four.
QString execArgument(const QString &program)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    quoted += QLatin1Char('"');
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return escapeString(quoted);
}

class LinuxAutostart final : public Autostart
{
public:
    Outcome add(Scope scope, const QString &name, const QString &program, const QString &label) override
    {
        if (!acceptableName(name)) {
            return Outcome({Refusal{name, QStringLiteral("no entry can have this name"), false}});
        }
        const QStringList folders = foldersOf(scope);
        const QString &folder = folders.first();
        errno = 0;
        if (!QDir().mkpath(folder)) {
            return Outcome({refusal(folder, errno)});
        }
        const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + escapeString(label)
                             + QStringLiteral("\nExec=") + execArgument(program) + QLatin1Char('\n');
        QSaveFile file(entryPath(folder, name));
        errno = 0;
        if (!file.open(QIODevice::WriteOnly)) {
            return Outcome({refusal(folder, errno, file.errorString())});
        }
        file.write(text.toUtf8());
        errno = 0;
        if (!file.commit()) {
            return Outcome({refusal(folder, errno, file.errorString())});
        }
        // The new entry hides those of the folders after it; they go where they can, so the name
        // stands in one place. One that stays is hidden and harms nothing.
        for (qsizetype i = 1; i < folders.size(); ++i) {
            removeFrom(folders.at(i), name);
        }
        return {};
    }

    Outcome remove(Scope scope, const QString &name) override
    {
        if (!acceptableName(name)) {
            return Outcome({Refusal{name, QStringLiteral("no entry can have this name"), false}});
        }
        QList<Refusal> refused;
        for (const QString &folder : foldersOf(scope)) {
            if (const int error = removeFrom(folder, name); error != 0) {
                refused << refusal(folder, error);
            }
        }
        return Outcome(refused);
    }

    bool starts(Scope scope, const QString &name) const override
    {
        if (!acceptableName(name)) {
            return false;
        }
        QStringList folders = systemFolders();
        if (scope == Scope::CurrentUser) {
            folders.prepend(userFolder());
        }
        // The first entry of the name decides; a folder of that name is no entry.
        for (const QString &folder : folders) {
            const QFileInfo entry(entryPath(folder, name));
            if (entry.exists() && !entry.isDir()) {
                return !hiddenEntry(entry.filePath());
            }
        }
        return false;
    }

    QString unstartable(const QString &program) const override
    {
        // "%%" is the Exec line's only way to write "%", and the starters read it differently:
        // GLib looks for the program under the unexpanded text and finds nothing, dex never
        // expands it. No form of the line starts such a program under both.
        if (program.contains(QLatin1Char('%'))) {
            return QStringLiteral("Its path contains \"%\", which desktops that start programs through GLib "
                                  "(GNOME, for example) and dex cannot read back: they would not start it. Move or rename it so "
                                  "that its path holds no \"%\".");
        }
        return QString();
    }

private:
    // 0 when no entry of the name is left in the folder, else the system's error.
    static int removeFrom(const QString &folder, const QString &name)
    {
        if (::unlink(QFile::encodeName(entryPath(folder, name)).constData()) == 0) {
            return 0;
        }
        const int error = errno;
        // No entry is there, and none could be: a missing or unusable folder, a name too long.
        if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == EISDIR) {
            return 0;
        }
        return error;
    }
};

} // namespace

Autostart &native::autostart()
{
    static LinuxAutostart instance;
    return instance;
}

} // namespace platform
