#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace platform
{

/// Hands documents, folders and web addresses to the desktop, and starts programs.
///
/// Programs are always started from a program path and an argument list, never from a command
/// line assembled out of text, so no file name can change what runs.
class Shell
{
public:
    virtual ~Shell() = default;

    /// Opens a local document or folder (a file URL) or a web address with the desktop's handler.
    virtual bool openUrl(const QUrl &url) = 0;
    /// Starts a program detached from this process.
    virtual bool startProgram(const QString &program, const QStringList &arguments, const QString &workingFolder) = 0;
};

/// The shell the program uses; the desktop's own unless a test installed a fake.
Shell &shell();
/// Replaces the shell (tests only). Passing nullptr restores the desktop's shell. The caller keeps ownership.
void setShellForTesting(Shell *fake);

} // namespace platform
