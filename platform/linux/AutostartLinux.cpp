#include <QDir>
#include <QFile>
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

// The folder of the scope's entries: the user's configuration folder for the current user, the
// first system configuration folder for everybody.
QString autostartFolder(Autostart::Scope scope)
{
    QString base;
    if (scope == Autostart::Scope::CurrentUser) {
        base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    } else {
        const QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (const QString &dir : dirs) {
            // Relative entries are invalid by the base-directory rules and are ignored.
            if (QDir::isAbsolutePath(dir)) {
                base = dir;
                break;
            }
        }
        if (base.isEmpty()) {
            base = QLatin1String(kDefaultConfigDirs);
        }
    }
    return QDir::cleanPath(base) + QLatin1Char('/') + QLatin1String(kAutostartFolder);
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
    bool add(Scope scope, const QString &name, const QString &program, const QString &label) override
    {
        if (!acceptableName(name)) {
            return false;
        }
        const QString folder = autostartFolder(scope);
        if (!QDir().mkpath(folder)) {
            return false;
        }
        const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + escapeString(label)
                             + QStringLiteral("\nExec=") + execArgument(program) + QLatin1Char('\n');
        QSaveFile file(folder + QLatin1Char('/') + name + QLatin1String(kDesktopSuffix));
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        file.write(text.toUtf8());
        return file.commit();
    }

    bool remove(Scope scope, const QString &name) override
    {
        if (!acceptableName(name)) {
            return false;
        }
        QFile file(autostartFolder(scope) + QLatin1Char('/') + name + QLatin1String(kDesktopSuffix));
        return !file.exists() || file.remove();
    }
};

} // namespace

Autostart &native::autostart()
{
    static LinuxAutostart instance;
    return instance;
}

} // namespace platform
