#pragma once

#include <memory>

#include <QDialog>

#include "editor/DestinationItem.h"

namespace Ui
{
class frmLanAdd;
}

/// The folder destination dialog. After an accepted exec() the caller reads item().
class frmLanAdd final : public QDialog
{
    Q_OBJECT

public:
    explicit frmLanAdd(QWidget *parent = nullptr);
    ~frmLanAdd() override;

    void LoadDetails(const editor::DestinationItem &item);
    editor::DestinationItem item() const { return m_item; }

private:
    void tbSearchFolder_ButtonClick();
    void cmdOK_Click();

    const std::unique_ptr<Ui::frmLanAdd> m_ui;
    editor::DestinationItem m_item;
};
