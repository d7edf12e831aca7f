#include "app/frmMain.h"
#include "ui_frmMain.h"

#include <array>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLockFile>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include "app/BackupSetList.h"
#include "app/FileList.h"
#include "app/QueueHost.h"
#include "app/RunQueue.h"
#include "app/RunWindowLink.h"
#include "app/Scheduler.h"
#include "app/SetListColumns.h"
#include "app/SetLoader.h"
#include "app/ToolsAndHelp.h"
#include "app/TrayIcon.h"
#include "core/Clock.h"
#include "core/DateText.h"
#include "core/MainWindowLink.h"
#include "core/Prompts.h"
#include "core/RestoreNotice.h"
#include "core/RunLauncher.h"
#include "core/SetStore.h"
#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "core/SharedState.h"
#include "core/SystemHelpers.h"
#include "core/Wait.h"
#include "core/clsLanguages.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "platform/Paths.h"

namespace
{

// The toolbar is never shown; its buttons hold which set commands are available.
struct ToolbarButton
{
    const char *key;
    const char *caption;
    const char *toolTip;
};
constexpr ToolbarButton kToolbarButtons[] = {
    {"go", "Go !", "Execute item"},
    {"restore", "Restore", ""},
    {"delete", "Delete", "Delete item"},
    {"settings", "Settings...", "Settings..."},
};

const QColor kInvalidRowColour(255, 0, 0);
const QString kInvalidFile = QStringLiteral("Invalid file");
const QString kAllFiles = QStringLiteral("(All files)");
const QString kAllFilesKey = QStringLiteral("*.*");

using app::kTwipsPerPixel;
// The window sits 300 twips above the screen's centre.
constexpr int kCentreLift = 300 / kTwipsPerPixel;

constexpr int kTrayRetryMs = 5000;
constexpr int kTrayRefreshMs = 15000;

using app::lifecycle::kStateMaximized;
using app::lifecycle::kStateNormal;

const QString kOn = QStringLiteral("1");
const QString kOff = QStringLiteral("0");
const QString kEnglish = QStringLiteral("English");
const QString kFilenamePlaceholder = QStringLiteral("<filename>");
const QString kWebsiteRequest = QStringLiteral("Website");
// Shown when Backup is chosen while a run is still going on: one run at a time.
const QString kRunBusy = QStringLiteral("A backup is still running. Please start this one when it has finished.");

// The companions of a set file that go with it when the set is deleted, in the order deleted.
const char *const kDeletedExtensions[] = {".sbd", ".sfl", ".lst", ".inc"};

// The windows of the program that the shutdown closes, in this order.
const char *const kWindowsClosedAtExit[] = {
    "Form8",           "frmAbout",    "frmAddFTP", "frmEmailAdd",     "frmFilesAndDirectories", "frmFTPBrowse",
    "frmFTPNewFolder", "frmLanAdd",   "frmPrefs2", "frmProcessing",   "frmRestoreToNew",        "frmRestoring",
    "frmSck",          "frmSettings", "frmSplash", "frmStillRunning", "frmTimeStampSettings",   "frmVersions",
    "frmWarning",      "frmWizard",
};

int column(app::SetColumn c)
{
    return static_cast<int>(c);
}

bool canOpen(const char *formName)
{
    return modLanguages::HasFormFactory(QLatin1String(formName));
}

bool canRun()
{
    return core::runLauncher() != nullptr;
}

QString productName()
{
    return modTrevisol::branding().ProductNameText;
}

QString message(const char *id)
{
    return modLanguages::LanguageEngine().getMessages(QLatin1String(id));
}

// Shows a window of the program modally and returns when it has closed. Dialogs run their own
// loop; other windows are waited for while the event loop keeps running.
int showModal(QWidget *form)
{
    if (auto *dialog = qobject_cast<QDialog *>(form)) {
        return dialog->exec();
    }
    QPointer<QWidget> guard(form);
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
    core::waitUntil(
        [&guard] {
            return guard.isNull() || !guard->isVisible();
        },
        -1);
    return QDialog::Rejected;
}

} // namespace

frmMain::frmMain(QWidget *parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::frmMain>())
    , m_iconProvider(std::make_unique<QFileIconProvider>())
{
    m_ui->setupUi(this);
    setWindowTitle(core::shared().AppTitle);
    modIcon::SetFormIcon(this, QStringLiteral("AAA"), true);

    // Present for their keys and shortcuts, hidden for the whole run. A hidden menu takes its
    // items' shortcuts out of reach as well, and leaves the menu bar: there its underlined letter
    // would still be claimed, and Alt+B, Alt+R, Alt+T and Alt+A would only move the focus between
    // it and the button or menu the user sees.
    for (QMenu *menu : {m_ui->mnuProject, m_ui->mnuView, m_ui->mnuActions, m_ui->mnuRun, m_ui->mnuTray}) {
        menu->menuAction()->setVisible(false);
        menuBar()->removeAction(menu->menuAction());
        for (QAction *item : menu->actions()) {
            item->setShortcut(QKeySequence());
        }
    }
    m_ui->tlbTools->hide();
    m_ui->imgCombo->hide();
    m_ui->cmdRefresh->hide();
    m_ui->mnuTray->setDefaultAction(m_ui->mnuTrayOpen);
    m_ui->lstBackupFiles->header()->setSectionsClickable(true);
    m_ui->lstBackupSet->viewport()->installEventFilter(this);
    m_ui->lstBackupSet->installEventFilter(this);

    app::SetListColumns::fit(m_ui->lstBackupSet);

    for (const ToolbarButton &button : kToolbarButtons) {
        QAction *action = m_ui->tlbTools->addAction(QString::fromLatin1(button.caption));
        action->setObjectName(QString::fromLatin1(button.key));
        action->setData(QString::fromLatin1(button.key));
        action->setToolTip(QString::fromLatin1(button.toolTip));
        action->setEnabled(false);
    }

    m_tray = new app::TrayIcon(windowIcon(), m_ui->mnuTray, this);
    connect(m_tray, &app::TrayIcon::menuRequested, this, [this] {
        m_ui->mnuTray->popup(QCursor::pos());
    });
    connect(m_tray, &app::TrayIcon::doubleClicked, this, &frmMain::trayDoubleClicked);
    if (qGuiApp != nullptr) {
        connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &frmMain::sessionEnding);
    }

    m_tmrTrayIcon = new QTimer(this);
    m_tmrTrayIcon->setObjectName(QStringLiteral("tmrTrayIcon"));
    m_tmrTrayIcon->setInterval(kTrayRetryMs);
    connect(m_tmrTrayIcon, &QTimer::timeout, this, &frmMain::tmrTrayIcon_Timer);
    m_toolsAndHelp = std::make_unique<app::ToolsAndHelp>(this, [this](const QString &formName) {
        return showForm(formName);
    });
    m_queueHost = std::make_unique<QueueHost>(this);
    m_runQueue = new app::RunQueue(*m_queueHost, this);
    m_runQueue->follow(*m_ui->lstBackupSet->model(), column(app::SetColumn::NextRunTime));
    connectCommands();
    applyCommandGates();

    m_runWindowLink = std::make_unique<RunWindowLink>(this);
    core::setMainWindowLink(m_runWindowLink.get());
}

frmMain::~frmMain()
{
    // The list empties itself as it goes; the queue must not read it meanwhile.
    QObject::disconnect(m_ui->lstBackupSet->model(), nullptr, m_runQueue, nullptr);
    if (&core::mainWindowLink() == m_runWindowLink.get()) {
        core::setMainWindowLink(nullptr);
    }
}

void frmMain::connectCommands()
{
    Ui::frmMain &ui = *m_ui;
    connect(ui.mnuFileNewItem, &QAction::triggered, this, &frmMain::mnuFileNewItem_Click);
    connect(ui.mnuFileExecute, &QAction::triggered, this, &frmMain::mnuFileExecute_Click);
    connect(ui.mnuBackupAll, &QAction::triggered, this, &frmMain::mnuBackupAll_Click);
    connect(ui.mnuFileRestore, &QAction::triggered, this, &frmMain::mnuFileRestore_Click);
    connect(ui.mnuFileDelete, &QAction::triggered, this, &frmMain::mnuFileDelete_Click);
    connect(ui.mnuFileSettings, &QAction::triggered, this, &frmMain::mnuFileSettings_Click);
    connect(ui.mnuProjectSettings, &QAction::triggered, this, &frmMain::mnuProjectSettings_Click);
    connect(ui.mnu_Pref, &QAction::triggered, this, &frmMain::mnu_Pref_Click);
    connect(ui.mnuFileExit, &QAction::triggered, this, &frmMain::mnuFileExit_Click);
    connect(ui.mnuViewRefresh, &QAction::triggered, this, &frmMain::mnuViewRefresh_Click);
    connect(ui.mnuViewToolbar, &QAction::triggered, this, &frmMain::mnuViewToolbar_Click);
    connect(ui.mnuViewStatusBar, &QAction::triggered, this, &frmMain::mnuViewStatusBar_Click);
    connect(ui.mnuTrayOpen, &QAction::triggered, this, &frmMain::mnuTrayOpen_Click);
    connect(ui.mnuTrayHide, &QAction::triggered, this, &frmMain::mnuTrayHide_Click);
    connect(ui.mnuTrayClose, &QAction::triggered, this, &frmMain::mnuTrayClose_Click);
    const QList<QAction *> tools = {ui.mnuToolsItem_0, ui.mnuToolsItem_1, ui.mnuToolsItem_2};
    for (int i = 0; i < tools.size(); ++i) {
        connect(tools.at(i), &QAction::triggered, this, [this, i] {
            mnuToolsItem_Click(i);
        });
    }
    connect(ui.mnuLanguagesItem_0, &QAction::triggered, this, [this] {
        mnuLanguagesItem_Click(0);
    });
    connect(ui.mnuHelpItem_0, &QAction::triggered, this, [this] {
        mnuHelpItem_Click(0);
    });
    connect(ui.mnuAboutItem_0, &QAction::triggered, this, [this] {
        mnuAboutItem_Click(0);
    });

    connect(ui.cmdBackup, &QPushButton::clicked, this, &frmMain::mnuFileExecute_Click);
    connect(ui.cmdDelete, &QPushButton::clicked, this, &frmMain::mnuFileDelete_Click);
    connect(ui.cmdNewItem, &QPushButton::clicked, this, &frmMain::mnuFileNewItem_Click);
    connect(ui.cmdSettings, &QPushButton::clicked, this, &frmMain::mnuProjectSettings_Click);
    connect(ui.cmdRefresh, &QPushButton::clicked, this, &frmMain::cmdRefresh_Click);
    connect(ui.cmdRestore, &QPushButton::clicked, this, &frmMain::cmdRestore_Click);
    connect(ui.cmdWebsite, &QPushButton::clicked, this, &frmMain::cmdWebsite_Click);

    connect(ui.lstBackupFiles->header(), &QHeaderView::sectionClicked, this, &frmMain::lstBackupFiles_ColumnClick);
    connect(ui.imgCombo, &QComboBox::activated, this, &frmMain::imgCombo_Click);
}

// Commands that open a window of another part of the program, or start a run, are offered only
// when that part is built in.
void frmMain::applyCommandGates()
{
    Ui::frmMain &ui = *m_ui;
    ui.mnuFileNewItem->setEnabled(canOpen("frmWizard"));
    ui.cmdNewItem->setEnabled(canOpen("frmWizard"));
    ui.mnu_Pref->setEnabled(canOpen("frmPrefs2"));
    ui.mnuToolsItem_0->setEnabled(canOpen("frmExtract"));
    ui.mnuToolsItem_1->setEnabled(canOpen("frmDecrypt"));
    ui.mnuLanguagesItem_0->setEnabled(canOpen("frmLanguage"));
    ui.mnuHelpItem_0->setEnabled(canOpen("Form8"));
    ui.mnuAboutItem_0->setEnabled(canOpen("frmAbout"));
    ui.cmdWebsite->setEnabled(canOpen("frmWebsite"));
    setAvailability(m_availability);
    SyncButtons();
}

frmMain::LoadResult frmMain::Form_Load(const QStringList &arguments)
{
    core::SharedState &state = core::shared();
    const modTrevisol::Branding &brand = modTrevisol::branding();
    // An instance that ends because another one runs asks nothing and never starts its queue: two
    // log-on entries on a first start would otherwise have each ask for the language, and a set
    // fall due in the one about to end.
    if (!lockSingleInstance()) {
        return LoadResult::OtherInstance;
    }
    // The timers run from here on; they may already tick inside the language window.
    m_runQueue->start();
    m_tmrTrayIcon->start();

    const QString storedLanguage = core::Settings::get(core::Settings::Key::Language, QString());
    modLanguages::CreateLanguageEngine();
    modLanguages::CurrentLanguage() = core::Settings::get(core::Settings::Key::Language, kEnglish);
    modLanguages::RegisterDefaultMessages();
    modLanguages::LanguageEngine().ChangeLanguage(this, modLanguages::CurrentLanguage());

    if (storedLanguage.isEmpty()) {
        core::Settings::set(core::Settings::Key::Language, kEnglish);
        if (QWidget *language = modLanguages::LoadForm(QStringLiteral("frmLanguage"))) {
            showModal(language);
        }
    }

    state.LogEnabled = core::Settings::get(core::Settings::Key::chkLog) == kOn;
    state.FtpLogEnabled = core::Settings::get(core::Settings::Key::chkLog2) == kOn;
    m_ui->cmdWebsite->setText(message("MSG_WEBSITE"));

    if (!modGeneral::EnsureWorkingFolders()) {
        modGeneral::LogEvent(QStringLiteral("E: Error loading ") + brand.ProductNameText);
        modErrHandler::RaiseAndReport(QStringLiteral("frmMain.Form_Load"),
                                      modErrHandler::Missing(),
                                      modErrHandler::ERR_GENERAL,
                                      QStringLiteral("The folders \"data\" and \"tmp\" could not be created in ")
                                          + modGeneral::ProgramFolder());
        return LoadResult::Failed;
    }

    const QString version =
        QString::number(brand.MajorVersion) + QLatin1Char('.') + QString::number(brand.MinorVersion);
    modGeneral::LogEvent(QString(59, QLatin1Char('-')));
    modGeneral::LogEvent(QStringLiteral("Loading ") + brand.ProductNameText + QLatin1Char(' ') + version);
    state.AppTitle = brand.ProductNameText + QLatin1Char(' ') + version;

    if (const QScreen *display = screen()) {
        const QRect area = display->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2 - kCentreLift);
    }
    setWindowTitle(state.AppTitle);
    SyncButtons();

    const QDateTime now = core::Clock::instance().now();
    state.AppStartDate = core::datetext::shortDate(now.date());
    state.AppStartTime = core::datetext::longTime(now.time());

    LoadBackupSets(-1);
    tmrTrayIcon_Timer();

    if (app::lifecycle::IsSilentStart(arguments)) {
        m_startedInTray = true;
        state.StartedMinimized = true;
    }

    modGeneral::LogEvent(brand.ProductNameText + QStringLiteral("Started successfull"));
    modGeneral::LoadNotificationSettings();
    app::SetListColumns::applyStored(m_ui->lstBackupSet);

    if (core::Settings::get(core::Settings::Key::showHelp) == kOn && canOpen("Form8")) {
        if (QWidget *help = modLanguages::LoadForm(QStringLiteral("Form8"))) {
            // Its load has opened the help file; it shows nothing and needs no events to do so.
            help->show();
            modLanguages::UnloadForm(QStringLiteral("Form8"));
            core::Settings::set(core::Settings::Key::showHelp, kOff);
        }
    }

    if (core::Settings::get(core::Settings::Key::chkMin) == kOn) {
        setWindowState(windowState() | Qt::WindowMinimized);
        m_startedInTray = true;
        state.StartedMinimized = true;
    }
    return LoadResult::Loaded;
}

void frmMain::ShowAfterLoad()
{
    if (!m_startedInTray) {
        show();
        m_ui->lstBackupSet->setFocus();
        return;
    }
    m_startedInTray = false;
    core::shared().StartedMinimized = false;
    hideToTray();
}

bool frmMain::lockSingleInstance()
{
    const QString folder = modGeneral::ProgramFolder();
    QDir().mkpath(folder);
    m_instanceLock =
        std::make_unique<QLockFile>(folder + QLatin1Char('/') + QLatin1String(app::lifecycle::kInstanceLockName));
    // A lock left by a process that has ended is taken over; age alone never frees it.
    m_instanceLock->setStaleLockTime(0);
    if (m_instanceLock->tryLock(0)) {
        return true;
    }
    // A folder where no lock can be written cannot tell; the program starts then.
    return m_instanceLock->error() != QLockFile::LockFailedError;
}

void frmMain::closeEvent(QCloseEvent *event)
{
    if (m_ending) {
        event->accept();
        return;
    }
    const app::lifecycle::UnloadMode mode = m_pendingUnloadMode != app::lifecycle::UnloadMode::CloseBox
                                                ? m_pendingUnloadMode
                                            : event->spontaneous() ? app::lifecycle::UnloadMode::CloseBox
                                                                   : app::lifecycle::UnloadMode::FromCode;
    m_pendingUnloadMode = app::lifecycle::UnloadMode::CloseBox;
    const app::lifecycle::CloseDecision decision =
        app::lifecycle::DecideClose(m_forceExit,
                                    mode,
                                    core::Settings::get(core::Settings::Key::chkAlwaysExit),
                                    core::Settings::get(core::Settings::Key::chkNoShow));
    m_forceExit = decision.forceExit;
    if (decision.hide) {
        hideToTray();
        m_ui->mnuTrayHide->setEnabled(false);
    }
    if (decision.close) {
        if (waitForRunBeforeExit()) {
            event->ignore();
            return;
        }
        event->accept();
        Form_Unload();
        return;
    }
    if (decision.showNotice) {
        showStillRunningNotice();
    }
    event->ignore();
}

// The program cannot end under a run: the run window and what it delivers with would be freed
// while the run still works in them. The run is cancelled instead, and the program ends when
// the run has returned (RunWindowLink::runReturned).
bool frmMain::waitForRunBeforeExit()
{
    const core::RunLauncher *launcher = core::runLauncher();
    if (launcher == nullptr || !launcher->isRunning()) {
        return false;
    }
    m_exitAfterRun = true;
    m_forceExit = true;
    m_runQueue->stop();
    hide();
    core::shared().CancelRequested = true;
    return true;
}

void frmMain::sessionEnding()
{
    m_pendingUnloadMode = app::lifecycle::UnloadMode::SessionEnds;
    m_forceExit = true;
}

void frmMain::Form_Unload()
{
    m_ending = true;
    m_runQueue->stop();
    m_tmrTrayIcon->stop();

    app::SetListColumns::store(m_ui->lstBackupSet);
    for (const char *form : kWindowsClosedAtExit) {
        modLanguages::UnloadForm(QLatin1String(form));
    }
    m_tray->remove();
    modGeneral::LogEvent(productName() + QStringLiteral(" closed"));
    m_forceExit = false;
    m_instanceLock.reset();
    emit ended();
}

void frmMain::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized)) {
        core::shared().MainWindowState = (windowState() & Qt::WindowMaximized) ? kStateMaximized : kStateNormal;
        m_minimisedForTray = false;
    }
    QMainWindow::changeEvent(event);
}

bool frmMain::inTray() const
{
    return !isVisible() || m_minimisedForTray;
}

void frmMain::hideToTray()
{
    if (app::TrayIcon::available() && m_tray->isPlaced()) {
        hide();
        return;
    }
    // Without a notification area the window waits on the task bar instead of vanishing.
    showMinimized();
    m_minimisedForTray = true;
}

void frmMain::showStillRunningNotice()
{
    showForm(QStringLiteral("frmStillRunning"));
}

QWidget *frmMain::showForm(const QString &formName)
{
    QWidget *form = modLanguages::LoadForm(formName);
    if (form == nullptr) {
        return nullptr;
    }
    form->show();
    form->raise();
    form->activateWindow();
    return form;
}

void frmMain::tmrTrayIcon_Timer()
{
    const bool placed = m_tray->place(productName());
    m_tmrTrayIcon->setInterval(placed ? kTrayRefreshMs : kTrayRetryMs);
}

void frmMain::trayDoubleClicked()
{
    if (inTray()) {
        m_minimisedForTray = false;
        show();
        m_ui->mnuTrayHide->setEnabled(true);
    }
    raise();
    activateWindow();
}

// ---- Runs ----------------------------------------------------------------------------------

void frmMain::refreshLastRunTime(const QString &setName)
{
    QTreeWidgetItem *row = rowOfSet(setName);
    const std::optional<app::SetListRow> fresh = app::ReadBackupSetRow(setName);
    if (row != nullptr && fresh) {
        row->setText(column(app::SetColumn::LastRunTime), fresh->text(app::SetColumn::LastRunTime));
    }
}

void frmMain::mnuFileExecute_Click()
{
    core::RunLauncher *launcher = core::runLauncher();
    core::SharedState &state = core::shared();
    QTreeWidgetItem *current = m_ui->lstBackupSet->currentItem();
    if (launcher == nullptr || current == nullptr) {
        return;
    }
    const int index = m_ui->lstBackupSet->indexOfTopLevelItem(current) + 1;
    const QString name = current->text(column(app::SetColumn::ItemName));
    // A start is taken once: while one loads its set or waits for it, another click on its set
    // starts nothing. Another set's Backup then joins the queue behind it, once, rather than
    // being dropped without a word.
    if (m_startingByHand) {
        return;
    }
    if (m_runQueue->startByHandWaits()) {
        if (name != m_runQueue->startByHandName() && !m_runQueue->scheduleQueue().contains(name)) {
            m_runQueue->queueRow(index - 1);
        }
        return;
    }
    if (launcher->isRunning()) {
        core::MessageBox::show(this, core::MessageBox::Icon::Information, state.AppTitle, kRunBusy);
        return;
    }
    // A set that another activity holds (its load prunes it and waits on a server) starts once
    // that activity is done: a run now would start from version lines the pruning takes out. So
    // does any set while a restore goes on: the run would take the event loop from the restore,
    // whose Cancel would go unanswered until the run ended, and could prune the version it reads.
    if (app::RunQueue::isSetHeld(name) || core::isRestoreGoingOn()) {
        m_runQueue->queueStartByHand(name, index);
        return;
    }
    const QPointer<frmMain> self(this);
    m_startingByHand = true;
    const std::optional<core::SetValue> set = loadCurrentRow(Reload::Always);
    if (!self) {
        return;
    }
    m_startingByHand = false;
    if (!set) {
        return;
    }
    // The load may have let events through: a run, a restore or another activity of the set may
    // have begun meanwhile. The start then waits and loads its set afresh. Another row loaded
    // meanwhile changes nothing: the run takes the set its own load gave.
    if (launcher->isRunning() || core::isRestoreGoingOn() || app::RunQueue::isSetHeld(set->name)) {
        m_runQueue->queueStartByHand(set->name, index);
        return;
    }
    state.SelectedSetIndex = index;
    m_runQueue->startRun(*set, core::RunRequest::Origin::RunNow);
}

std::optional<core::SetValue> frmMain::loadCurrentRow(Reload reload, IfUnreadable ifUnreadable)
{
    // A command acts on the set the highlighted row shows: the row may have been reached with the
    // keyboard, which loads nothing, and the set loaded before must never be run, edited or
    // restored in its place.
    QTreeWidgetItem *current = m_ui->lstBackupSet->currentItem();
    if (current == nullptr) {
        return std::nullopt;
    }
    QString setName = current->text(column(app::SetColumn::ItemName));
    const core::SharedState &state = core::shared();
    if (reload == Reload::WhenAnother && state.CurrentProject.ItemName == setName && !state.CurrentProjectFile.isEmpty()
        && state.CurrentProject.Loading == 0) {
        return core::loadedSet(setName);
    }
    const QPointer<frmMain> self(this);
    core::SetValue set;
    const core::Result<bool> loaded = LoadBackup(false, setName, &set);
    if (!self) {
        return std::nullopt;
    }
    if (loaded.ok() && !*loaded) {
        setAvailability(app::availability::apply(availability(), app::availability::Event::EmptySetLoaded, false));
        SyncButtons();
        return std::nullopt;
    }
    if (!loaded.ok()) {
        // A damaged set says why, and the editor opens it all the same for the user to mend it:
        // its commands stay offered.
        const core::Result<QString> toMend = ifUnreadable == IfUnreadable::OpenToMend
                                                 ? app::LoadSetToMend(setName)
                                                 : core::Result<QString>::failure(loaded.error());
        const QString why = toMend ? *toMend : loaded.error();
        if (!why.isEmpty()) {
            core::MessageBox::show(this, core::MessageBox::Icon::Warning, core::shared().AppTitle, why);
        }
        // The set as far as it reads, just put into the shared state by the load to mend.
        return toMend ? std::optional<core::SetValue>(core::loadedSet(setName)) : std::nullopt;
    }
    return set;
}

QWidget *frmMain::showFormOnSet(const QString &formName, const core::SetValue &set)
{
    // The window copies the loaded set as it is built, without letting events through. It gets
    // the set its command loaded, whatever another load put into the shared state meanwhile, and
    // the main window keeps the set it shows.
    const core::SetValue shown = core::loadedSet(m_selectedSetName);
    core::putLoadedSet(set);
    QWidget *form = showForm(formName);
    core::putLoadedSet(shown);
    return form;
}

void frmMain::mnuBackupAll_Click()
{
    const QMessageBox::StandardButton answer =
        core::MessageBox::show(this,
                               core::MessageBox::Icon::NoIcon,
                               message("MSG_SURE3"),
                               message("MSG_SURE1") + QStringLiteral("\n\n") + message("MSG_SURE2"),
                               QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        return;
    }
    m_runQueue->queueAll();
}

// ---- Commands -------------------------------------------------------------------------------

void frmMain::mnuFileNewItem_Click()
{
    QWidget *wizard = modLanguages::LoadForm(QStringLiteral("frmWizard"));
    if (wizard == nullptr) {
        return;
    }
    QPointer<frmMain> self(this);
    // A wizard that finishes accepted has saved its set and had the list reloaded with the new
    // set selected (core::MainWindowLink::reloadSetList).
    if (showModal(wizard) == QDialog::Accepted && self) {
        newItem = true;
    }
    if (self) {
        newItem = false;
    }
}

void frmMain::mnuFileRestore_Click()
{
    cmdRestore_Click();
}

void frmMain::cmdRestore_Click()
{
    if (!canOpen("frmVersions")) {
        return;
    }
    // A cancel left over from an ended run must not stop the restore before it begins; the cancel
    // of a run that goes on is that run's, and opening a restore never withdraws it.
    const core::RunLauncher *launcher = core::runLauncher();
    if (launcher == nullptr || !launcher->isRunning()) {
        core::shared().CancelRequested = false;
    }
    const QPointer<frmMain> self(this);
    const std::optional<core::SetValue> set = loadCurrentRow(Reload::WhenAnother);
    if (!set || !self) {
        return;
    }
    // The version window lists its set's versions when it loads, so it loads afresh.
    modLanguages::UnloadForm(QStringLiteral("frmVersions"));
    showFormOnSet(QStringLiteral("frmVersions"), *set);
}

void frmMain::mnuFileSettings_Click()
{
    mnuProjectSettings_Click();
}

void frmMain::mnuProjectSettings_Click()
{
    if (!canOpen("frmSettings")) {
        return;
    }
    const QPointer<frmMain> self(this);
    const std::optional<core::SetValue> set = loadCurrentRow(Reload::WhenAnother, IfUnreadable::OpenToMend);
    if (!set || !self) {
        return;
    }
    Modified = false;
    showFormOnSet(QStringLiteral("frmSettings"), *set);
}

void frmMain::mnu_Pref_Click()
{
    showForm(QStringLiteral("frmPrefs2"));
}

void frmMain::mnuFileDelete_Click()
{
    QTreeWidgetItem *row = m_ui->lstBackupSet->currentItem();
    if (row == nullptr) {
        return;
    }
    const QString name = row->text(column(app::SetColumn::ItemName));
    QString question = message("MSG_CONFIRM_DELETION");
    question.replace(kFilenamePlaceholder, name);
    const QMessageBox::StandardButton answer = core::MessageBox::show(this,
                                                                      core::MessageBox::Icon::Warning,
                                                                      core::shared().AppTitle,
                                                                      question,
                                                                      QMessageBox::Yes | QMessageBox::No,
                                                                      QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        return;
    }

    // Only the set's own files go: the name is checked so that it cannot reach outside "data".
    const core::Result<QString> setFile = modGeneral::SetFilePath(name);
    if (setFile) {
        QString base = *setFile;
        base.chop(static_cast<int>(qstrlen(modGeneral::kSetFileExtension)));
        for (const char *extension : kDeletedExtensions) {
            // A companion that is missing or cannot be removed is passed over.
            QFile::remove(base + QLatin1String(extension));
        }
    }

    setAvailability(app::availability::apply(availability(), app::availability::Event::SetDeleted, false));
    SyncButtons();
    LoadBackupSets(-1);
}

void frmMain::mnuFileExit_Click()
{
    m_forceExit = true;
    close();
}

void frmMain::mnuTrayClose_Click()
{
    mnuFileExit_Click();
}

void frmMain::mnuToolsItem_Click(int Index)
{
    m_toolsAndHelp->tool(Index);
}

void frmMain::mnuLanguagesItem_Click(int Index)
{
    Q_UNUSED(Index);
    m_toolsAndHelp->language();
}

void frmMain::mnuHelpItem_Click(int Index)
{
    Q_UNUSED(Index);
    m_toolsAndHelp->help();
}

void frmMain::mnuAboutItem_Click(int Index)
{
    Q_UNUSED(Index);
    m_toolsAndHelp->about();
}

void frmMain::mnuTrayOpen_Click()
{
    if (inTray()) {
        m_minimisedForTray = false;
        setWindowState(core::shared().MainWindowState == kStateMaximized ? Qt::WindowMaximized : Qt::WindowNoState);
        show();
        m_ui->mnuTrayHide->setEnabled(true);
    }
    raise();
    activateWindow();
}

void frmMain::mnuTrayHide_Click()
{
    // Another window of the program on screen keeps the main window up: it comes to the front.
    // Only the program's own windows count, not what the toolkit shows on its own (the tray
    // icon's window, menus, tool tips).
    const QList<QWidget *> windows = modLanguages::LoadedForms();
    for (const QWidget *window : windows) {
        if (window != this && window->isWindow() && window->isVisible()) {
            raise();
            activateWindow();
            return;
        }
    }
    hideToTray();
    m_ui->mnuTrayHide->setEnabled(false);
    if (core::Settings::get(core::Settings::Key::chkAlwaysExit) == kOff
        && core::Settings::get(core::Settings::Key::chkNoShow) == kOff) {
        showStillRunningNotice();
    }
}

void frmMain::mnuViewRefresh_Click()
{
    LoadBackupSets(-1);
}

void frmMain::mnuViewToolbar_Click()
{
    m_ui->tlbTools->setVisible(m_ui->mnuViewToolbar->isChecked());
}

void frmMain::mnuViewStatusBar_Click()
{
    m_ui->StatusBar1->setVisible(m_ui->mnuViewStatusBar->isChecked());
}

void frmMain::cmdWebsite_Click()
{
    if (!canOpen("frmWebsite")) {
        return;
    }
    core::shared().WebsiteRequest = kWebsiteRequest;
    modLanguages::LoadForm(QStringLiteral("frmWebsite"));
}

void frmMain::cmdRefresh_Click()
{
    QString name;
    LoadBackup(false, name);
}

// ---- List interaction -----------------------------------------------------------------------

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->lstBackupSet && event->type() == QEvent::KeyRelease
        && !static_cast<QKeyEvent *>(event)->isAutoRepeat()) {
        lstBackupSet_KeyUp();
        return QMainWindow::eventFilter(watched, event);
    }
    if (watched != m_ui->lstBackupSet->viewport()) {
        return QMainWindow::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_leftButtonDown = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
        break;
    case QEvent::MouseButtonRelease: {
        // The row is chosen on the press; the click loads it before the release sets what the
        // loaded set offers.
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        if (QTreeWidgetItem *item = m_ui->lstBackupSet->itemAt(pos)) {
            lstBackupSet_ItemClick(item);
        }
        lstBackupSet_MouseUp(pos);
        break;
    }
    case QEvent::MouseButtonDblClick:
        // The second press of a double click arrives as this event.
        m_leftButtonDown = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
        lstBackupSet_DblClick();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::lstBackupSet_ItemClick(QTreeWidgetItem *item)
{
    QTreeWidget *list = m_ui->lstBackupSet;
    if (list->currentItem() != item) {
        list->setCurrentItem(item);
    }
    QPointer<frmMain> self(this);
    QString name;
    const quint64 loadsBefore = m_loads;
    const core::Result<bool> loaded = LoadBackup(false, name);
    if (!self) {
        return;
    }
    // A load made while this one waited has selected its own row by now (and the list may have been
    // built afresh, the item gone with it).
    if (m_loads > loadsBefore + 1) {
        return;
    }
    if (!loaded.ok()) {
        m_selectedSetRow = static_cast<qint16>(core::shared().SelectedSetIndex);
        return;
    }
    if (QTreeWidgetItem *row = rowOfSet(name)) {
        m_selectedSetName = name;
        m_selectedSetRow = static_cast<qint16>(list->indexOfTopLevelItem(row) + 1);
    }
}

// A row reached with the keys is loaded as a click loads it, once the key is let go (not at each
// row a held key passes): the file pane and the commands offered follow the highlighted row.
void frmMain::lstBackupSet_KeyUp()
{
    QTreeWidgetItem *current = m_ui->lstBackupSet->currentItem();
    if (current == nullptr || current->text(column(app::SetColumn::ItemName)) == m_selectedSetName) {
        return;
    }
    const QPointer<frmMain> self(this);
    lstBackupSet_ItemClick(current);
    if (!self) {
        return;
    }
    using app::availability::Event;
    const core::BackupSetRecord &loaded = core::shared().CurrentProject;
    const Event event = loaded.Loading != 0 ? Event::ReleasedOnRowLoading : Event::ReleasedOnRow;
    setAvailability(app::availability::apply(availability(), event, loaded.Ran != 0));
    SyncButtons();
}

void frmMain::lstBackupSet_MouseUp(const QPoint &pos)
{
    using app::availability::Event;
    QTreeWidget *list = m_ui->lstBackupSet;
    const core::BackupSetRecord &loaded = core::shared().CurrentProject;
    Event event = Event::ReleasedOnRow;
    if (list->itemAt(pos) == nullptr) {
        list->setCurrentItem(nullptr);
        list->clearSelection();
        event = Event::ReleasedBesideRows;
    } else if (loaded.Loading != 0) {
        event = Event::ReleasedOnRowLoading;
    }
    setAvailability(app::availability::apply(availability(), event, loaded.Ran != 0));
    SyncButtons();
}

void frmMain::lstBackupSet_DblClick()
{
    if (m_leftButtonDown && m_ui->mnuProjectSettings->isEnabled()) {
        mnuProjectSettings_Click();
    }
}

void frmMain::lstBackupFiles_ColumnClick(int column)
{
    m_fileSortOrder = m_fileSortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_ui->lstBackupFiles->header()->setSortIndicator(column, m_fileSortOrder);
    m_ui->lstBackupFiles->sortItems(column, m_fileSortOrder);
}

void frmMain::imgCombo_Click(int index)
{
    if (index == 0) {
        QString name;
        LoadBackup(false, name);
        return;
    }
    QString folder = m_ui->imgCombo->itemData(index).toString();
    ListFolderFiles(folder);
}

void frmMain::LoadBackupSets(qint16 Id)
{
    const QString methodText = QStringLiteral("frmMain.LoadBackupSets(Id)");
    QTreeWidget *list = m_ui->lstBackupSet;
    list->clear();
    m_ui->lstBackupFiles->clear();

    const QList<app::SetListRow> rows = app::ListBackupSets();
    for (const app::SetListRow &row : rows) {
        auto *item = new QTreeWidgetItem(list, QStringList(row.columns.begin(), row.columns.end()));
        setStatusCell(item, item->text(column(app::SetColumn::Status)), row.statusTip);
        if (!row.valid) {
            for (int c = 0; c < app::kSetColumnCount; ++c) {
                item->setForeground(c, kInvalidRowColour);
            }
        }
    }

    if (Id > -1) {
        if (Id < 1 || Id > list->topLevelItemCount()) {
            modErrHandler::RaiseAndReport(methodText,
                                          Id,
                                          modErrHandler::ERR_GENERAL,
                                          QStringLiteral("No row %1 in the set list").arg(Id));
            return;
        }
        list->setCurrentItem(list->topLevelItem(Id - 1));
    }

    if (list->topLevelItemCount() == 0) {
        m_ui->lstBackupFiles->hide();
        m_ui->lblBackupSet->hide();
        return;
    }
    if (list->currentItem() == nullptr) {
        list->setCurrentItem(list->topLevelItem(0));
    }

    QPointer<frmMain> self(this);
    QString name;
    const core::Result<bool> loaded = LoadBackup(false, name);
    if (!self) {
        return;
    }
    if (!loaded) {
        modErrHandler::RaiseAndReport(methodText, Id, modErrHandler::ERR_GENERAL, loaded.error());
        return;
    }
    if (QTreeWidgetItem *current = list->currentItem()) {
        m_selectedSetName = current->text(0);
        m_selectedSetRow = static_cast<qint16>(list->indexOfTopLevelItem(current) + 1);
    }
}

core::Result<bool> frmMain::LoadBackup(bool bFromFile, QString &strBackupname, core::SetValue *loadedSet)
{
    QTreeWidget *list = m_ui->lstBackupSet;
    if (!strBackupname.isEmpty()) {
        SelectBackupSet(strBackupname);
    } else if (QTreeWidgetItem *current = list->currentItem()) {
        strBackupname = current->text(0);
    } else {
        return core::Result<bool>::failure(QStringLiteral("No backup set is selected"));
    }
    const int rememberedRow = list->currentItem() != nullptr ? list->indexOfTopLevelItem(list->currentItem()) : -1;

    resetFileList();

    // Pruning old versions may let events through; the window may be gone afterwards, and a load
    // made meanwhile (a click or a key on another row) owns the window then.
    const quint64 thisLoad = ++m_loads;
    QPointer<frmMain> self(this);
    const core::Result<app::LoadedSet> loaded = app::LoadSet(strBackupname);
    if (!self) {
        return core::Result<bool>::failure(QStringLiteral("The main window closed while loading"));
    }
    if (!loaded) {
        return core::Result<bool>::failure(loaded.error());
    }
    const bool overtaken = thisLoad != m_loads;

    // The row of the set that was loaded, which need not be the selected one: a name that no row
    // carries still loads its file, and then no other set's row may change.
    QTreeWidgetItem *row = rowOfSet(strBackupname);
    if (loaded->outcome == app::LoadOutcome::EmptyFile) {
        if (row != nullptr) {
            markEmptySet(row);
        }
        if (overtaken) {
            return false;
        }
        setAvailability(app::availability::apply(availability(), app::availability::Event::EmptySetLoaded, false));
        offerCommandsOfSelectedRow(row, false);
        SyncButtons();
        return false;
    }

    if (row != nullptr) {
        row->setText(column(app::SetColumn::NextRunTime), loaded->nextRunText);
    }
    if (loadedSet != nullptr) {
        *loadedSet = loaded->set;
    }
    if (overtaken) {
        // The file pane, the commands offered and the selection are the later load's.
        return true;
    }
    const QStringList cached = bFromFile ? app::ReadFileListCache(strBackupname) : QStringList();
    if (bFromFile && QFileInfo::exists(app::FileListCachePath(strBackupname))) {
        fillFileList(cached, true);
    } else {
        fillFileList(loaded->set.files, false);
    }

    const bool ran = loaded->set.record.Ran != 0;
    setAvailability(app::availability::apply(availability(), app::availability::Event::SetLoaded, ran));
    offerCommandsOfSelectedRow(row, ran);
    m_ui->lstBackupFiles->show();
    m_ui->lblBackupSet->show();
    SyncButtons();

    if (!bFromFile) {
        SaveFileList(strBackupname);
    }
    if (rememberedRow >= 0 && rememberedRow < list->topLevelItemCount()) {
        list->setCurrentItem(list->topLevelItem(rememberedRow));
    }
    return true;
}

// A row selected by code (the list reloaded after the wizard, the editor or a run) offers the
// commands a click on it would: the buttons do not wait for the user to click the row again.
void frmMain::offerCommandsOfSelectedRow(const QTreeWidgetItem *loadedRow, bool ran)
{
    if (loadedRow == nullptr || loadedRow != m_ui->lstBackupSet->currentItem()) {
        return;
    }
    using app::availability::Event;
    const Event event = core::shared().CurrentProject.Loading != 0 ? Event::ReleasedOnRowLoading : Event::ReleasedOnRow;
    setAvailability(app::availability::apply(availability(), event, ran));
}

void frmMain::SyncButtons()
{
    const app::availability::MenuStates menus = app::availability::SyncButtons(m_availability.toolbar);
    m_ui->mnuFileExecute->setEnabled(menus.mnuFileExecute && canRun());
    m_ui->mnuBackupAll->setEnabled(menus.mnuBackupAll && canRun());
    m_ui->mnuFileRestore->setEnabled(menus.mnuFileRestore && canOpen("frmVersions"));
    m_ui->mnuFileDelete->setEnabled(menus.mnuFileDelete);
    m_ui->mnuProjectSettings->setEnabled(menus.mnuProjectSettings && canOpen("frmSettings"));
}

void frmMain::StickIconOntoListView(QString &strFile, bool grayed, bool Refresh, bool bFromFile)
{
    // Excluded paths look like every other path.
    Q_UNUSED(grayed);
    Q_UNUSED(Refresh);
    const app::FileListRow row = app::MakeFileListRow(strFile, bFromFile);
    auto *item = new QTreeWidgetItem(m_ui->lstBackupFiles, QStringList(row.text));
    item->setIcon(0, iconFor(row));
}

bool frmMain::ListFolderFiles(QString &strFolder)
{
    m_ui->lstBackupFiles->clear();
    if (strFolder.endsWith(platform::pathSeparator())) {
        strFolder.chop(1);
    }
    m_images.clear();
    const QDir folder(strFolder.trimmed());
    const QStringList entries =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        QString path = strFolder + platform::pathSeparator() + entry.trimmed();
        StickIconOntoListView(path, false, false, false);
    }
    return true;
}

app::availability::State frmMain::availability() const
{
    return m_availability;
}

// The flags live in the hidden toolbar; the controls the user sees also need the part of the
// program that the command opens.
void frmMain::setAvailability(const app::availability::State &state)
{
    m_availability = state;
    toolbarButton(QStringLiteral("go"))->setEnabled(state.toolbar.go);
    toolbarButton(QStringLiteral("restore"))->setEnabled(state.toolbar.restore);
    toolbarButton(QStringLiteral("delete"))->setEnabled(state.toolbar.remove);
    toolbarButton(QStringLiteral("settings"))->setEnabled(state.toolbar.settings);
    m_ui->cmdBackup->setEnabled(state.buttons.go && canRun());
    m_ui->cmdRestore->setEnabled(state.buttons.restore && canOpen("frmVersions"));
    m_ui->cmdDelete->setEnabled(state.buttons.remove);
    m_ui->cmdSettings->setEnabled(state.buttons.settings && canOpen("frmSettings"));
    m_ui->mnuFileSettings->setEnabled(state.mnuFileSettings && canOpen("frmSettings"));
}

QAction *frmMain::toolbarButton(const QString &key) const
{
    const QList<QAction *> actions = m_ui->tlbTools->actions();
    for (QAction *action : actions) {
        if (action->data().toString() == key) {
            return action;
        }
    }
    Q_ASSERT_X(false, "frmMain::toolbarButton", "unknown toolbar key");
    return nullptr;
}

void frmMain::SelectBackupSet(const QString &name)
{
    QTreeWidgetItem *row = rowOfSet(name);
    if (row == nullptr) {
        return;
    }
    m_ui->lstBackupSet->setCurrentItem(row);
    m_selectedSetName = row->text(0);
    m_selectedSetRow = static_cast<qint16>(m_ui->lstBackupSet->indexOfTopLevelItem(row) + 1);
}

QTreeWidgetItem *frmMain::rowOfSet(const QString &name) const
{
    const QTreeWidget *list = m_ui->lstBackupSet;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == name) {
            return list->topLevelItem(i);
        }
    }
    return nullptr;
}

void frmMain::resetFileList()
{
    m_ui->lstBackupFiles->clear();
    m_ui->imgCombo->clear();
    m_ui->imgCombo->addItem(kAllFiles, kAllFilesKey);
    m_ui->imgCombo->setCurrentIndex(0);
    m_images.clear();
}

void frmMain::fillFileList(const QStringList &lines, bool fromFile)
{
    for (const QString &line : lines) {
        if (line.isEmpty()) {
            continue;
        }
        QString path = line;
        StickIconOntoListView(path, false, false, fromFile);
    }
}

void frmMain::SaveFileList(const QString &setName)
{
    QStringList texts;
    const QTreeWidget *list = m_ui->lstBackupFiles;
    texts.reserve(list->topLevelItemCount());
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        texts.append(list->topLevelItem(i)->text(0));
    }
    // A cache that cannot be written keeps its old content; the list on screen is what counts.
    app::SaveFileListCache(setName, texts);
}

QIcon frmMain::iconFor(const app::FileListRow &row)
{
    const QString &key = row.iconKey;
    const auto known = m_images.constFind(key);
    if (known != m_images.constEnd()) {
        return *known;
    }
    QIcon icon;
    switch (row.icon) {
    case app::RowIcon::Desktop:
        icon = m_iconProvider->icon(QFileInfo(key));
        break;
    case app::RowIcon::Folder:
        icon = m_iconProvider->icon(QFileIconProvider::Folder);
        break;
    case app::RowIcon::Unknown:
        icon = m_iconProvider->icon(QFileIconProvider::File);
        break;
    }
    m_images.insert(key, icon);
    return icon;
}

void frmMain::UpdateSetAfterRun(const core::BackupSetRecord &set,
                                const QString &setFile,
                                const QString &sStatus,
                                const QString &sDuration)
{
    QString name = QFileInfo(setFile).fileName();
    name.chop(static_cast<int>(qstrlen(modGeneral::kSetFileExtension)));
    // The run's own set, which need not be the selected one any more.
    QTreeWidgetItem *row = rowOfSet(name);
    if (row == nullptr) {
        return;
    }
    const core::Result<QString> read = modGeneral::ReadSetText(setFile);
    const QString text = read ? *read : QString();
    if (!sStatus.contains(QLatin1String("FAILURE"), Qt::CaseInsensitive)) {
        // The time the file holds is the run's start: the next Run now hands exactly this time to
        // the incremental filter, so a file changed during this run is taken again.
        QString lastRun =
            modGeneral::GetValue(modGeneral::CutSection(text, QStringLiteral("STATS")), QStringLiteral("LastRunTime"));
        if (lastRun.isEmpty()) {
            lastRun = core::datetext::defaultDateTime(core::Clock::instance().now());
        }
        row->setText(column(app::SetColumn::LastRunTime), lastRun);
    }
    setStatusCell(row, sStatus, app::statusToolTip(sStatus, modGeneral::CutSection(text, QStringLiteral("STATS"))));
    // The set file names the next location as a load and a restart read it ("All (LAN, FTP)" for a
    // set that sends each run everywhere), not the destination the run has just delivered to.
    Q_UNUSED(set);
    if (const std::optional<app::SetListRow> fresh = app::ReadBackupSetRow(name); fresh && fresh->valid) {
        row->setText(column(app::SetColumn::NextLocation), fresh->text(app::SetColumn::NextLocation));
    }
    if (!sDuration.isEmpty()) {
        row->setText(column(app::SetColumn::Duration), sDuration);
    }
    if (!text.isEmpty() && setFile == core::shared().CurrentProjectFile) {
        m_ui->lstBackupFiles->clear();
        fillFileList(modGeneral::CutSection(text, QStringLiteral("FILES")).split(QStringLiteral("\r\n")), false);
    }
}

void frmMain::ShowRunFailure(const QString &setName, const QString &sStatus)
{
    QTreeWidgetItem *row = rowOfSet(setName);
    if (row == nullptr) {
        return;
    }
    setStatusCell(row, sStatus);
    for (int c = 0; c < app::kSetColumnCount; ++c) {
        row->setForeground(c, kInvalidRowColour);
    }
}

void frmMain::setStatusCell(QTreeWidgetItem *row, const QString &status, const QString &toolTip)
{
    // A failure names its reason at length: the whole text shows where the column cuts it off.
    row->setText(column(app::SetColumn::Status), status);
    row->setToolTip(column(app::SetColumn::Status), toolTip.isEmpty() ? status : toolTip);
}

void frmMain::markEmptySet(QTreeWidgetItem *row)
{
    row->setForeground(column(app::SetColumn::ItemName), kInvalidRowColour);
    row->setText(column(app::SetColumn::ItemType), kInvalidFile);
    row->setForeground(column(app::SetColumn::ItemType), kInvalidRowColour);
    for (const app::SetColumn c : {app::SetColumn::LastRunTime,
                                   app::SetColumn::NextRunTime,
                                   app::SetColumn::NextLocation,
                                   app::SetColumn::Status}) {
        row->setText(column(c), QString());
    }
}
