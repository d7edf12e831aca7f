#pragma once

#include <memory>

#include <QDialog>

namespace Ui
{
class frmAbout;
}

/// The about box: product, version, owner and web site from the branding values. A click on the
/// web site opens it in the browser.
class frmAbout final : public QDialog
{
    Q_OBJECT

public:
    /// The window's load: titled, translated and filled.
    explicit frmAbout(QWidget *parent = nullptr);
    ~frmAbout() override;

    /// Makes the window known to the main window's commands and the translation-file export.
    static void RegisterFactory();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void lblWebsite_Click();

    const std::unique_ptr<Ui::frmAbout> m_ui;
};
