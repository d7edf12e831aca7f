// Shows the wizard at one step or the set editor at one tab, for a screenshot:
//   editor_windows_show wizard 1..7 [NAME] | settings 0..4 | conflict | picker
// With a NAME the wizard's first step gets it and Next is pressed a second later.
// "conflict" opens the editor, changes the archive name there and in the set file, and presses OK:
// the question about the value changed in both places shows.
// KORVANE_HOME should name an empty temporary folder.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "editor/DestinationsPage.h"
#include "editor/frmFilesAndDirectories.h"
#include "editor/frmSettings.h"
#include "editor/frmWizard.h"

namespace
{

// The one record behind the editor, the set file on disk and the wizard's destinations. The
// conflict case searches the file for this ZIPName, so a change here has to be made there too.
core::BackupSetRecord sampleSet()
{
    core::BackupSetRecord set;
    set.ItemName = QStringLiteral("My Documents");
    set.ExcludeFolders = -1;
    set.Exclude = QStringLiteral("*.tmp;*.bak");
    set.Compression = 1;
    set.ProtectData = 1;
    set.BFPassword = QStringLiteral("secret");
    set.ZIPName = QStringLiteral("My_Documents.zip");
    set.Quality = QStringLiteral("5");
    // Destinations count from 1: the two filled slots are Dest[1], a local folder, and Dest[2], an
    // FTP server. Slot 0 is left alone.
    set.DestCount = 2;
    set.RotationType = 2;
    set.Dest[1].Type = 1;
    set.Dest[1].LocalFolder = QStringLiteral("/mnt/backup");
    set.Dest[2].Type = 2;
    set.Dest[2].FTPHost = QStringLiteral("ftp.example.org");
    set.Dest[2].FTPPort = QStringLiteral("21");
    set.Dest[2].FTPUser = QStringLiteral("anna");
    set.Dest[2].FTPPass = QStringLiteral("pw");
    set.Dest[2].FTPPassive = -1;
    set.UseTimeStamp = -1;
    set.Accurancy = 3;
    set.TimeStampFormat = QStringLiteral("mmmm dd, yyyy# (hh.mm)");
    set.FormatIndex = 3;
    set.KeepVersions = 7;
    set.Schedule.Scheduler = -1;
    set.Schedule.StartDate = QStringLiteral("14/12/2026");
    set.Schedule.StartTime = QStringLiteral("21:30:00");
    set.Schedule.Repeat = -1;
    set.Schedule.SAccurancy = 1;
    set.Schedule.Period = QStringLiteral("mon,fri");
    return set;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    modTrevisol::LoadBranding();
    modLanguages::RegisterDefaultMessages();
    core::shared().AppTitle = QStringLiteral("Korvane 1.0");
    QDir().mkpath(modGeneral::DataFolder());
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("wizard");
    // Text that is no number gives 0: the wizard then stays at its first step and the editor opens
    // its first tab. Without a second argument the value is 1, which is the wizard's first step
    // but the editor's second tab.
    const int at = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1;

    // Declared after the application object, so the window is destroyed before it, as Qt requires
    // of widgets.
    std::unique_ptr<QDialog> window;
    if (which == QLatin1String("picker")) {
        window = std::make_unique<editor::frmFilesAndDirectories>();
    } else if (which == QLatin1String("settings") || which == QLatin1String("conflict")) {
        // The record goes into the shared state first, because the write below is handed only the
        // entries and the mode.
        core::shared().NewProject = sampleSet();
        modGeneral::WriteProject({{true, QDir::homePath()}, {true, QStringLiteral("/etc/hosts")}},
                                 modGeneral::ExistingSet::Replace);
        const QString file = *modGeneral::SetFilePath(sampleSet().ItemName);
        QFile read(file);
        read.open(QIODevice::ReadOnly);
        core::SharedState &state = core::shared();
        state.CurrentProject = sampleSet();
        state.CurrentProjectFile = file;
        // Read back from disk, so the editor starts with the very text the file holds. The
        // conflict case later changes the file but not this copy.
        state.CurrentProjectText = QString::fromUtf8(read.readAll());
        state.globalfiles = {QDir::homePath(), QStringLiteral("/etc/hosts\t14/12/2026 09:00:00\t220")};
        auto editor = std::make_unique<editor::frmSettings>();
        editor->findChild<QTabWidget *>(QStringLiteral("TSMenu"))->setCurrentIndex(at);
        if (which == QLatin1String("conflict")) {
            editor::frmSettings *shown = editor.get();
            // The timer fires only once the event loop below runs, when the window is already
            // shown. The plain pointer stays good after the move further down, which hands over
            // ownership but leaves the object where it is. As the timer's context, the editor also
            // cancels the call if it is destroyed first.
            QTimer::singleShot(500, shown, [shown, file] {
                shown->findChild<QLineEdit *>(QStringLiteral("txtZIPName"))->setText(QStringLiteral("Edited.zip"));
                QFile set(file);
                set.open(QIODevice::ReadOnly);
                QString text = QString::fromUtf8(set.readAll());
                set.close();
                // Three values now differ: My_Documents.zip in the text loaded at the start,
                // Edited.zip in the field and Other.zip in the file.
                text.replace(QStringLiteral("ZIPName=My_Documents.zip"), QStringLiteral("ZIPName=Other.zip"));
                set.open(QIODevice::WriteOnly | QIODevice::Truncate);
                set.write(text.toUtf8());
                // Closing flushes the new text to disk before OK is pressed; otherwise the editor
                // could still find the old value there.
                set.close();
                shown->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
            });
        }
        window = std::move(editor);
    } else {
        auto wizard = std::make_unique<editor::frmWizard>();
        auto *next = wizard->findChild<QPushButton *>(QStringLiteral("cmdNext"));
        // Next is pressed once for each step before the wanted one. For 4 that is three presses:
        // step 1 as it stands, step 2 after two entries are added, step 3 after the sample
        // destinations are loaded.
        for (int step = 1; step < at; ++step) {
            if (step == 2) {
                wizard->StickIconOntoListView(QDir::homePath());
                wizard->StickIconOntoListView(QStringLiteral("/etc/hosts"));
            } else if (step == 3) {
                wizard->findChild<editor::DestinationsPage *>()->loadRecord(sampleSet());
            }
            next->click();
        }
        if (argc > 3) {
            // A name typed on the first step, then Next.
            wizard->findChild<QLineEdit *>(QStringLiteral("txtItemName"))->setText(QString::fromLocal8Bit(argv[3]));
            // Delayed so that the window is up with the name in it before Next is pressed.
            QTimer::singleShot(1000, next, &QPushButton::click);
        }
        window = std::move(wizard);
    }
    // Shown without blocking, so the one event loop started next serves both the window and the
    // timers set above.
    window->show();
    return QApplication::exec();
}
