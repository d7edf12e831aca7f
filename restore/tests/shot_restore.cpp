// Shows one of the restore's windows over a small fixture set, for looking at it on a display:
//   shot_restore frmRestoreToNew FOLDER   (the folder typed, then OK)
//   shot_restore WINDOW      (frmVersions, frmRestoreToNew, frmSelectFiles, frmRestoring,
//                             frmRestoringFailed, frmRestoringCancelled, frmRestoringUnpacking,
//                             frmWarning, frmWarningLongName, frmExtract, frmDecrypt,
//                             frmDecryptLongName)
// frmRestoring ends with every file restored, frmRestoringFailed with one file missing from the
// version, frmRestoringCancelled with Cancel at the replace prompt; frmRestoringUnpacking unpacks
// a one-archive version of 600 files, each read slowed down so the unpacking lasts a few seconds;
// frmExtract extracts over files that are already there (and keeps them), frmExtractDamaged an
// archive with a damaged entry (control characters in its name), one of an unknown method and two
// entries of one name whose file is there already (and kept),
// frmDecrypt tries a wrong password, frmDecryptLongName too on a file of a 208-character name;
// frmWarningLongName is the replace prompt for a file of a 200-letter name.
// KORVANE_HOME should name an empty temporary folder; the windows' titles are written to
// "titles.txt" there every half second (a display without a window manager draws no title bar).
#include <chrono>
#include <thread>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "archive/clsZipFiles.h"
#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "core/testsupport/RawZip.h"
#include "platform/ReadOnlyFile.h"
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
    // Questions of the tools are answered No without showing a box.
    core::MessageBox::setTestMode(true);

    const QString titles = modGeneral::ProgramFolder() + QStringLiteral("/titles.txt");
    auto *titleWriter = new QTimer(&app);
    QObject::connect(titleWriter, &QTimer::timeout, [titles] {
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
    if (name == QLatin1String("frmRestoringUnpacking")) {
        QStringList many;
        for (int n = 0; n < 600; ++n) {
            many << home + QStringLiteral("/src/Many/part %1/file %2.txt").arg(n % 12).arg(n);
            writeFile(many.last(), QByteArray("saved ").repeated(100 + n));
        }
        restore::RestoreJob version = backUp(QStringLiteral("Many"), many, home + QStringLiteral("/backup"), 1, false);
        writeChoice(version.choiceFile, many);
        QDir(home + QStringLiteral("/src/Many")).removeRecursively();
        core::shared().CurrentProject.ItemName = QStringLiteral("Many");
        core::shared().CurrentProjectFile = version.setFile;
        platform::ReadOnlyFile::setReadHookForTesting([](const QString &, std::int64_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
        frmRestoring::Start(version);
        return QApplication::exec();
    }
    if (name == QLatin1String("frmRestoreToNew")) {
        window = new frmRestoreToNew(job);
        window->findChild<QLineEdit *>(QStringLiteral("txtnewFolder"))->setText(QStringLiteral("/home/ann/Restored"));
        if (argc > 2) {
            // A folder typed, then OK; the refusal shows in a real message box.
            core::MessageBox::setTestMode(false);
            window->findChild<QLineEdit *>(QStringLiteral("txtnewFolder"))->setText(QString::fromLocal8Bit(argv[2]));
            QWidget *where = window;
            QTimer::singleShot(1000, where, [where] {
                where->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
            });
        }
    } else if (name == QLatin1String("frmSelectFiles")) {
        window = frmSelectFiles::open(job, nullptr);
    } else if (name == QLatin1String("frmWarningLongName")) {
        core::SharedState &state = core::shared();
        state.ReplaceFilePath =
            home + QStringLiteral("/src/") + QString(200, QLatin1Char('Q')) + QStringLiteral(".txt");
        state.ReplaceSizeOld = QStringLiteral("304");
        state.ReplaceSizeNew = QStringLiteral("305");
        state.ReplaceDateOld = QStringLiteral("01/12/2026 10:00:00");
        state.ReplaceDateNew = QStringLiteral("02/12/2026 11:00:00");
        state.ReplaceKind = 1;
        window = new frmWarning;
    } else if (name.startsWith(QLatin1String("frmRestoring")) || name == QLatin1String("frmWarning")) {
        writeChoice(job.choiceFile, files);
        for (const QString &file : files) {
            writeFile(file, QByteArrayLiteral("changed since"));
        }
        if (name == QLatin1String("frmRestoringFailed")) {
            QFile::remove(filesBelow(job.backupFolder).constFirst());
        }
        frmRestoring::Start(job);
        if (name != QLatin1String("frmWarning")) {
            // The prompt's answer lets the restore end.
            const bool cancel = name == QLatin1String("frmRestoringCancelled");
            QTimer::singleShot(1500, [cancel] {
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    if (auto *prompt = qobject_cast<frmWarning *>(widget)) {
                        if (cancel) {
                            prompt->findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
                        } else {
                            prompt->cmdYesAll_Click();
                        }
                    }
                }
            });
        }
        return QApplication::exec();
    } else if (name == QLatin1String("frmExtract")) {
        const QString archive = home + QStringLiteral("/Documents.zip");
        clsZipFiles zip;
        zip.setZipFileName(archive);
        for (const QString &file : files) {
            zip.AddFile(file);
        }
        zip.MakeZipFile();
        window = modLanguages::LoadForm(name);
        window->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(archive);
        window->findChild<QLineEdit *>(QStringLiteral("Text2"))->setText(home + QStringLiteral("/Extracted"));
        window->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
        writeFile(filesBelow(home + QStringLiteral("/Extracted")).constFirst(), QByteArrayLiteral("OLD"));
        window->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
    } else if (name == QLatin1String("frmExtractDamaged")) {
        const QString archive = home + QStringLiteral("/Damaged.zip");
        // The damaged entry's name holds a line break and a terminal's CSI; ann.txt is there
        // already, and the user keeps it.
        QByteArray bytes = testsupport::RawZip::archive({{"Documents/report\r\n\xc2\x9b"
                                                          "2J.odt",
                                                          "report, changed below"},
                                                         {"Documents/notes.txt", "notes", 0, 77},
                                                         {"Documents/ann.txt", "first"},
                                                         {"Documents/ann.txt", "second"}});
        bytes.replace("changed", "CHANGED");
        writeFile(archive, bytes);
        writeFile(home + QStringLiteral("/Extracted/Documents/ann.txt"), QByteArrayLiteral("mine"));
        window = modLanguages::LoadForm(QStringLiteral("frmExtract"));
        window->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(archive);
        window->findChild<QLineEdit *>(QStringLiteral("Text2"))->setText(home + QStringLiteral("/Extracted"));
        window->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
    } else if (name == QLatin1String("frmDecrypt") || name == QLatin1String("frmDecryptLongName")) {
        QString encrypted = filesBelow(job.backupFolder).constFirst();
        if (name == QLatin1String("frmDecryptLongName")) {
            const QString renamed =
                home + QLatin1Char('/') + QString(200, QLatin1Char('d')) + QStringLiteral(".zip.bf");
            QFile::copy(encrypted, renamed);
            encrypted = renamed;
        }
        window = modLanguages::LoadForm(QStringLiteral("frmDecrypt"));
        window->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(encrypted);
        window->findChild<QLineEdit *>(QStringLiteral("Text3"))->setText(QStringLiteral("not the password"));
        window->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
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
