#pragma once

#include <memory>

#include <QList>
#include <QWidget>

#include "core/BackupSetRecord.h"
#include "editor/DestinationItem.h"
#include "editor/SetPageRules.h"

class QDialog;
class QMenu;

namespace Ui
{
class DestinationsPage;
}

namespace editor
{

/// The destinations page: the list of folders, FTP servers and e-mail addresses a set delivers
/// to, the dialogs that add and change them, and the rotation choice.
class DestinationsPage final : public QWidget
{
    Q_OBJECT

public:
    explicit DestinationsPage(PageMode mode, QWidget *parent = nullptr);
    ~DestinationsPage() override;

    /// The rows in list order.
    QList<DestinationItem> items() const;
    /// Fills the list and the rotation from a loaded set (destinations 1 to DestCount).
    void loadRecord(const core::BackupSetRecord &record);
    /// DestCount, the destinations and RotationType. The list never holds more rows than a set
    /// can keep.
    void fillRecord(core::BackupSetRecord &record) const;
    /// The page's check: at least one destination. Shows the message when it fails.
    bool validate();
    /// Gives the focus to where the page starts: Add while the list is empty, else the list.
    void focusFirstControl();

private:
    void cmdAddNewDest_Click();
    void mnuLocalLANFolder_Click();
    void mnuFTPLocation_Click();
    void mnuEmailAddress_Click();
    void cmdDestDetails_Click();
    void cmdRemoveDest_Click();

    /// False, with a message, when the list already holds as many rows as a set can keep.
    bool roomForAnother();
    /// Shows the dialog modally and adds its row (or rewrites the selected one) on OK.
    template <typename Dialog>
    void runDialog(bool rewriteSelected);
    void appendItem(const DestinationItem &item);
    void writeRow(int row, const DestinationItem &item);
    int selectedRow() const;

    const std::unique_ptr<Ui::DestinationsPage> m_ui;
    QMenu *m_mnuNewDestination;
    PageMode m_mode;
};

} // namespace editor
