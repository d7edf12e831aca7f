#pragma once

#include "app/frmMain.h"
#include "core/MainWindowLink.h"

/// The run window's view of the main window (core::MainWindowLink). A separate object, because
/// the link's names (window, isVisible, isMinimized) would otherwise hide QWidget's own.
class frmMain::RunWindowLink final : public core::MainWindowLink
{
public:
    explicit RunWindowLink(frmMain *main);

    QWidget *window() const override;
    bool isVisible() const override;
    bool isMinimized() const override;
    void restoreWindowState() override;
    void minimizeToTray() override;
    void LoadBackup(bool bFromFile, const QString &strBackupname) override;
    void reloadSetList(const QString &selectName) override;
    void UpdateSetAfterRun(const core::BackupSetRecord &set,
                           const QString &setFile,
                           const QString &sStatus,
                           const QString &sDuration) override;
    void ShowRunFailure(const QString &setName, const QString &sStatus) override;
    void runReturned() override;
    void checkDueSets() override;

private:
    frmMain *const m_main;
};
