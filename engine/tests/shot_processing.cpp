// Runs a backup in the run window over a tree of small files, for looking at the window on a
// display while it works and while it counts down:
//   shot_processing [FILES] [archive]   (default 20000 files, copied to a folder in the program
//                                       folder; "archive": packed into one archive instead)
// KORVANE_HOME should name an empty temporary folder; the window's title is written to
// "titles.txt" there every half second (a display without a window manager draws no title bar).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "engine/frmProcessing.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int files = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
    modGeneral::EnsureWorkingFolders();
    modLanguages::RegisterDefaultMessages();
    core::shared().LogEnabled = true;

    const QString home = modGeneral::ProgramFolder();
    const QString titles = home + QStringLiteral("/titles.txt");
    auto *titleWriter = new QTimer(&app);
    QObject::connect(titleWriter, &QTimer::timeout, &app, [titles] {
        QFile file(titles);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible()) {
                    file.write(widget->objectName().toUtf8() + ": " + widget->windowTitle().toUtf8() + '\n');
                }
            }
        }
    });
    titleWriter->start(500);

    const QString source = home + QStringLiteral("/src");
    for (int i = 0; i < files; ++i) {
        const QString folder = source + QStringLiteral("/folder %1").arg(i / 100);
        if (i % 100 == 0) {
            QDir().mkpath(folder);
        }
        QFile file(folder + QStringLiteral("/file %1.txt").arg(i));
        if (file.open(QIODevice::WriteOnly)) {
            file.write("a small file\n");
        }
    }

    core::BackupSetRecord &set = core::shared().NewProject;
    set.ItemName = QStringLiteral("Documents");
    set.ItemType = 1;
    set.DestCount = 1;
    set.RotationType = 1;
    set.CurrentDestination = 1;
    set.Dest[1].Type = 1;
    set.Dest[1].LocalFolder = home + QStringLiteral("/backups");
    if (argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("archive")) {
        set.Compression = 1;
        set.ZIPName = QStringLiteral("Documents.zip");
    }
    if (!modGeneral::WriteProject({{true, source}}, modGeneral::ExistingSet::Replace)) {
        return 1;
    }
    const QString setFile = *modGeneral::SetFilePath(set.ItemName);
    const core::Result<QString> text = modGeneral::ReadSetText(setFile);
    if (!text) {
        return 1;
    }
    frmProcessing::RunNow(engine::RunSet{set, *text, setFile, QString()});
    return 0;
}
