/*
 * Takes a restore job, asks for a destination folder and passes a copy of the job, with that
 * folder as newRoot, to the file-choice window. The folder is typed or picked, and only OK checks
 * it, so both ways meet the same tests. OK and Cancel both end in close(), and m_cancelled tells
 * closeEvent() which of them it was.
 */
#include "restore/frmRestoreToNew.h"
#include "ui_frmRestoreToNew.h"

#include <QCloseEvent>
#include <QDir>

#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/clsLanguages.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "restore/FormSupport.h"
#include "restore/RestorePaths.h"
#include "restore/frmRestoring.h"
#include "restore/frmSelectFiles.h"

namespace
{

constexpr char kFormName[] = "frmRestoreToNew";
constexpr char kPickerTitle[] = "Select a folder to restore selected archive:";
constexpr char kNotFullPath[] = "\"%1\" is not a full path: please give the folder with its full path.";
constexpr char kInWorkFolder[] =
    "The program keeps its working files in this folder. Please choose a folder outside it.";

} // namespace

frmRestoreToNew::frmRestoreToNew(const restore::RestoreJob &job, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmRestoreToNew>())
    , m_job(job)
{
    m_ui->setupUi(this);
    restore::forms::prepare(this, kFormName);
    m_ui->txtnewFolder->clear();
    m_ui->Label2->setBuddy(m_ui->txtnewFolder);
    connect(m_ui->tbSearchFolder, &QToolButton::clicked, this, &frmRestoreToNew::tbSearchFolder_ButtonClick);
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &frmRestoreToNew::cmdOK_Click);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &frmRestoreToNew::cmdCancel_Click);
}

frmRestoreToNew::~frmRestoreToNew() = default;

void frmRestoreToNew::RegisterFactory()
{
    modLanguages::RegisterFormFactory(QString::fromUtf8(kFormName), [] {
        return new frmRestoreToNew;
    });
}

void frmRestoreToNew::tbSearchFolder_ButtonClick()
{
    const QString folder = core::FileDialogs::existingFolder(this, QString::fromUtf8(kPickerTitle));
    if (!folder.isEmpty()) {
        m_ui->txtnewFolder->setText(folder);
    }
}

void frmRestoreToNew::cmdOK_Click()
{
    const QString folder = m_ui->txtnewFolder->text();
    // A relative folder would be taken from wherever the program was started.
    if (folder.trimmed().isEmpty() || !QDir::isAbsolutePath(folder)) {
        // A blank box gets the general message alone. A relative folder such as "docs" gets a
        // second line that quotes it, so the user sees what was refused.
        QString text = modLanguages::LanguageEngine().getMessages(QStringLiteral("MSG_DIRECTORY"));
        if (!folder.trimmed().isEmpty()) {
            text += QStringLiteral("\r\n") + QString::fromUtf8(kNotFullPath).arg(folder);
        }
        core::MessageBox::show(this, core::MessageBox::Icon::Warning, core::shared().AppTitle, text);
        m_ui->txtnewFolder->setFocus();
        return;
    }
    if (restore::liesWithin(folder, modGeneral::TmpFolder())) {
        core::MessageBox::show(this,
                               core::MessageBox::Icon::Warning,
                               core::shared().AppTitle,
                               QString::fromUtf8(kInWorkFolder));
        return;
    }
    restore::RestoreJob job = m_job;
    job.newRoot = folder;
    // The next window gets this window's parent, not this window, since this one closes right
    // after.
    frmSelectFiles::open(job, parentWidget());
    close();
}

void frmRestoreToNew::cmdCancel_Click()
{
    // Set before close(), which runs closeEvent() at once and reads the flag there.
    m_cancelled = true;
    close();
}

void frmRestoreToNew::closeEvent(QCloseEvent *event)
{
    // Without a cancel, a restoring window that is still open gets its on-top timer back; loaded()
    // gives nullptr when there is none.
    if (!m_cancelled) {
        if (frmRestoring *restoring = frmRestoring::loaded()) {
            restoring->turnOnOnTopTimer();
        }
    }
    QDialog::closeEvent(event);
}
