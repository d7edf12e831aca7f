#pragma once

#include <QString>
#include <QStringList>

#include "core/Result.h"

/// Starting another copy of Bootlatch with administrator rights.
///
/// The copy is started through pkexec, which asks for and checks the credentials itself: this
/// program never takes, holds or passes on a password.
namespace Module1
{

/// The program and arguments that start a program file with administrator rights: pkexec runs
/// env, which hands the copy the display of this session (pkexec clears the environment, and a
/// window needs it) and starts the file. Failure when pkexec cannot be found or
/// the path holds a "=", which env would read as a setting.
struct ElevatedStart
{
    QString program;
    QStringList arguments;
};
core::Result<ElevatedStart> ElevatedCommand(const QString &programFile);

/// Starts programFile with administrator rights in workingFolder, detached, through the shell
/// layer. Failure (with the text for the user) when pkexec is missing or could not be started.
core::Status StartProcessAsAdministrator(const QString &programFile, const QString &workingFolder);

} // namespace Module1
