#include "editor/frmSettings.h"
#include "ui_frmSettings.h"

#include <QFile>
#include <QPushButton>
#include <QTabBar>

#include "core/Clock.h"
#include "core/MainWindowLink.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"
#include "editor/ArchivePage.h"
#include "editor/DestinationsPage.h"
#include "editor/FilesPage.h"
#include "editor/PageSupport.h"
#include "editor/SchedulePage.h"
#include "editor/SetPages.h"
#include "editor/TimeStampPage.h"

namespace editor
{
namespace
{

enum Tab
{
    FilesTab,
    DestinationsTab,
    TimeStampsTab,
    ArchiveTab,
    ScheduleTab,
};

const QColor kMarked(0xC0, 0x00, 0x00);

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

frmSettings::frmSettings(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmSettings>())
{
    m_ui->setupUi(this);
    m_pages = SetPages::placeInto(PageMode::Editor,
                                  {m_ui->pctStep2, m_ui->pctStep3, m_ui->pctStep4, m_ui->pctStep5, m_ui->pctStep6});

    const core::SharedState &state = core::shared();
    m_record = state.CurrentProject;
    m_text = state.CurrentProjectText;
    m_setFile = state.CurrentProjectFile;
    m_fileBytes = fileBytes(m_setFile);
    m_storedFiles = state.globalfiles;
    m_versions = state.globalVersions;

    modLanguages::LanguageEngine().ChangeLanguage(this, modLanguages::CurrentLanguage());
    // The title names the set the window edits, whatever row the main window shows meanwhile.
    setWindowTitle(windowTitle() + QStringLiteral(" - ") + m_record.ItemName);
    fillPages();

    connect(m_ui->TSMenu, &QTabWidget::currentChanged, this, &frmSettings::TSMenu_Click);
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &frmSettings::cmdOK_Click);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

frmSettings::~frmSettings() = default;

bool frmSettings::StickIconOntoListView(const QString &strFile)
{
    return m_pages.files->StickIconOntoListView(strFile);
}

void frmSettings::fillPages()
{
    m_pages.files->loadRecord(m_record, m_storedFiles);
    m_pages.destinations->loadRecord(m_record);
    m_pages.timeStamps->loadRecord(m_record);
    m_pages.archive->loadRecord(m_record);
    m_pages.schedule->loadRecord(m_record.Schedule, core::Clock::instance().now());

    // Values the pages cannot show are marked and kept as stored unless the user changes them.
    core::BackupSetRecord shown;
    if (m_record.Compression < 0 || m_record.Compression > 2) {
        m_pages.archive->fillRecord(shown);
        m_shownBadCompression = shown.Compression;
        markOutOfRange(ArchiveTab,
                       QStringLiteral("The stored compression (%1) is not one of the choices here; it is kept unless "
                                      "you choose one.")
                           .arg(m_record.Compression));
    }
    if (m_record.RotationType != 1 && m_record.RotationType != 2) {
        m_pages.destinations->fillRecord(shown);
        m_shownBadRotation = shown.RotationType;
        markOutOfRange(DestinationsTab,
                       QStringLiteral("The stored rotation (%1) is not one of the choices here; it is kept unless you "
                                      "choose one.")
                           .arg(m_record.RotationType));
    }
}

void frmSettings::markOutOfRange(int tab, const QString &why)
{
    m_ui->TSMenu->tabBar()->setTabTextColor(tab, kMarked);
    m_ui->TSMenu->setTabToolTip(tab, why);
    m_ui->TSMenu->widget(tab)->setToolTip(why);
}

SetEdits frmSettings::edits() const
{
    core::BackupSetRecord r = m_record;
    m_pages.files->fillRecord(r);
    m_pages.destinations->fillRecord(r);
    m_pages.timeStamps->fillRecord(r);
    m_pages.archive->fillRecord(r);
    m_pages.schedule->fillRecord(r);

    SetEdits e;
    e.Exclude = r.Exclude;
    e.Include = r.Include;
    e.ExcludeFolders = r.ExcludeFolders != 0;
    if (!m_shownBadCompression || *m_shownBadCompression != r.Compression) {
        e.Compression = r.Compression;
    }
    if (!m_shownBadRotation || *m_shownBadRotation != r.RotationType) {
        e.RotationType = r.RotationType;
    }
    e.UseTimeStamp = r.UseTimeStamp != 0;
    e.timeStamps = m_pages.timeStamps->settings();
    // The set file's Incremental key is not what makes a run incremental (BackupType is), and
    // the editor never changes the backup type.
    e.Incremental = false;
    e.ProtectData = r.ProtectData;
    e.BFPassword = r.BFPassword;
    e.ZIPName = r.ZIPName;
    e.schedule = r.Schedule;
    e.files = m_pages.files->chosenPaths();
    e.destinations = m_pages.destinations->items();
    e.storedFiles = m_storedFiles;
    e.versions = m_versions;
    return e;
}

// QTabWidget has no veto: a refused change puts the page that was left back in front.
void frmSettings::TSMenu_Click(int index)
{
    if (index == m_shownTab) {
        return;
    }
    if (!ValidateStep(m_shownTab)) {
        const QSignalBlocker block(m_ui->TSMenu);
        m_ui->TSMenu->setCurrentIndex(m_shownTab);
        return;
    }
    m_shownTab = index;
}

bool frmSettings::ValidateStep(int tab)
{
    switch (tab) {
    case FilesTab:
        return m_pages.files->validate();
    case DestinationsTab:
        return m_pages.destinations->validate();
    case ArchiveTab:
        return m_pages.archive->validate();
    case ScheduleTab:
        return m_pages.schedule->validate();
    default:
        return true;
    }
}

void frmSettings::cmdOK_Click()
{
    if (ValidateStep(m_shownTab) && Apply()) {
        accept();
    }
}

bool frmSettings::Apply()
{
    if (fileBytes(m_setFile) != m_fileBytes) {
        return refuseText(this,
                          QStringLiteral("The backup set's file has changed since these properties were opened, so "
                                         "they were not saved. Close this window and open the properties again."));
    }
    const core::Result<QString> applied = editor::Apply(m_text, edits());
    if (!applied) {
        return refuseText(this, applied.error());
    }
    QString text = *applied;
    const core::Status saved = modGeneral::SaveProject(m_setFile, text);
    if (!saved) {
        return refuseText(this,
                          QStringLiteral("The backup set could not be saved.") + QStringLiteral("\r\n")
                              + saved.error());
    }
    m_text = text + QStringLiteral("\r\n");
    m_fileBytes = fileBytes(m_setFile);
    core::SharedState &state = core::shared();
    if (state.CurrentProjectFile == m_setFile) {
        state.CurrentProjectText = m_text;
    }
    core::mainWindowLink().reloadSetList(QString());
    return true;
}

} // namespace editor
