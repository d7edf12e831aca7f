#pragma once

#include <memory>

#include <QDialog>

#include "editor/DestinationItem.h"

namespace Ui
{
class frmAddFTP;
}

/// The FTP destination dialog. It opens with the stored FTP defaults; LoadDetails() shows a row
/// to change instead. After an accepted exec() the caller reads item().
class frmAddFTP final : public QDialog
{
    Q_OBJECT

public:
    explicit frmAddFTP(QWidget *parent = nullptr);
    ~frmAddFTP() override;

    void LoadDetails(const editor::DestinationItem &item);
    editor::DestinationItem item() const { return m_item; }

private:
    void cmdBrowse_Click();
    void cmdOK_Click();
    void saveFirstDefaults();

    const std::unique_ptr<Ui::frmAddFTP> m_ui;
    editor::DestinationItem m_item;
};
