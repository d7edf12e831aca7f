#pragma once

#include <memory>

#include <QDialog>

namespace Ui
{
class frmStillRunning;
}

/// The still-running notice, shown when the main window goes to the notification area. Its two
/// boxes store "chkNoShow" = "1" and "chkAlwaysExit" = "1" when ticked; the second also closes
/// the program. Opened while "chkAlwaysExit" is "1", it stays out of sight and closes the
/// program at once.
class frmStillRunning final : public QDialog
{
    Q_OBJECT

public:
    static constexpr char kFormName[] = "frmStillRunning";

    /// The window's load.
    explicit frmStillRunning(QWidget *parent = nullptr);
    ~frmStillRunning() override;

    /// Makes the window known to the main window's commands and the translation-file export.
    static void RegisterFactory();

private:
    void cmdOK_Click();

    const std::unique_ptr<Ui::frmStillRunning> m_ui;
};
