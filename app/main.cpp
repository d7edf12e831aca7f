#include <memory>

#include <QApplication>
#include <QPointer>

#include "app/FtpHooks.h"
#include "app/frmMain.h"
#include "core/modTrevisol.h"
#include "editor/EditorForms.h"
#include "engine/ProcessingLauncher.h"
#include "restore/RestoreWindows.h"
#include "ui/ChromeForms.h"
#include "ui/frmSplash.h"

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // The program lives on in the notification area when its windows are closed; it ends through
    // the main window's shutdown only.
    QApplication::setQuitOnLastWindowClosed(false);

    modTrevisol::LoadBranding();
    const modTrevisol::Branding &brand = modTrevisol::branding();
    QApplication::setApplicationName(brand.ProductNameText);
    QApplication::setOrganizationName(brand.CompanyNameText);
    QApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(brand.MajorVersion).arg(brand.MinorVersion).arg(brand.RevisionVersion));

    // Runs, the run window and the pruning of old versions come from the backup engine.
    engine::ProcessingLauncher::install();
    // The about box, the openers, the notice and the language window.
    ui::RegisterChromeForms();
    // The restore's windows, opened by name from the main window's restore command and Tools menu.
    restore::install();
    // The new-set wizard, the set editor and their dialogs; the test mail goes through the mail
    // client.
    editor::registerEditorForms();
    editor::installMailHook();
    // The FTP destination dialog browses the server through the FTP client's browser.
    installFtpHooks();

    // The splash opens the main window on its last tick; the shutdown unloads the splash.
    std::unique_ptr<frmMain> window;
    const QStringList arguments = QApplication::arguments().mid(1);
    QPointer<frmSplash> splash = new frmSplash([&window, &application, arguments] {
        window = std::make_unique<frmMain>();
        QObject::connect(window.get(), &frmMain::ended, &application, &QCoreApplication::quit, Qt::QueuedConnection);
        if (window->Form_Load(arguments) == frmMain::LoadResult::OtherInstance) {
            QCoreApplication::exit(0);
            return;
        }
        window->ShowAfterLoad();
    });
    splash->Form_Load();
    const int exitCode = QApplication::exec();
    delete splash.data();
    return exitCode;
}
