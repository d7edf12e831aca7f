// Shows one page or dialog of the set pages for a screenshot:
//   editor_pages_show files|timestamps|archive|schedule|schedulemonth|destinations|timestampdialog|ftp|email|lan
//   editor_pages_show ftp HOST PORT   (the FTP dialog with these values, OK pressed after a second)
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "core/SharedState.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "editor/ArchivePage.h"
#include "editor/DestinationsPage.h"
#include "editor/FilesPage.h"
#include "editor/SchedulePage.h"
#include "editor/TimeStampPage.h"
#include "editor/frmAddFTP.h"
#include "editor/frmEmailAdd.h"
#include "editor/frmLanAdd.h"
#include "editor/frmTimeStampSettings.h"

// Opens one window picked by the first argument and runs the event loop until it is closed. Four
// names give a dialog of their own; every other name, and no name at all, gives a tab widget with
// five set pages, where the name only decides which tab is in front. The pages are filled from one
// sample record that gains fields as the code goes on, so each page sees what was set before its
// own load. Messages and branding are loaded first, because dialogs read them while they are
// constructed.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    modTrevisol::LoadBranding();
    modLanguages::RegisterDefaultMessages();
    const QDateTime now = QDateTime::currentDateTime();
    core::shared().AppStartDate = now.toString(QStringLiteral("dd/MM/yyyy"));
    core::shared().AppStartTime = now.toString(QStringLiteral("HH:mm:ss"));
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("files");

    std::unique_ptr<QWidget> window;
    if (which == QLatin1String("timestampdialog")) {
        window = std::make_unique<frmTimeStampSettings>();
    } else if (which == QLatin1String("ftp")) {
        window = std::make_unique<frmAddFTP>();
        // Both values must be given: the program name, "ftp", HOST and PORT make argc 4. With a
        // host alone the dialog opens with its own defaults and OK is not pressed.
        if (argc > 3) {
            QWidget *dialog = window.get();
            dialog->findChild<QLineEdit *>(QStringLiteral("txtFTPHost"))->setText(QString::fromLocal8Bit(argv[2]));
            dialog->findChild<QLineEdit *>(QStringLiteral("txtFTPPort"))->setText(QString::fromLocal8Bit(argv[3]));
            // The timer can only fire once app.exec() runs, so the dialog is already visible when
            // OK is clicked. Passing the dialog as context drops the call if the dialog is
            // destroyed first.
            QTimer::singleShot(1000, dialog, [dialog] {
                dialog->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
            });
        }
    } else if (which == QLatin1String("email")) {
        window = std::make_unique<frmEmailAdd>();
    } else if (which == QLatin1String("lan")) {
        window = std::make_unique<frmLanAdd>();
    } else {
        auto tabs = std::make_unique<QTabWidget>();
        tabs->setObjectName(QStringLiteral("frmSettings"));
        // The pages are created without a parent; addTab gives each one to the tab widget, which
        // deletes it.
        auto *files = new editor::FilesPage;
        files->StickIconOntoListView(QDir::homePath());
        files->StickIconOntoListView(QStringLiteral("/etc/hosts"));
        tabs->addTab(files, QStringLiteral("Backup Files"));
        auto *destinations = new editor::DestinationsPage(editor::PageMode::Editor);
        core::BackupSetRecord set;
        // Destinations are counted from 1, so a DestCount of 2 means Dest[1] and Dest[2] are
        // filled.
        set.DestCount = 2;
        set.Dest[1].Type = 1;
        set.Dest[1].LocalFolder = QStringLiteral("/mnt/backup");
        set.Dest[2].Type = 2;
        set.Dest[2].FTPHost = QStringLiteral("ftp.example.org");
        set.RotationType = 1;
        destinations->loadRecord(set);
        tabs->addTab(destinations, QStringLiteral("Backup Locations"));
        tabs->addTab(new editor::TimeStampPage, QStringLiteral("Timestamps"));
        auto *archive = new editor::ArchivePage;
        set.Compression = 1;
        set.ProtectData = 1;
        set.ZIPName = QStringLiteral("My_Backup.zip");
        archive->loadRecord(set);
        tabs->addTab(archive, QStringLiteral("ZIP and Encryption"));
        auto *schedule = new editor::SchedulePage(editor::PageMode::Editor);
        set.Schedule.Scheduler = -1;
        set.Schedule.Repeat = -1;
        // The monthly view has no tab of its own: it is the Scheduling tab loaded with day numbers
        // instead of weekday names, and so it is missing from the list of page names below.
        const bool monthly = which == QLatin1String("schedulemonth");
        set.Schedule.SAccurancy = monthly ? 2 : 1;
        set.Schedule.Period = monthly ? QStringLiteral("1,15,31") : QStringLiteral("mon,fri");
        schedule->loadRecord(set.Schedule, now);
        tabs->addTab(schedule, QStringLiteral("Scheduling"));
        const QStringList pages = {QStringLiteral("files"),
                                   QStringLiteral("destinations"),
                                   QStringLiteral("timestamps"),
                                   QStringLiteral("archive"),
                                   QStringLiteral("schedule")};
        // The names must stand in the order of the addTab calls, as their index is the tab index:
        // "archive" gives 3. An unknown name gives -1, which max turns into 0, the files tab.
        tabs->setCurrentIndex(monthly ? 4 : std::max<qsizetype>(0, pages.indexOf(which)));
        tabs->resize(560, 420);
        window = std::move(tabs);
    }
    window->show();
    return app.exec();
}
