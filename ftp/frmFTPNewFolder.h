#pragma once

#include <memory>

#include <QDialog>

namespace Ui
{
class frmFTPNewFolder;
}

/// The prompt for a new remote folder's name. folderName() is "" when the prompt was cancelled.
class frmFTPNewFolder final : public QDialog
{
    Q_OBJECT

public:
    explicit frmFTPNewFolder(QWidget *parent = nullptr);
    ~frmFTPNewFolder() override;

    QString folderName() const { return m_folderName; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cmdCreate_Click();
    void cmdCancel_Click();

    const std::unique_ptr<Ui::frmFTPNewFolder> m_ui;
    QString m_folderName;
};
