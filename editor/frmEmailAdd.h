#pragma once

#include <memory>

#include <QDialog>

#include "editor/DestinationItem.h"

namespace Ui
{
class frmEmailAdd;
}

/// The e-mail destination dialog. Every address typed becomes the stored test-mail recipient.
/// After an accepted exec() the caller reads item().
class frmEmailAdd final : public QDialog
{
    Q_OBJECT

public:
    explicit frmEmailAdd(QWidget *parent = nullptr);
    ~frmEmailAdd() override;

    void LoadDetails(const editor::DestinationItem &item);
    editor::DestinationItem item() const { return m_item; }

private:
    void txtEmail_Change(const QString &text);
    void cmdSend_Click();
    void cmdOK_Click();
    bool recipientsSendable();

    const std::unique_ptr<Ui::frmEmailAdd> m_ui;
    QString m_body; ///< the row's body; the box that would edit it is not shown
    editor::DestinationItem m_item;
};
