/*
 * Passes requests to Qt's desktop services and detached processes unless a test's fake takes them;
 * callers reach either through shell().
 */
#include "platform/Shell.h"

#include <QDesktopServices>
#include <QProcess>

namespace platform
{
namespace
{

class DesktopShell final : public Shell
{
public:
    bool openUrl(const QUrl &url) override
    {
        return QDesktopServices::openUrl(url);
    }

    bool startProgram(const QString &program, const QStringList &arguments, const QString &workingFolder) override
    {
        // True means only that the program started; its exit code is not seen here.
        return QProcess::startDetached(program, arguments, workingFolder);
    }
};

Shell *g_fake = nullptr;

} // namespace

Shell &shell()
{
    static DesktopShell desktop;
    return g_fake != nullptr ? *g_fake : desktop;
}

void setShellForTesting(Shell *fake)
{
    g_fake = fake;
}

} // namespace platform
