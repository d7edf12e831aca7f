/*
 * Turns menu choices into windows by handing a form name to the callback given at construction, so
 * the caller decides how the window is loaded and raised. The status log and the help form go
 * another way: the log is passed to the desktop's viewer, and the help form is loaded, shown and
 * unloaded in one call.
 */
#include "app/ToolsAndHelp.h"

#include <QDir>
#include <QWidget>

#include "core/Prompts.h"
#include "core/Settings.h"
#include "core/SharedState.h"
#include "core/SystemHelpers.h"
#include "core/clsLanguages.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"

namespace app
{
namespace
{

// Must equal the text frmMain::Form_Load compares the stored chkLog with, or logging stays off
// after a restart.
const QString kOn = QStringLiteral("1");
const QString kStartedLogging = QStringLiteral("Started Logging");

QString message(const char *id)
{
    return modLanguages::LanguageEngine().getMessages(QLatin1String(id));
}

} // namespace

// showForm must hold a callable: it is called unchecked, and an empty std::function throws.
ToolsAndHelp::ToolsAndHelp(QWidget *window, std::function<QWidget *(const QString &)> showForm)
    : m_window(window)
    , m_showForm(std::move(showForm))
{}

void ToolsAndHelp::tool(int Index)
{
    switch (Index) {
    case 0:
        m_showForm(QStringLiteral("frmExtract"));
        break;
    case 1:
        m_showForm(QStringLiteral("frmDecrypt"));
        break;
    case 2: {
        const QString log = modGeneral::ProgramFolder() + QLatin1Char('/') + QLatin1String(modGeneral::kStatusLogName);
        // The file's presence decides, not LogEnabled: an existing log opens even while logging is
        // off.
        if (xfileExists::FileExists(log)) {
            const qint32 code = modExecShell::ShellOpen(log, QString());
            // As with ShellExecute, only values above 32 mean success: 31 warns, 33 does not.
            if (code <= 32) {
                // Without a viewer the user can still open the log by hand, given where it is.
                core::MessageBox::show(m_window,
                                       core::MessageBox::Icon::Warning,
                                       QString(),
                                       modExecShell::ShellErrorText(code, false) + QStringLiteral("\n\n")
                                           + QDir::toNativeSeparators(log));
            }
            return;
        }
        const QMessageBox::StandardButton answer = core::MessageBox::show(m_window,
                                                                          core::MessageBox::Icon::NoIcon,
                                                                          QString(),
                                                                          message("MSG_LOGGING"),
                                                                          QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            // The flag switches logging on for this session, the setting for later starts.
            core::shared().LogEnabled = true;
            core::Settings::set(core::Settings::Key::chkLog, kOn);
            modGeneral::LogEvent(kStartedLogging);
        }
        break;
    }
    default:
        break;
    }
}

void ToolsAndHelp::language()
{
    m_showForm(QStringLiteral("frmLanguage"));
}

void ToolsAndHelp::help()
{
    QWidget *help = modLanguages::LoadForm(QStringLiteral("Form8"));
    if (help == nullptr) {
        return;
    }
    // Its load has opened the help file; letting events through here would only open a door.
    help->show();
    modLanguages::UnloadForm(QStringLiteral("Form8"));
}

void ToolsAndHelp::about()
{
    m_showForm(QStringLiteral("frmAbout"));
}

} // namespace app
