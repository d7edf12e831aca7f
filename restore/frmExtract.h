#pragma once

#include <memory>

#include <QDialog>

namespace Ui
{
class frmExtract;
}

/// The File Extractor: unpacks a zip archive into a folder outside any restore. It shows
/// "Finished Extracting" only when everything was extracted; a failure, and every entry refused
/// because it would leave the target folder, is shown in its status text.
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
