#include "app/RunWindowLink.h"

#include <QPointer>
#include <QTimer>

#include "app/Lifecycle.h"
#include "app/RunQueue.h"
#include "app/SetLoader.h"
#include "core/SharedState.h"
#include "core/modErrHandler.h"

frmMain::RunWindowLink::RunWindowLink(frmMain *main)
    : m_main(main)
{}

QWidget *frmMain::RunWindowLink::window() const
{
    return m_main;
}

bool frmMain::RunWindowLink::isVisible() const
{
    return m_main->isVisible() && !m_main->m_minimisedForTray;
}

bool frmMain::RunWindowLink::isMinimized() const
{
    return m_main->isMinimized();
}

void frmMain::RunWindowLink::restoreWindowState()
{
    m_main->setWindowState(core::shared().MainWindowState == app::lifecycle::kStateMaximized ? Qt::WindowMaximized
                                                                                             : Qt::WindowNoState);
}

void frmMain::RunWindowLink::minimizeToTray()
{
    m_main->hideToTray();
}

void frmMain::RunWindowLink::LoadBackup(bool bFromFile, const QString &strBackupname)
{
    if (!strBackupname.isEmpty()) {
        // A run names its own set: that set's versions are pruned and its row shows what its
        // file now holds, whatever row the user has selected meanwhile; the selected set is
        // then loaded again, and the selection stays where the user put it.
        app::PruneSet(strBackupname);
        m_main->refreshLastRunTime(strBackupname);
    }
    QString name;
    const core::Result<bool> loaded = m_main->LoadBackup(bFromFile, name);
    if (!loaded.ok()) {
        modErrHandler::RaiseAndReport(QStringLiteral("frmMain.LoadBackup(bFromFile,strBackupname)"),
                                      QVariantList{bFromFile, strBackupname},
                                      modErrHandler::ERR_GENERAL,
                                      loaded.error());
    }
}

void frmMain::RunWindowLink::reloadSetList(const QString &selectName)
{
    QString name = selectName.isEmpty() ? m_main->m_selectedSetName : selectName;
    QPointer<frmMain> main(m_main);
    m_main->LoadBackupSets(-1);
    if (main && !name.isEmpty() && m_main->rowOfSet(name) != nullptr && m_main->m_selectedSetName != name) {
        // Selects that row and loads its set (the run's LoadBackup above keeps the selection).
        QString selected = name;
        m_main->LoadBackup(false, selected);
    }
}

void frmMain::RunWindowLink::UpdateSetAfterRun(const core::BackupSetRecord &set,
                                               const QString &setFile,
                                               const QString &sStatus,
                                               const QString &sDuration)
{
    m_main->UpdateSetAfterRun(set, setFile, sStatus, sDuration);
}

void frmMain::RunWindowLink::ShowRunFailure(const QString &setName, const QString &sStatus)
{
    m_main->ShowRunFailure(setName, sStatus);
}

void frmMain::RunWindowLink::runReturned()
{
    if (m_main->m_exitAfterRun) {
        // Queued, so that the run window's handler has returned before the windows go.
        QTimer::singleShot(0, m_main, &frmMain::mnuFileExit_Click);
    }
}

void frmMain::RunWindowLink::checkDueSets()
{
    m_main->m_runQueue->tmrScheduler_Timer();
}
