/*
 * Shows one line per version recorded for the current set and turns the selected line into a
 * restore job. The constructor reads the set from core::shared() once and keeps the result in
 * m_rows, parallel to the tree: item n shows m_rows[n]. Both restore buttons get their job from
 * chosenJob(), which maps the selection back to a row or refuses it with a message; they then open
 * the next window and close this one.
 */
#include "restore/frmVersions.h"
#include "ui_frmVersions.h"

#include "core/MainWindowLink.h"
#include "core/Prompts.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/modLanguages.h"
#include "restore/FormSupport.h"
#include "restore/frmRestoreToNew.h"
#include "restore/frmSelectFiles.h"

namespace
{

constexpr char kFormName[] = "frmVersions";
constexpr char kUnreadable[] = "This version's record cannot be read, so it cannot be restored.";

} // namespace

frmVersions::frmVersions(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmVersions>())
{
    m_ui->setupUi(this);
    restore::forms::prepare(this, kFormName);
    connect(m_ui->cmdContinue, &QPushButton::clicked, this, &frmVersions::cmdContinue_Click);
    connect(m_ui->cmdRestoreToNewLocation, &QPushButton::clicked, this, &frmVersions::cmdRestoreToNewLocation_Click);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &frmVersions::cmdCancel_Click);

    const core::SharedState &state = core::shared();
    setWindowTitle(windowTitle() + QStringLiteral(" - ") + state.CurrentProject.ItemName);
    m_rows = restore::versionRows(modGeneral::ReadVersionsSection(state.CurrentProjectFile),
                                  state.CurrentProject,
                                  state.CurrentProjectFile);
    // An unreadable version gets an item too, with the reason in its third column. Leaving it out,
    // or sorting the tree, would shift the positions chosenJob() relies on.
    for (const restore::VersionRow &row : std::as_const(m_rows)) {
        auto *item = new QTreeWidgetItem(m_ui->lvArchives);
        item->setText(0, row.type);
        item->setText(1, row.date);
        item->setText(2,
                      row.readable ? row.details
                                   : QStringLiteral("(cannot be read: ") + row.details + QLatin1Char(')'));
        item->setText(3, row.compression);
        item->setText(4, row.encryption);
    }
    for (int column = 0; column < m_ui->lvArchives->columnCount(); ++column) {
        m_ui->lvArchives->resizeColumnToContents(column);
    }
    // The newest version is chosen from the start: the row that shows the focus is the one the
    // buttons take, and the arrow keys move the choice.
    if (m_ui->lvArchives->topLevelItemCount() > 0) {
        m_ui->lvArchives->setCurrentItem(m_ui->lvArchives->topLevelItem(0));
    }
}

frmVersions::~frmVersions() = default;

void frmVersions::RegisterFactory()
{
    modLanguages::RegisterFormFactory(QString::fromUtf8(kFormName), [] {
        return new frmVersions(core::mainWindowLink().window());
    });
}

const restore::RestoreJob *frmVersions::chosenJob()
{
    const int index = m_ui->lvArchives->indexOfTopLevelItem(m_ui->lvArchives->currentItem());
    // An item can be current without being selected, so both are tested. The index test comes
    // first: it is negative when there is no current item, and the second half would then
    // dereference null.
    if (index < 0 || !m_ui->lvArchives->currentItem()->isSelected()) {
        core::MessageBox::show(this,
                               core::MessageBox::Icon::Information,
                               core::shared().AppTitle,
                               restore::forms::message("MSG_RESTORE"));
        return nullptr;
    }
    const restore::VersionRow &row = m_rows.at(index);
    if (!row.readable) {
        core::MessageBox::show(this,
                               core::MessageBox::Icon::Warning,
                               core::shared().AppTitle,
                               QString::fromUtf8(kUnreadable));
        return nullptr;
    }
    // Points into m_rows, so it is valid only as long as this window is; both callers use it
    // before they close.
    return &row.job;
}

void frmVersions::cmdContinue_Click()
{
    // With no versions there is nothing to choose, so the window closes without the message of
    // chosenJob().
    if (m_rows.isEmpty()) {
        close();
        return;
    }
    const restore::RestoreJob *job = chosenJob();
    if (job == nullptr) {
        return;
    }
    // A copy, so that clearing newRoot leaves the row's own job unchanged; the empty root stands
    // for the previous location.
    restore::RestoreJob previous = *job;
    previous.newRoot.clear();
    // The next window gets this one's parent, because as a child it would be destroyed together
    // with this window.
    frmSelectFiles::open(previous, parentWidget());
    close();
}

void frmVersions::cmdRestoreToNewLocation_Click()
{
    if (m_rows.isEmpty()) {
        return;
    }
    const restore::RestoreJob *job = chosenJob();
    if (job == nullptr) {
        return;
    }
    restore::forms::showInFront(new frmRestoreToNew(*job, parentWidget()));
    close();
}

void frmVersions::cmdCancel_Click()
{
    close();
}
