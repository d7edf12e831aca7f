#include "startup_tool/Module1.h"

#include <QStandardPaths>

#include "platform/Shell.h"

namespace Module1
{
namespace
{

const QString kElevator = QStringLiteral("pkexec");
const QString kEnv = QStringLiteral("env");
// What a window of the copy needs of this session; everything else pkexec resets on purpose.
const char *const kDisplayVariables[] = {"DISPLAY", "XAUTHORITY"};

const QString kNoElevator =
    QStringLiteral("pkexec was not found, so no copy of this program can be started with administrator rights.");
const QString kNotStarted = QStringLiteral("pkexec could not be started.");
const QString kUnsafePath =
    QStringLiteral("The path of this program contains \"=\", so it cannot be started with administrator rights.");

} // namespace

core::Result<ElevatedStart> ElevatedCommand(const QString &programFile)
{
    const QString elevator = QStandardPaths::findExecutable(kElevator);
    if (elevator.isEmpty()) {
        return core::Result<ElevatedStart>::failure(kNoElevator);
    }
    // env reads every leading argument with a "=" as a setting: such a path would not be started
    // but taken apart.
    if (programFile.contains(QLatin1Char('='))) {
        return core::Result<ElevatedStart>::failure(kUnsafePath);
    }
    QStringList arguments{kEnv};
    for (const char *name : kDisplayVariables) {
        if (qEnvironmentVariableIsSet(name)) {
            arguments << QLatin1String(name) + QLatin1Char('=') + qEnvironmentVariable(name);
        }
    }
    arguments << programFile;
    return ElevatedStart{elevator, arguments};
}

core::Status StartProcessAsAdministrator(const QString &programFile, const QString &workingFolder)
{
    const core::Result<ElevatedStart> command = ElevatedCommand(programFile);
    if (!command) {
        return core::Status::failure(command.error());
    }
    if (!platform::shell().startProgram(command->program, command->arguments, workingFolder)) {
        return core::Status::failure(kNotStarted);
    }
    return core::Status();
}

} // namespace Module1
