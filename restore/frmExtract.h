#pragma once

#include <memory>

#include <QDialog>

namespace Ui
{
class frmExtract;
}

/// The File Extractor: unpacks a zip archive into a folder outside any restore, asking before it
/// replaces a file. It shows "Finished Extracting" only when every entry was written; a failure,
/// every entry refused because it would leave the target folder and every file kept because the
/// user chose to keep it are shown in its status text. A ".bf" file is sent to the decryptor.
class frmExtract final : public QDialog
{
    Q_OBJECT

public:
    explicit frmExtract(QWidget *parent = nullptr);
    ~frmExtract() override;

    static void RegisterFactory();

    QString statusText() const;

    void Command1_Click();
    void Command2_Click();

private:
    void setStatus(const QString &text);

    const std::unique_ptr<Ui::frmExtract> m_ui;
};
