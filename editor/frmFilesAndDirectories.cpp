/*
 * Shows a tree of folders and hands the chosen one to the window that asked for it. A change of
 * the tree's current item refreshes m_chosenPath and the Select button. Pressing that button looks
 * the caller up by the name given to setCalledBy, so that name has to be set before then, and
 * passes the path on.
 */
#include "editor/frmFilesAndDirectories.h"
#include "ui_frmFilesAndDirectories.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QPushButton>

#include "core/clsLanguages.h"
#include "core/modLanguages.h"
#include "editor/frmSettings.h"
#include "editor/frmWizard.h"

namespace editor
{

frmFilesAndDirectories::frmFilesAndDirectories(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmFilesAndDirectories>())
    , m_icons(std::make_unique<QFileIconProvider>())
    , m_model(new QFileSystemModel(this))
{
    m_ui->setupUi(this);
    modLanguages::LanguageEngine().ChangeLanguage(this, modLanguages::CurrentLanguage());

    // Folders only; the model lists a folder when it is first opened.
    m_model->setIconProvider(m_icons.get());
    m_model->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_model->setRootPath(QDir::rootPath());
    m_ui->tvwDirs->setModel(m_model);
    for (int column = 1; column < m_model->columnCount(); ++column) {
        m_ui->tvwDirs->hideColumn(column);
    }
    // An empty path gives an invalid index, which roots the view at the top of the model, so the
    // drives themselves are listed.
    m_ui->tvwDirs->setRootIndex(m_model->index(QString()));

    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(m_ui->tvwDirs->selectionModel(),
            &QItemSelectionModel::currentChanged,
            this,
            &frmFilesAndDirectories::tvwDirs_SelectionChange);
    connect(m_ui->cmdSelectFolder, &QPushButton::clicked, this, &frmFilesAndDirectories::cmdSelectFolder_Click);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

frmFilesAndDirectories::~frmFilesAndDirectories() = default;

void frmFilesAndDirectories::selectFolder(const QString &path)
{
    const QModelIndex index = m_model->index(path);
    m_ui->tvwDirs->scrollTo(index);
    // Making another index current emits currentChanged, and that slot fills m_chosenPath.
    m_ui->tvwDirs->setCurrentIndex(index);
}

void frmFilesAndDirectories::tvwDirs_SelectionChange()
{
    const QModelIndex current = m_ui->tvwDirs->currentIndex();
    m_chosenPath = current.isValid() ? QDir::toNativeSeparators(m_model->filePath(current)) : QString();
    m_ui->cmdSelectFolder->setEnabled(current.isValid() && m_model->isDir(current));
}

// The root (a path that already ends with a separator) is not a folder one backs up whole.
void frmFilesAndDirectories::cmdSelectFolder_Click()
{
    const QString separator = QDir::separator();
    // On Windows "C:\Data" is handed on as "C:\Data\", while "C:\" is skipped.
    if (!m_chosenPath.isEmpty() && !m_chosenPath.endsWith(separator)) {
        const QString folder = m_chosenPath + separator;
        QWidget *caller = modLanguages::LoadedForm(m_calledBy);
        if (auto *wizard = qobject_cast<frmWizard *>(caller)) {
            wizard->StickIconOntoListView(folder);
        } else if (auto *settings = qobject_cast<frmSettings *>(caller)) {
            settings->StickIconOntoListView(folder);
        }
    }
    // The dialog closes as accepted even when no folder was handed on.
    accept();
}

} // namespace editor
