/*
 * Keeps a set's destinations as rows of a tree widget, which is the only store: kind and details
 * are the visible columns, and the full field list hangs on the first column as item data.
 * loadRecord turns stored destinations into rows and fillRecord turns rows back into destinations.
 * In between, the menu and the Details button open a dialog through runDialog, which appends a row
 * or rewrites the selected one. The row limit is checked before a dialog for a new row opens, so
 * the user does not fill one in for nothing.
 */
#include "editor/DestinationsPage.h"
#include "ui_DestinationsPage.h"

#include <QDialog>
#include <QHeaderView>
#include <QMenu>

#include "core/Prompts.h"
#include "core/Settings.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "editor/PageSupport.h"
#include "editor/frmAddFTP.h"
#include "editor/frmEmailAdd.h"
#include "editor/frmLanAdd.h"

namespace editor
{
namespace
{

// Item data role under which column 0 carries the fields as a QStringList; writeRow sets it and
// items reads it.
constexpr int kFieldsRole = Qt::UserRole;
const QString kPrefsForm = QStringLiteral("frmPrefs2");
const QString kEditorSmtp1 = QStringLiteral("SMTP email settings have not been entered.");
const QString kEditorSmtp2 = QStringLiteral("Please enter email details before using this type of destination");
// The set file holds DEST1 to DEST30; a 31st row could never be stored.
const QString kListFull =
    QStringLiteral("A backup set can hold at most %1 destinations. Please remove one before adding another.")
        .arg(core::kMaxDestinations);

void showPreferencesModally()
{
    QWidget *prefs = modLanguages::LoadForm(kPrefsForm);
    // A dialog blocks here until it is closed. Any other widget is only shown, blocking the other
    // windows, and the call returns at once. Without a form nothing opens.
    if (auto *dialog = qobject_cast<QDialog *>(prefs)) {
        dialog->exec();
    } else if (prefs != nullptr) {
        prefs->setWindowModality(Qt::ApplicationModal);
        prefs->show();
    }
}

} // namespace

DestinationsPage::DestinationsPage(PageMode mode, QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::DestinationsPage>())
    , m_mnuNewDestination(nullptr)
    , m_mode(mode)
{
    m_ui->setupUi(this);
    m_ui->lvDestinations->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The page owns the menu as its parent. It is built after setupUi because the three actions it
    // lists are created there.
    m_mnuNewDestination = new QMenu(this);
    m_mnuNewDestination->setObjectName(mode == PageMode::Wizard ? QStringLiteral("mnuNewDestination")
                                                                : QStringLiteral("mnuSelectDest"));
    m_mnuNewDestination->addAction(m_ui->mnuLocalLANFolder);
    m_mnuNewDestination->addAction(m_ui->mnuFTPLocation);
    m_mnuNewDestination->addAction(m_ui->mnuEmailAddress);

    connect(m_ui->cmdAddNewDest, &QPushButton::clicked, this, &DestinationsPage::cmdAddNewDest_Click);
    connect(m_ui->mnuLocalLANFolder, &QAction::triggered, this, &DestinationsPage::mnuLocalLANFolder_Click);
    connect(m_ui->mnuFTPLocation, &QAction::triggered, this, &DestinationsPage::mnuFTPLocation_Click);
    connect(m_ui->mnuEmailAddress, &QAction::triggered, this, &DestinationsPage::mnuEmailAddress_Click);
    connect(m_ui->cmdDestDetails, &QPushButton::clicked, this, &DestinationsPage::cmdDestDetails_Click);
    connect(m_ui->cmdRemoveDest, &QPushButton::clicked, this, &DestinationsPage::cmdRemoveDest_Click);
    connect(m_ui->lvDestinations, &QTreeWidget::itemDoubleClicked, this, &DestinationsPage::cmdDestDetails_Click);
    // Details edits the selected row: without one there is nothing to open.
    connect(m_ui->lvDestinations, &QTreeWidget::itemSelectionChanged, this, [this] {
        m_ui->cmdDestDetails->setEnabled(selectedRow() >= 0);
    });
    // No selection signal has come yet, so the button's first state is set by hand.
    m_ui->cmdDestDetails->setEnabled(false);
}

DestinationsPage::~DestinationsPage() = default;

QList<DestinationItem> DestinationsPage::items() const
{
    QList<DestinationItem> rows;
    for (int i = 0; i < m_ui->lvDestinations->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = m_ui->lvDestinations->topLevelItem(i);
        rows.append({row->text(0), row->text(1), row->data(0, kFieldsRole).toStringList()});
    }
    return rows;
}

void DestinationsPage::loadRecord(const core::BackupSetRecord &record)
{
    // The limit keeps a too large stored count from reading past the Dest entries, and a negative
    // one makes the loop do nothing.
    const int count = std::min<int>(record.DestCount, core::kMaxDestinations);
    for (int i = 1; i <= count; ++i) {
        // Entries of an unknown type get no row, so the numbering can close up: with three entries
        // and the second unknown, the third becomes row 2 and is saved as destination 2.
        if (const auto item = itemFromRecord(record.Dest[static_cast<std::size_t>(i)])) {
            appendItem(*item);
        }
    }
    (record.RotationType == 2 ? m_ui->optRotation_1 : m_ui->optRotation_0)->setChecked(true);
}

void DestinationsPage::fillRecord(core::BackupSetRecord &record) const
{
    const QList<DestinationItem> rows = items();
    const int count = std::min<int>(static_cast<int>(rows.size()), core::kMaxDestinations);
    // Entries above this count keep whatever the record held; loadRecord does not read that far.
    record.DestCount = static_cast<qint16>(count);
    for (int i = 0; i < count; ++i) {
        if (const auto dest = recordFromItem(rows.at(i))) {
            // Rows count from 0 but destinations from 1, so row 0 goes to Dest[1].
            record.Dest[static_cast<std::size_t>(i + 1)] = *dest;
        }
    }
    // loadRecord selects optRotation_0 for any value other than 2, so a stored 0, for example, is
    // saved as 1.
    record.RotationType = m_ui->optRotation_0->isChecked() ? 1 : 2;
}

bool DestinationsPage::validate()
{
    // refuse runs only when the list is empty, and its result is then the answer.
    return m_ui->lvDestinations->topLevelItemCount() > 0
           || refuse(this, QStringLiteral("MSG_DESTINATIONS_NOT_DEFINED"));
}

void DestinationsPage::cmdAddNewDest_Click()
{
    // The point is the button's lower left corner, so the menu drops down below it. popup returns
    // at once; the choice arrives later through the actions' triggered signals.
    m_mnuNewDestination->popup(m_ui->cmdAddNewDest->mapToGlobal(QPoint(0, m_ui->cmdAddNewDest->height())));
}

void DestinationsPage::mnuLocalLANFolder_Click()
{
    if (roomForAnother()) {
        runDialog<frmLanAdd>(false);
    }
}

void DestinationsPage::mnuFTPLocation_Click()
{
    if (roomForAnother()) {
        runDialog<frmAddFTP>(false);
    }
}

void DestinationsPage::mnuEmailAddress_Click()
{
    // Checked before the mail settings, so a full list does not send the user to the preferences
    // for a row that could not be added.
    if (!roomForAnother()) {
        return;
    }
    // Both the recipient and the server must be set. If either is missing, the user gets a message
    // and the preferences, and has to choose the e-mail entry again afterwards, since no
    // destination dialog follows.
    if (!core::Settings::get(core::Settings::Key::txtEmailTo, QString()).isEmpty()
        && !core::Settings::get(core::Settings::Key::txtServer).isEmpty()) {
        runDialog<frmEmailAdd>(false);
        return;
    }
    // The wizard looks its two lines up by message key, while the editor shows the fixed texts
    // defined above.
    if (m_mode == PageMode::Wizard) {
        core::MessageBox::show(this,
                               core::MessageBox::Icon::NoIcon,
                               modTrevisol::branding().ProductNameText,
                               message(QStringLiteral("MSG_SMTP1")) + QLatin1Char('\n')
                                   + message(QStringLiteral("MSG_SMTP2")));
    } else {
        inform(this, kEditorSmtp1 + QLatin1Char('\n') + kEditorSmtp2);
    }
    showPreferencesModally();
}

void DestinationsPage::cmdDestDetails_Click()
{
    const int row = selectedRow();
    if (row < 0) {
        return;
    }
    // The kind word in the row's first column decides the dialog; a word destinationType does not
    // know opens none.
    switch (destinationType(m_ui->lvDestinations->topLevelItem(row)->text(0))) {
    case 1:
        runDialog<frmLanAdd>(true);
        break;
    case 2:
        runDialog<frmAddFTP>(true);
        break;
    case 3:
        runDialog<frmEmailAdd>(true);
        break;
    default:
        break;
    }
}

void DestinationsPage::cmdRemoveDest_Click()
{
    const int row = selectedRow();
    if (row >= 0) {
        // takeTopLevelItem only detaches the row and hands its ownership over, so it must be
        // deleted here.
        delete m_ui->lvDestinations->takeTopLevelItem(row);
    }
}

bool DestinationsPage::roomForAnother()
{
    return m_ui->lvDestinations->topLevelItemCount() < core::kMaxDestinations || refuseText(this, kListFull);
}

// Each Dialog type needs a constructor taking a parent, LoadDetails, exec and an item method
// giving the finished row. The row index is taken before the dialog opens and used again after it
// closes; this holds because the modal dialog keeps the user from changing the list meanwhile.
// Cancelling leaves the list as it was.
template <typename Dialog>
void DestinationsPage::runDialog(bool rewriteSelected)
{
    const int row = selectedRow();
    if (rewriteSelected && row < 0) {
        return;
    }
    Dialog dialog(this);
    if (rewriteSelected) {
        dialog.LoadDetails(items().at(row));
    }
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    if (rewriteSelected) {
        writeRow(row, dialog.item());
    } else {
        appendItem(dialog.item());
        // The focus leaves Add for the new row, where Enter is the window's default button's again.
        m_ui->lvDestinations->setCurrentItem(
            m_ui->lvDestinations->topLevelItem(m_ui->lvDestinations->topLevelItemCount() - 1));
        m_ui->lvDestinations->setFocus();
    }
}

void DestinationsPage::appendItem(const DestinationItem &item)
{
    // The row goes in empty and writeRow fills it, so new and rewritten rows are set up by the
    // same code. Adding it does not select it; runDialog does that for a row the user made.
    m_ui->lvDestinations->addTopLevelItem(new QTreeWidgetItem());
    writeRow(m_ui->lvDestinations->topLevelItemCount() - 1, item);
}

void DestinationsPage::focusFirstControl()
{
    if (m_ui->lvDestinations->topLevelItemCount() == 0) {
        m_ui->cmdAddNewDest->setFocus();
        return;
    }
    // A current row is left alone, so coming back to the page keeps the user's place. Otherwise
    // the first row is made current, which also selects it and so enables Details.
    if (m_ui->lvDestinations->currentItem() == nullptr) {
        m_ui->lvDestinations->setCurrentItem(m_ui->lvDestinations->topLevelItem(0));
    }
    m_ui->lvDestinations->setFocus();
}

// The row must already exist, as topLevelItem gives null for any other index. Kind, details and
// fields are written together because recordFromItem reads the fields according to the kind.
void DestinationsPage::writeRow(int row, const DestinationItem &item)
{
    QTreeWidgetItem *node = m_ui->lvDestinations->topLevelItem(row);
    node->setText(0, item.kind);
    node->setText(1, item.details);
    node->setData(0, kFieldsRole, item.fields);
}

int DestinationsPage::selectedRow() const
{
    QTreeWidgetItem *node = m_ui->lvDestinations->currentItem();
    // The current row can be unselected, for example after a Ctrl+click on it. It then counts as
    // no selection, so Details and Remove leave it alone.
    if (node == nullptr || !node->isSelected()) {
        return -1;
    }
    return m_ui->lvDestinations->indexOfTopLevelItem(node);
}

} // namespace editor
