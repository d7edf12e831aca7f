#pragma once

#include <optional>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include "core/testsupport/TestHome.h"

namespace bootlatchtest
{

/// Writes a file of the given size below folder; executable unless said otherwise.
inline QString writeProgram(const QString &folder, const QString &name, qint64 size, bool executable = true)
{
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QByteArray(size, 'x'));
        file.close();
    }
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (executable) {
        permissions |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    }
    QFile::setPermissions(path, permissions);
    return path;
}

inline QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

/// The entry files of the two log-on lists of a test home.
inline QString userEntry(const testsupport::TestHome &home, const QString &name)
{
    return home.configHome() + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

inline QString allUsersEntry(const testsupport::TestHome &home, const QString &name)
{
    return home.configDir() + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

/// The whole text of an entry that starts exec (already in its Exec= form).
inline QString entryText(const QString &name, const QString &exec)
{
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=") + name + QStringLiteral("\nExec=") + exec
           + QLatin1Char('\n');
}

/// Sets an environment variable (unsets it for a null value) and puts the old value back.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const QString &value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_previous(qgetenv(name))
    {
        set(value.isNull() ? std::nullopt : std::optional<QByteArray>(value.toUtf8()));
    }
    ~ScopedVariable() { set(m_wasSet ? std::optional<QByteArray>(m_previous) : std::nullopt); }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    void set(const std::optional<QByteArray> &value)
    {
        if (value) {
            qputenv(m_name, *value);
        } else {
            qunsetenv(m_name);
        }
    }

    const char *m_name;
    bool m_wasSet;
    QByteArray m_previous;
};

} // namespace bootlatchtest
