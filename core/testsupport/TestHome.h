#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testsupport
{

/// A fresh program folder for one test: sets KORVANE_HOME to a new temporary folder, points the
/// XDG configuration folders (settings stores, autostart entries) at "config" and "xdg" below it,
/// resets the shared state, the error library and the translation engine, puts message boxes in
/// test mode, and puts everything back when destroyed.
class TestHome
{
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

    QString path() const { return m_dir.path(); }
    /// The user's configuration folder ($XDG_CONFIG_HOME) of this test.
    QString configHome() const { return file(QStringLiteral("config")); }
    /// The first system configuration folder ($XDG_CONFIG_DIRS) of this test.
    QString configDir() const { return file(QStringLiteral("xdg")); }
    /// A path below the program folder.
    QString file(const QString &relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    /// Writes bytes to a file below the program folder, creating its folders.
    void write(const QString &relative, const QByteArray &bytes) const;
    /// The bytes of a file below the program folder ("" when missing).
    QByteArray read(const QString &relative) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previousHome;
    QByteArray m_previousConfigHome;
    QByteArray m_previousConfigDirs;
};

} // namespace testsupport
