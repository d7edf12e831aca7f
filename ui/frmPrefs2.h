#pragma once

#include <memory>

#include <QDialog>

namespace Ui
{
class frmPrefs2;
}

/// The preferences window: start-up, logging and close switches, the defaults proposed for new
/// folder and FTP destinations, and the mail account of every mail the program sends. It has no
/// OK or Cancel: each change is written to its setting the moment it is made, and opening the
/// window writes nothing. The main window shows it modeless, the set pages modally.
class frmPrefs2 final : public QDialog
{
    Q_OBJECT

public:
    /// The window's load: translated and filled from the settings.
    explicit frmPrefs2(QWidget *parent = nullptr);
    ~frmPrefs2() override;

    /// Makes the window known to the main window's commands, the mail client, the set pages and
    /// the translation-file export.
    static void RegisterFactory();

private:
    void Form_Load();
    void connectFields();
    void showStoredRunAtStart();
    void chkRunAtStart_Click();
    void Combo3_Click(int index);
    void cmdBrowse_Click();
    void cmdTest_Click();

    const std::unique_ptr<Ui::frmPrefs2> m_ui;
    /// True while the load puts stored values into the controls, so nothing is written back.
    bool m_loading = false;
};
