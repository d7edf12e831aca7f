// Shows one of the start-up and small windows for a screenshot: "splash" (its timer held),
// "about", "language", "notice" or "prefs". Point KORVANE_HOME at a folder with a Localization.txt to see
// the language list filled.
#include <QApplication>
#include <QTimer>

#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "ui/frmAbout.h"
#include "ui/frmLanguage.h"
#include "ui/frmPrefs2.h"
#include "ui/frmSplash.h"
#include "ui/frmStillRunning.h"

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    modTrevisol::LoadBranding();
    modLanguages::CreateLanguageEngine();
    modLanguages::CurrentLanguage() = QStringLiteral("English");
    modLanguages::RegisterDefaultMessages();

    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("splash");
    QWidget *window = nullptr;
    if (which == QLatin1String("about")) {
        window = new frmAbout;
    } else if (which == QLatin1String("language")) {
        window = new frmLanguage;
    } else if (which == QLatin1String("prefs")) {
        window = new frmPrefs2;
    } else if (which == QLatin1String("notice")) {
        window = new frmStillRunning;
    } else {
        auto *splash = new frmSplash([] {});
        splash->Form_Load();
        splash->Timer2->stop();
        window = splash;
    }
    window->show();
    return QApplication::exec();
}
