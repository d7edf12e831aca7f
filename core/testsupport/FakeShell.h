/*
 * Stands in for the desktop in tests: each request is appended to a public list in call order and
 * gets the preset answer, so a test sets the answer, runs its code and then reads the lists.
 */
#pragma once

#include <QList>
#include <QUrl>

#include "platform/Shell.h"

namespace testsupport
{

/// Records what the program asked the desktop to open or start, and installs itself while alive.
class FakeShell final : public platform::Shell
{
public:
    struct Started
    {
        QString program;
        QStringList arguments;
        QString workingFolder;
    };

    FakeShell()
    {
        platform::setShellForTesting(this);
    }
    ~FakeShell() override
    {
        // No earlier shell is remembered, so nested fakes do not restore one another.
        platform::setShellForTesting(nullptr);
    }
    FakeShell(const FakeShell &) = delete;
    FakeShell &operator=(const FakeShell &) = delete;

    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return answer;
    }
    bool startProgram(const QString &program, const QStringList &arguments, const QString &workingFolder) override
    {
        started.append(Started{program, arguments, workingFolder});
        return answer;
    }

    QList<QUrl> opened;
    QList<Started> started;
    // Returned by both calls; a refused request is recorded too.
    bool answer = true;
};

} // namespace testsupport
