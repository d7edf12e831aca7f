#include <QApplication>

#include "app/frmMain.h"
#include "core/Settings.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/modTrevisol.h"

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);

    modTrevisol::LoadBranding();
    const modTrevisol::Branding &brand = modTrevisol::branding();
    QApplication::setApplicationName(brand.ProductNameText);
    QApplication::setOrganizationName(brand.CompanyNameText);
    QApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(brand.MajorVersion).arg(brand.MinorVersion).arg(brand.RevisionVersion));

    core::SharedState &state = core::shared();
    state.AppTitle = brand.ProductNameText + QLatin1Char(' ') + QString::number(brand.MajorVersion) + QLatin1Char('.')
                     + QString::number(brand.MinorVersion);

    // The switches are read before the first line, so the start's lines need "chkLog" at start-up.
    state.LogEnabled = core::Settings::get(core::Settings::Key::chkLog) == QLatin1String("1");
    state.FtpLogEnabled = core::Settings::get(core::Settings::Key::chkLog2) == QLatin1String("1");

    modGeneral::EnsureWorkingFolders();
    modGeneral::LogEvent(QString(59, QLatin1Char('-')));
    modGeneral::LogEvent(QStringLiteral("Loading ") + state.AppTitle);

    frmMain window;
    window.SyncButtons();
    window.LoadBackupSets(-1);
    window.show();
    return QApplication::exec();
}
