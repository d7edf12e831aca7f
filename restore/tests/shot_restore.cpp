// Shows one of the restore's windows over a small fixture set, for looking at it on a display:
//   shot_restore WINDOW      (frmVersions, frmRestoreToNew, frmSelectFiles, frmRestoring,
//                             frmWarning, frmExtract, frmDecrypt)
// KORVANE_HOME should name an empty temporary folder.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "restore/RestoreWindows.h"
#include "restore/frmRestoreToNew.h"
#include "restore/frmRestoring.h"
#include "restore/frmSelectFiles.h"
#include "restore/frmWarning.h"
#include "restore/tests/RestoreFixture.h"

using namespace restoretest;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString name = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("frmVersions");
    modGeneral::EnsureWorkingFolders();
    modLanguages::RegisterDefaultMessages();
    restore::install();
    core::shared().LogEnabled = true;

    const QString home = modGeneral::ProgramFolder();
    QStringList files;
    for (const char *file :
         {"src/Documents/report 2026.odt", "src/Documents/letters/ann.txt", "src/Pictures/beach.jpg"}) {
        files << home + QLatin1Char('/') + QString::fromUtf8(file);
        writeFile(files.last(), QByteArrayLiteral("saved"));
    }
    restore::RestoreJob job = backUp(QStringLiteral("Documents"), files, home + QStringLiteral("/backup"), 2, true);
    core::shared().CurrentProject.ItemName = QStringLiteral("Documents");
    core::shared().CurrentProjectFile = job.setFile;

    QWidget *window = nullptr;
    if (name == QLatin1String("frmRestoreToNew")) {
        window = new frmRestoreToNew(job);
        window->findChild<QLineEdit *>(QStringLiteral("txtnewFolder"))->setText(QStringLiteral("/home/ann/Restored"));
    } else if (name == QLatin1String("frmSelectFiles")) {
        window = frmSelectFiles::open(job, nullptr);
    } else if (name == QLatin1String("frmRestoring") || name == QLatin1String("frmWarning")) {
        writeChoice(job.choiceFile, files);
        for (const QString &file : files) {
            writeFile(file, QByteArrayLiteral("changed since"));
        }
        frmRestoring::Start(job);
        if (name == QLatin1String("frmRestoring")) {
            // The prompt's answer lets the restore finish and its countdown start.
            QTimer::singleShot(1500, [] {
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    if (auto *prompt = qobject_cast<frmWarning *>(widget)) {
                        prompt->cmdYesAll_Click();
                    }
                }
            });
        }
        return QApplication::exec();
    } else {
        window = modLanguages::LoadForm(name);
        if (auto *list = window != nullptr ? window->findChild<QTreeWidget *>(QStringLiteral("lvArchives")) : nullptr) {
            list->setCurrentItem(list->topLevelItem(0));
        }
    }
    if (window == nullptr) {
        return 1;
    }
    window->show();
    return QApplication::exec();
}
