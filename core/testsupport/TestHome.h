#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testsupport
{

/// A fresh program folder for one test: sets KORVANE_HOME to a new temporary folder, resets the
/// shared state and the error library, puts message boxes in test mode, and puts everything back
/// when destroyed.
class TestHome
{
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

    QString path() const
    {
        return m_dir.path();
    }
    /// A path below the program folder.
    QString file(const QString &relative) const
    {
        return m_dir.path() + QLatin1Char('/') + relative;
    }
    /// Writes bytes to a file below the program folder, creating its folders.
    void write(const QString &relative, const QByteArray &bytes) const;
    /// The bytes of a file below the program folder ("" when missing).
    QByteArray read(const QString &relative) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previousHome;
};

} // namespace testsupport
