/*
 * Runs the page on which the user gathers the files and folders to back up. The Add menu and drops
 * go through StickIconOntoListView, which turns away overlapping paths, while loading a stored set
 * calls addEntry directly. The tree widget is the only store of the chosen paths: the text of
 * column 0 is the path and its check state says whether it is wanted, and chosenPaths and validate
 * read both from there. An event filter on the tree's viewport handles drags and drops.
 */
#include "editor/FilesPage.h"
#include "ui_FilesPage.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

#include "core/Prompts.h"
#include "core/SharedState.h"
#include "editor/PageSupport.h"
#include "platform/Paths.h"

namespace editor
{
namespace
{

const QString kFilesTitle = QStringLiteral("Select a file or files to backup...");
const QString kFolderTitle = QStringLiteral("Select a folder to backup...");
const QString kAllFilesFilter = QStringLiteral("All files (*)");

// The local paths of a drag, with the platform's separators. Null data, data without URLs and
// links that are not local files add nothing, so an empty list means there is nothing to take.
QStringList localPaths(const QMimeData *data)
{
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            paths << QDir::toNativeSeparators(url.toLocalFile());
        }
    }
    return paths;
}

QIcon iconFor(const QString &path)
{
    static const QFileIconProvider provider;
    const QFileInfo info(path);
    // A stored path that is gone still shows, with the generic file icon.
    return info.exists() ? provider.icon(info) : provider.icon(QAbstractFileIconProvider::File);
}

} // namespace

FilesPage::FilesPage(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::FilesPage>())
    , m_mnuSelectSource(nullptr)
{
    m_ui->setupUi(this);
    m_mnuSelectSource = new QMenu(this);
    m_mnuSelectSource->setObjectName(QStringLiteral("mnuSelectSource"));
    m_mnuSelectSource->addAction(m_ui->mnuFolder);
    m_mnuSelectSource->addAction(m_ui->mnuFiles);

    // Drag events reach the viewport, the inner widget of the scrolling tree, so both the accept
    // flag and the filter belong there and not on the tree.
    m_ui->tvBackupList->viewport()->setAcceptDrops(true);
    m_ui->tvBackupList->viewport()->installEventFilter(this);
    selectAllOnFocus(m_ui->txtIncludeMasks);
    selectAllOnFocus(m_ui->txtExcludeMasks);

    connect(m_ui->cmdAdd, &QPushButton::clicked, this, &FilesPage::cmdAdd_Click);
    connect(m_ui->mnuFolder, &QAction::triggered, this, &FilesPage::mnuFolder_Click);
    connect(m_ui->mnuFiles, &QAction::triggered, this, &FilesPage::mnuFiles_Click);
    connect(m_ui->cmdRemove, &QPushButton::clicked, this, &FilesPage::cmdRemove_Click);
    // This signal comes for changes of colour and icon as well as of the tick, so the handler must
    // cope with calls it causes itself.
    connect(m_ui->tvBackupList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *node, int) {
        tvBackupList_NodeCheck(node);
    });
}

// Defined here because deleting m_ui needs the full Ui::FilesPage type, which the header only
// declares.
FilesPage::~FilesPage() = default;

bool FilesPage::StickIconOntoListView(const QString &strFile)
{
    // Letter case counts as it does for file names on the platform, so two spellings of one path
    // are one entry where case is ignored.
    const Qt::CaseSensitivity cs = platform::fileNameCaseSensitivity();
    // Unticked entries count too. The first overlap ends the search before anything is added, so a
    // refused path leaves the list as it was.
    for (int i = 0; i < m_ui->tvBackupList->topLevelItemCount(); ++i) {
        if (pathsOverlap(m_ui->tvBackupList->topLevelItem(i)->text(0), strFile, cs)) {
            return refuseText(this,
                              message(QStringLiteral("MSG_DUPE1")) + QStringLiteral("\n\n")
                                  + message(QStringLiteral("MSG_DUPE2")) + QStringLiteral("\n\n")
                                  + message(QStringLiteral("MSG_DUPE3")));
        }
    }
    addEntry(strFile);
    return true;
}

void FilesPage::addEntry(const QString &path)
{
    // The row is finished before it joins the tree, so setting its icon and tick raises no
    // itemChanged. It needs no colouring either, since it starts ticked.
    auto *node = new QTreeWidgetItem(QStringList{path});
    node->setIcon(0, iconFor(path));
    node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
    node->setCheckState(0, Qt::Checked);
    m_ui->tvBackupList->addTopLevelItem(node);
    m_ui->tvBackupList->setCurrentItem(node);
    m_ui->cmdRemove->setEnabled(true);
}

void FilesPage::loadRecord(const core::BackupSetRecord &record, const QStringList &globalfiles)
{
    // Rows are added to what the list holds already; nothing is cleared, so this expects a fresh
    // page. The path is the part before the first tab: "/data/a.txt", tab, date, tab, "12" gives
    // "/data/a.txt", and a line without a tab is taken whole.
    for (const QString &line : globalfiles) {
        if (!line.isEmpty()) {
            addEntry(line.section(QLatin1Char('\t'), 0, 0));
        }
    }
    if (m_ui->tvBackupList->topLevelItemCount() > 0) {
        // Each addEntry made its own row the current one, which leaves the last selected; go back
        // to the first.
        m_ui->tvBackupList->setCurrentItem(m_ui->tvBackupList->topLevelItem(0));
    }
    m_ui->txtExcludeMasks->setText(record.Exclude);
    m_ui->txtIncludeMasks->setText(record.Include);
    m_ui->chkToFolders->setChecked(record.ExcludeFolders != 0);
    scrollLeft();
}

void FilesPage::fillRecord(core::BackupSetRecord &record) const
{
    record.Exclude = m_ui->txtExcludeMasks->text();
    record.Include = m_ui->txtIncludeMasks->text();
    record.ExcludeFolders = m_ui->chkToFolders->isChecked() ? core::kYes : core::kNo;
}

std::vector<modGeneral::ChosenPath> FilesPage::chosenPaths() const
{
    std::vector<modGeneral::ChosenPath> paths;
    for (int i = 0; i < m_ui->tvBackupList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *node = m_ui->tvBackupList->topLevelItem(i);
        paths.push_back({node->checkState(0) == Qt::Checked, node->text(0)});
    }
    return paths;
}

bool FilesPage::validate()
{
    // The message appears only when the list is empty; refuse returns false, which becomes the
    // result. A list with unticked entries alone passes.
    return m_ui->tvBackupList->topLevelItemCount() > 0 || refuse(this, QStringLiteral("MSG_SPECIFY_FILES"));
}

bool FilesPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_ui->tvBackupList->viewport()) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Qt derives the enter and move events from QDropEvent, so one cast serves both. Moves
        // need an answer as well as the entry, or the drop could still be turned down on the way.
        auto *drag = static_cast<QDropEvent *>(event);
        if (!localPaths(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
        } else {
            drag->ignore();
        }
        // True keeps the event from the tree, whose own drag handling would otherwise decide about
        // it again.
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList paths = localPaths(drop->mimeData());
        // Each path is checked against the list as it stands by then. When a folder and a file
        // inside it are dropped together, the first is added and the second is refused with the
        // message, while the remaining paths still get their turn.
        for (const QString &path : paths) {
            StickIconOntoListView(path);
        }
        drop->acceptProposedAction();
        scrollLeft();
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void FilesPage::cmdAdd_Click()
{
    m_mnuSelectSource->popup(m_ui->cmdAdd->mapToGlobal(QPoint(0, m_ui->cmdAdd->height())));
}

void FilesPage::mnuFolder_Click()
{
    const QString folder = core::FileDialogs::existingFolder(this, kFolderTitle);
    if (!folder.isEmpty() && StickIconOntoListView(QDir::toNativeSeparators(folder))) {
        focusList();
    }
}

// Chosen files are added as they are named: archives on this platform carry commas in file
// names, and the user's files are never renamed here.
void FilesPage::mnuFiles_Click()
{
    const QStringList files = core::FileDialogs::openFiles(this, kFilesTitle, QString(), kAllFilesFilter);
    bool added = false;
    for (const QString &file : files) {
        // The call must stay left of the ||. With `added` first, the short circuit would skip
        // every file after the first one that was added.
        added = StickIconOntoListView(QDir::toNativeSeparators(file)) || added;
    }
    if (!files.isEmpty()) {
        scrollLeft();
    }
    if (added) {
        focusList();
    }
}

// Once something is added the focus leaves Add for the list, where Enter is the window's default
// button's (Next, OK) instead of opening Add's menu again.
void FilesPage::focusList()
{
    m_ui->tvBackupList->setFocus();
}

void FilesPage::cmdRemove_Click()
{
    QTreeWidgetItem *node = m_ui->tvBackupList->currentItem();
    // The current row can be unselected, for instance after a Ctrl+click on it; then nothing is
    // removed.
    if (node == nullptr || !node->isSelected()) {
        return;
    }
    // Deleting the item also takes it out of the tree, which then picks another current row if one
    // is left.
    delete node;
    if (m_ui->tvBackupList->topLevelItemCount() == 0) {
        m_ui->cmdRemove->setEnabled(false);
    }
}

void FilesPage::tvBackupList_NodeCheck(QTreeWidgetItem *node)
{
    const bool checked = node->checkState(0) == Qt::Checked;
    const QPalette::ColorGroup group = checked ? QPalette::Active : QPalette::Disabled;
    const QBrush brush = palette().brush(group, QPalette::Text);
    // Setting the brush raises itemChanged, which calls this method again. The second call finds
    // the brush equal and stops; without the comparison the calls would never end.
    if (node->foreground(0) != brush) {
        node->setForeground(0, brush);
    }
}

void FilesPage::scrollLeft()
{
    m_ui->tvBackupList->horizontalScrollBar()->setValue(0);
}

} // namespace editor
