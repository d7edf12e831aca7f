#include "app/frmMain.h"
#include "ui_frmMain.h"

#include <QAction>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPointer>

#include "app/BackupSetList.h"
#include "app/FileList.h"
#include "app/SetLoader.h"
#include "core/SharedState.h"
#include "core/SystemHelpers.h"
#include "core/modErrHandler.h"
#include "platform/Paths.h"

namespace
{

// The toolbar is never shown; its buttons hold which set commands are available.
struct ToolbarButton
{
    const char *key;
    const char *caption;
    const char *toolTip;
};
constexpr ToolbarButton kToolbarButtons[] = {
    {"go", "Go !", "Execute item"},
    {"restore", "Restore", ""},
    {"delete", "Delete", "Delete item"},
    {"settings", "Settings...", "Settings..."},
};

const QColor kInvalidRowColour(255, 0, 0);
const QString kInvalidFile = QStringLiteral("Invalid file");
const QString kAllFiles = QStringLiteral("(All files)");
const QString kAllFilesKey = QStringLiteral("*.*");

// 2500 twips at 15 twips per pixel.
constexpr int kDesignColumnWidth = 167;

int column(app::SetColumn c)
{
    return static_cast<int>(c);
}

} // namespace

frmMain::frmMain(QWidget *parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::frmMain>())
    , m_iconProvider(std::make_unique<QFileIconProvider>())
{
    m_ui->setupUi(this);
    setWindowTitle(core::shared().AppTitle);
    modIcon::SetFormIcon(this, QStringLiteral("AAA"), true);

    // Present for their keys and shortcuts, hidden for the whole run.
    m_ui->mnuProject->menuAction()->setVisible(false);
    m_ui->tlbTools->hide();
    m_ui->imgCombo->hide();
    m_ui->cmdRefresh->hide();

    for (int c = 0; c < app::kSetColumnCount; ++c) {
        m_ui->lstBackupSet->setColumnWidth(c, kDesignColumnWidth);
    }

    for (const ToolbarButton &button : kToolbarButtons) {
        QAction *action = m_ui->tlbTools->addAction(QString::fromLatin1(button.caption));
        action->setObjectName(QString::fromLatin1(button.key));
        action->setData(QString::fromLatin1(button.key));
        action->setToolTip(QString::fromLatin1(button.toolTip));
        action->setEnabled(false);
    }
}

frmMain::~frmMain() = default;

void frmMain::LoadBackupSets(qint16 Id)
{
    const QString methodText = QStringLiteral("frmMain.LoadBackupSets(Id)");
    QTreeWidget *list = m_ui->lstBackupSet;
    list->clear();
    m_ui->lstBackupFiles->clear();

    const QList<app::SetListRow> rows = app::ListBackupSets();
    for (const app::SetListRow &row : rows) {
        auto *item = new QTreeWidgetItem(list, QStringList(row.columns.begin(), row.columns.end()));
        if (!row.valid) {
            for (int c = 0; c < app::kSetColumnCount; ++c) {
                item->setForeground(c, kInvalidRowColour);
            }
        }
    }

    if (Id > -1) {
        if (Id < 1 || Id > list->topLevelItemCount()) {
            modErrHandler::RaiseAndReport(methodText,
                                          Id,
                                          modErrHandler::ERR_GENERAL,
                                          QStringLiteral("No row %1 in the set list").arg(Id));
            return;
        }
        list->setCurrentItem(list->topLevelItem(Id - 1));
    }

    if (list->topLevelItemCount() == 0) {
        m_ui->lstBackupFiles->hide();
        m_ui->lblBackupSet->hide();
        return;
    }
    if (list->currentItem() == nullptr) {
        list->setCurrentItem(list->topLevelItem(0));
    }

    QPointer<frmMain> self(this);
    QString name;
    const core::Result<bool> loaded = LoadBackup(false, name);
    if (!self) {
        return;
    }
    if (!loaded) {
        modErrHandler::RaiseAndReport(methodText, Id, modErrHandler::ERR_GENERAL, loaded.error());
        return;
    }
    if (QTreeWidgetItem *current = list->currentItem()) {
        m_selectedSetName = current->text(0);
        m_selectedSetRow = static_cast<qint16>(list->indexOfTopLevelItem(current) + 1);
    }
}

core::Result<bool> frmMain::LoadBackup(bool bFromFile, QString &strBackupname)
{
    QTreeWidget *list = m_ui->lstBackupSet;
    if (!strBackupname.isEmpty()) {
        SelectBackupSet(strBackupname);
    } else if (QTreeWidgetItem *current = list->currentItem()) {
        strBackupname = current->text(0);
    } else {
        return core::Result<bool>::failure(QStringLiteral("No backup set is selected"));
    }
    const int rememberedRow = list->currentItem() != nullptr ? list->indexOfTopLevelItem(list->currentItem()) : -1;

    resetFileList();

    // Pruning old versions may let events through; the window may be gone afterwards.
    QPointer<frmMain> self(this);
    const core::Result<app::LoadedSet> loaded = app::LoadSet(strBackupname);
    if (!self) {
        return core::Result<bool>::failure(QStringLiteral("The main window closed while loading"));
    }
    if (!loaded) {
        return core::Result<bool>::failure(loaded.error());
    }

    // The row of the set that was loaded, which need not be the selected one: a name that no row
    // carries still loads its file, and then no other set's row may change.
    QTreeWidgetItem *row = rowOfSet(strBackupname);
    if (loaded->outcome == app::LoadOutcome::EmptyFile) {
        if (row != nullptr) {
            markEmptySet(row);
        }
        setAvailability(app::availability::apply(availability(), app::availability::Event::EmptySetLoaded, false));
        SyncButtons();
        return false;
    }

    if (row != nullptr) {
        row->setText(column(app::SetColumn::NextRunTime), loaded->nextRunText);
    }
    const QStringList cached = bFromFile ? app::ReadFileListCache(strBackupname) : QStringList();
    if (bFromFile && QFileInfo::exists(app::FileListCachePath(strBackupname))) {
        fillFileList(cached, true);
    } else {
        fillFileList(core::shared().globalfiles, false);
    }

    const bool ran = core::shared().CurrentProject.Ran != 0;
    setAvailability(app::availability::apply(availability(), app::availability::Event::SetLoaded, ran));
    m_ui->lstBackupFiles->show();
    m_ui->lblBackupSet->show();
    SyncButtons();

    if (!bFromFile) {
        SaveFileList(strBackupname);
    }
    if (rememberedRow >= 0 && rememberedRow < list->topLevelItemCount()) {
        list->setCurrentItem(list->topLevelItem(rememberedRow));
    }
    return true;
}

void frmMain::SyncButtons()
{
    const app::availability::MenuStates menus = app::availability::SyncButtons(availability().toolbar);
    m_ui->mnuFileExecute->setEnabled(menus.mnuFileExecute);
    m_ui->mnuBackupAll->setEnabled(menus.mnuBackupAll);
    m_ui->mnuFileRestore->setEnabled(menus.mnuFileRestore);
    m_ui->mnuFileDelete->setEnabled(menus.mnuFileDelete);
    m_ui->mnuProjectSettings->setEnabled(menus.mnuProjectSettings);
}

void frmMain::StickIconOntoListView(QString &strFile, bool grayed, bool Refresh, bool bFromFile)
{
    // Excluded paths look like every other path.
    Q_UNUSED(grayed);
    Q_UNUSED(Refresh);
    const app::FileListRow row = app::MakeFileListRow(strFile, bFromFile);
    auto *item = new QTreeWidgetItem(m_ui->lstBackupFiles, QStringList(row.text));
    item->setIcon(0, iconFor(row));
}

bool frmMain::ListFolderFiles(QString &strFolder)
{
    m_ui->lstBackupFiles->clear();
    if (strFolder.endsWith(platform::pathSeparator())) {
        strFolder.chop(1);
    }
    m_images.clear();
    const QDir folder(strFolder.trimmed());
    const QStringList entries =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        QString path = strFolder + platform::pathSeparator() + entry.trimmed();
        StickIconOntoListView(path, false, false, false);
    }
    return true;
}

app::availability::State frmMain::availability() const
{
    app::availability::State state;
    state.toolbar.go = toolbarButton(QStringLiteral("go"))->isEnabled();
    state.toolbar.restore = toolbarButton(QStringLiteral("restore"))->isEnabled();
    state.toolbar.remove = toolbarButton(QStringLiteral("delete"))->isEnabled();
    state.toolbar.settings = toolbarButton(QStringLiteral("settings"))->isEnabled();
    state.buttons.go = m_ui->cmdBackup->isEnabled();
    state.buttons.restore = m_ui->cmdRestore->isEnabled();
    state.buttons.remove = m_ui->cmdDelete->isEnabled();
    state.buttons.settings = m_ui->cmdSettings->isEnabled();
    state.mnuFileSettings = m_ui->mnuFileSettings->isEnabled();
    return state;
}

void frmMain::setAvailability(const app::availability::State &state)
{
    toolbarButton(QStringLiteral("go"))->setEnabled(state.toolbar.go);
    toolbarButton(QStringLiteral("restore"))->setEnabled(state.toolbar.restore);
    toolbarButton(QStringLiteral("delete"))->setEnabled(state.toolbar.remove);
    toolbarButton(QStringLiteral("settings"))->setEnabled(state.toolbar.settings);
    m_ui->cmdBackup->setEnabled(state.buttons.go);
    m_ui->cmdRestore->setEnabled(state.buttons.restore);
    m_ui->cmdDelete->setEnabled(state.buttons.remove);
    m_ui->cmdSettings->setEnabled(state.buttons.settings);
    m_ui->mnuFileSettings->setEnabled(state.mnuFileSettings);
}

QAction *frmMain::toolbarButton(const QString &key) const
{
    const QList<QAction *> actions = m_ui->tlbTools->actions();
    for (QAction *action : actions) {
        if (action->data().toString() == key) {
            return action;
        }
    }
    Q_ASSERT_X(false, "frmMain::toolbarButton", "unknown toolbar key");
    return nullptr;
}

void frmMain::SelectBackupSet(const QString &name)
{
    QTreeWidgetItem *row = rowOfSet(name);
    if (row == nullptr) {
        return;
    }
    m_ui->lstBackupSet->setCurrentItem(row);
    m_selectedSetName = row->text(0);
    m_selectedSetRow = static_cast<qint16>(m_ui->lstBackupSet->indexOfTopLevelItem(row) + 1);
}

QTreeWidgetItem *frmMain::rowOfSet(const QString &name) const
{
    const QTreeWidget *list = m_ui->lstBackupSet;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == name) {
            return list->topLevelItem(i);
        }
    }
    return nullptr;
}

void frmMain::resetFileList()
{
    m_ui->lstBackupFiles->clear();
    m_ui->imgCombo->clear();
    m_ui->imgCombo->addItem(kAllFiles, kAllFilesKey);
    m_ui->imgCombo->setCurrentIndex(0);
    m_images.clear();
}

void frmMain::fillFileList(const QStringList &lines, bool fromFile)
{
    for (const QString &line : lines) {
        if (line.isEmpty()) {
            continue;
        }
        QString path = line;
        StickIconOntoListView(path, false, false, fromFile);
    }
}

void frmMain::SaveFileList(const QString &setName)
{
    QStringList texts;
    const QTreeWidget *list = m_ui->lstBackupFiles;
    texts.reserve(list->topLevelItemCount());
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        texts.append(list->topLevelItem(i)->text(0));
    }
    // A cache that cannot be written keeps its old content; the list on screen is what counts.
    app::SaveFileListCache(setName, texts);
}

QIcon frmMain::iconFor(const app::FileListRow &row)
{
    const QString &key = row.iconKey;
    const auto known = m_images.constFind(key);
    if (known != m_images.constEnd()) {
        return *known;
    }
    QIcon icon;
    switch (row.icon) {
    case app::RowIcon::Desktop:
        icon = m_iconProvider->icon(QFileInfo(key));
        break;
    case app::RowIcon::Folder:
        icon = m_iconProvider->icon(QFileIconProvider::Folder);
        break;
    case app::RowIcon::Unknown:
        icon = m_iconProvider->icon(QFileIconProvider::File);
        break;
    }
    m_images.insert(key, icon);
    return icon;
}

void frmMain::markEmptySet(QTreeWidgetItem *row)
{
    row->setForeground(column(app::SetColumn::ItemName), kInvalidRowColour);
    row->setText(column(app::SetColumn::ItemType), kInvalidFile);
    row->setForeground(column(app::SetColumn::ItemType), kInvalidRowColour);
    for (const app::SetColumn c : {app::SetColumn::LastRunTime,
                                   app::SetColumn::NextRunTime,
                                   app::SetColumn::NextLocation,
                                   app::SetColumn::Status}) {
        row->setText(column(c), QString());
    }
}
