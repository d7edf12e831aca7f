/*
 * Ties the editor's windows and its test mail to the rest of the program at start. Each form name
 * gets a small factory, so a caller that knows only the name can have the window built, and the
 * mail hook gets a function of the same kind. The lambdas capture nothing and build nothing until
 * they are called.
 */
#include "editor/EditorForms.h"

#include "core/modLanguages.h"
#include "editor/EditorHooks.h"
#include "editor/frmAddFTP.h"
#include "editor/frmEmailAdd.h"
#include "editor/frmFilesAndDirectories.h"
#include "editor/frmLanAdd.h"
#include "editor/frmSettings.h"
#include "editor/frmTimeStampSettings.h"
#include "editor/frmWizard.h"
#include "mail/TestMail.h"

namespace editor
{

void registerEditorForms()
{
    // Each opening starts afresh: the closed window goes away with its pages.
    modLanguages::RegisterFormFactory(QStringLiteral("frmWizard"), [] {
        auto *wizard = new frmWizard;
        wizard->setAttribute(Qt::WA_DeleteOnClose);
        return wizard;
    });
    // Modeless over the main window; while it is open the Properties command brings it forward.
    modLanguages::RegisterFormFactory(QStringLiteral("frmSettings"), [] {
        auto *settings = new frmSettings;
        settings->setAttribute(Qt::WA_DeleteOnClose);
        return settings;
    });
    // The factories from here on set no delete-on-close themselves. The two above do, so a pointer
    // to one of those windows must not be used after it closes.
    modLanguages::RegisterFormFactory(QStringLiteral("frmFilesAndDirectories"), [] {
        return new frmFilesAndDirectories;
    });
    modLanguages::RegisterFormFactory(QStringLiteral("frmTimeStampSettings"), [] {
        return new frmTimeStampSettings;
    });
    modLanguages::RegisterFormFactory(QStringLiteral("frmAddFTP"), [] {
        return new frmAddFTP;
    });
    modLanguages::RegisterFormFactory(QStringLiteral("frmEmailAdd"), [] {
        return new frmEmailAdd;
    });
    modLanguages::RegisterFormFactory(QStringLiteral("frmLanAdd"), [] {
        return new frmLanAdd;
    });
}

void installMailHook()
{
    setTestMailSender([](QWidget *parent) {
        return new modMail::TestMail(parent);
    });
}

} // namespace editor
