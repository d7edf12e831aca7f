#pragma once

#include <memory>
#include <optional>

#include <QDialog>

#include "ftp/FtpBrowser.h"

class QTimer;

namespace ftp
{
class FtpBrowseModel;
}

namespace Ui
{
class frmFTPBrowse;
}

/// The remote-folder browser: a window over ftp::FtpBrowser. It connects 100 ms after it opens
/// (only when a browse was requested), lists the start folder and hands the chosen folder back
/// through chosenFolder() after Ok. Closing it in any way ends its running waits first.
class frmFTPBrowse final : public QDialog
{
    Q_OBJECT

public:
    explicit frmFTPBrowse(const ftp::FtpBrowseSettings &settings = {}, QWidget *parent = nullptr);
    ~frmFTPBrowse() override;

    /// The folder chosen with Ok; nothing after Cancel or a close.
    std::optional<QString> chosenFolder() const { return m_chosen; }
    const ftp::FtpBrowser &browser() const { return *m_browser; }

    /// Shows the browser modally for the FTP dialog's fields; the chosen folder, or nothing.
    static std::optional<QString> browse(QWidget *parent, const ftp::FtpBrowseSettings &settings);
    static void RegisterFactory();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Timer1_Timer();
    void ListView1_DblClick();
    void cmdMKDIR_Click();
    void cmdSelect_Click();
    void cmdCancel_Click();
    void refresh();
    int selectedRow() const;
    void setColumnWidths();

    const std::unique_ptr<Ui::frmFTPBrowse> m_ui;
    const std::unique_ptr<ftp::FtpBrowser> m_browser;
    ftp::FtpBrowseSettings m_settings;
    ftp::FtpBrowseModel *m_model = nullptr;
    QTimer *m_timer = nullptr;
    bool m_requested = false;
    std::optional<QString> m_chosen;
};
