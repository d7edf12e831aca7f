#include <QApplication>

#include "app/frmMain.h"
#include "core/modTrevisol.h"
#include "engine/ProcessingLauncher.h"
#include "restore/RestoreWindows.h"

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
    // The restore's windows, opened by name from the main window's restore command and Tools menu.
    restore::install();

    frmMain window;
    QObject::connect(&window, &frmMain::ended, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    if (window.Form_Load(QApplication::arguments().mid(1)) == frmMain::LoadResult::OtherInstance) {
        return 0;
    }
    window.ShowAfterLoad();
    return QApplication::exec();
}
