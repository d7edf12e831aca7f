/*
 * Lets the user type or browse to a backup folder and turns it into a destination item. The box
 * starts with the folder held in the settings, and LoadDetails replaces that with the folder of an
 * existing item. cmdOK_Click builds m_item only after both of its checks pass, so item() is
 * meaningful only once the dialog was accepted.
 */
#include "editor/frmLanAdd.h"
#include "ui_frmLanAdd.h"

#include <QDir>

#include "core/Prompts.h"
#include "core/Settings.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"
#include "editor/PageSupport.h"
#include "editor/SetPageRules.h"

namespace
{

const QString kPickerTitle = QStringLiteral("Browse for folder on local/LAN");

} // namespace

frmLanAdd::frmLanAdd(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmLanAdd>())
{
    m_ui->setupUi(this);
    modLanguages::LanguageEngine().ChangeLanguage(this, modLanguages::CurrentLanguage());
    m_ui->txtFolderBackup->setText(core::Settings::get(core::Settings::Key::txtLanFolder));
    connect(m_ui->tbSearchFolder, &QToolButton::clicked, this, &frmLanAdd::tbSearchFolder_ButtonClick);
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &frmLanAdd::cmdOK_Click);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

frmLanAdd::~frmLanAdd() = default;

void frmLanAdd::LoadDetails(const editor::DestinationItem &item)
{
    m_ui->txtFolderBackup->setText(item.field(0));
}

void frmLanAdd::tbSearchFolder_ButtonClick()
{
    const QString folder =
        core::FileDialogs::existingFolder(this, kPickerTitle, m_ui->txtFolderBackup->text().trimmed());
    // An empty result leaves the folder already typed as it is.
    if (!folder.isEmpty()) {
        m_ui->txtFolderBackup->setText(QDir::toNativeSeparators(folder));
    }
}

void frmLanAdd::cmdOK_Click()
{
    // Trimming serves the emptiness test only: a box of blanks is refused, while "D:\Backup " goes
    // on with its trailing space.
    const QString folder = m_ui->txtFolderBackup->text();
    if (folder.trimmed().isEmpty()) {
        editor::inform(this, editor::message(QStringLiteral("MSG_DIRECTORY")));
        return;
    }
    if (!editor::isSafeDestinationField(folder)) {
        editor::refuseText(this, editor::kUnsafeDestinationField);
        return;
    }
    m_item = editor::lanItem(folder);
    accept();
}
