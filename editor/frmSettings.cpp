/*
 * Edits a stored backup set on tabbed pages and merges the result into its file. The constructor
 * copies the set out of the shared state and fillPages spreads that copy over the pages. On OK the
 * visible tab is validated, edits() gathers the pages into one SetEdits, and Apply merges it with
 * the file's current text, asking about conflicts until the save succeeds or is given up. m_text
 * is the base of that merge, so it has to stay the text the pages were filled from until a save
 * replaces it.
 */
#include "editor/frmSettings.h"
#include "ui_frmSettings.h"

#include <QPushButton>
#include <QShowEvent>
#include <QTabBar>

#include "core/Clock.h"
#include "core/MainWindowLink.h"
#include "core/Prompts.h"
#include "core/SetFileAccess.h"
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

// These values are used as tab indexes of TSMenu, so their order has to match the tabs in the
// form. FilesTab is 0, the value m_shownTab starts with.
enum Tab
{
    FilesTab,
    DestinationsTab,
    TimeStampsTab,
    ArchiveTab,
    ScheduleTab,
};

const QColor kMarked(0xC0, 0x00, 0x00);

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
    // The page is read back at once to learn what it displays in place of the stored value. With 7
    // stored and 1 displayed, m_shownBadCompression becomes 1, and edits() later takes a 1 as "not
    // changed".
    if (m_record.Compression < 0 || m_record.Compression > 2) {
        m_pages.archive->fillRecord(shown);
        m_shownBadCompression = shown.Compression;
        markOutOfRange(ArchiveTab,
                       QStringLiteral("The stored compression (%1) is not one of the choices here; it is kept unless "
                                      "you choose one.")
                           .arg(m_record.Compression));
    }
    // Rotation works the same way, but its valid values are 1 and 2, so a stored 0 is marked too.
    if (m_record.RotationType != 1 && m_record.RotationType != 2) {
        m_pages.destinations->fillRecord(shown);
        m_shownBadRotation = shown.RotationType;
        markOutOfRange(DestinationsTab,
                       QStringLiteral("The stored rotation (%1) is not one of the choices here; it is kept unless you "
                                      "choose one.")
                           .arg(m_record.RotationType));
    }
}

void frmSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_unreadableChecked) {
        // Set before the call is queued, so hiding and showing the window again does not repeat
        // the warning.
        m_unreadableChecked = true;
        // Asked after the window is on screen, so the user sees the pages the message speaks of
        // and the editor stays open to put them right.
        QMetaObject::invokeMethod(this, &frmSettings::warnUnreadable, Qt::QueuedConnection);
    }
}

void frmSettings::warnUnreadable()
{
    const QString why = UnreadablePart(m_text);
    if (why.isEmpty()) {
        return;
    }
    core::MessageBox::show(this,
                           core::MessageBox::Icon::Warning,
                           core::shared().AppTitle,
                           QStringLiteral("Part of this backup set's file could not be read: %1.\r\n\r\nThe values "
                                          "shown here may be missing or wrong; please check them before you press "
                                          "OK.")
                               .arg(why));
}

void frmSettings::markOutOfRange(int tab, const QString &why)
{
    m_ui->TSMenu->tabBar()->setTabTextColor(tab, kMarked);
    m_ui->TSMenu->setTabToolTip(tab, why);
    m_ui->TSMenu->widget(tab)->setToolTip(why);
}

SetEdits frmSettings::edits() const
{
    // Starting from the stored record keeps its value in each field that the pages do not write.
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
    // The value is passed on unless the page still shows its substitute for a bad one. With 7
    // stored and 1 displayed, a 1 leaves e.Compression unset, while a 2 is taken as the user's
    // choice.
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
    // The file lines and versions go along as they were at opening, not as the shared state holds
    // them now.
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
    // The signal arrives after the switch, so index is already in front while m_shownTab still
    // names the tab being left. Going from tab 1 to tab 3 validates tab 1, and a refusal brings
    // tab 1 back.
    if (!ValidateStep(m_shownTab)) {
        // Without the blocker, switching back would emit currentChanged and enter this slot again.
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
    // The time stamps tab has no check of its own and ends here.
    default:
        return true;
    }
}

void frmSettings::cmdOK_Click()
{
    // Only the visible tab is checked here, because a tab the user left had to pass its check at
    // that moment. A tab that was never opened is not validated.
    if (ValidateStep(m_shownTab) && Apply()) {
        accept();
    }
}

bool frmSettings::Apply()
{
    // The pages are read once, before the loop, so each retry merges the same edits even though
    // the file may have changed in between.
    const SetEdits wanted = edits();
    QStringList overrule;
    for (;;) {
        QStringList conflicts;
        QString refusal;
        // The edits go onto the file as it is now: a run may have recorded its result meanwhile.
        const core::Result<QString> saved = core::changeSetFile(m_setFile, [&](QString &now) {
            // This is a three-way merge: m_text is the common base, now is the file's present
            // text, and wanted holds the user's values. Values named in overrule have already been
            // confirmed by the user. If a first round reports one conflict and the answer is Yes,
            // the second round passes that name in.
            const core::Result<MergedEdits> merged = editor::ApplyOnto(m_text, now, wanted, overrule);
            if (!merged) {
                // Kept outside the lambda so that the reason can be shown alone, without the
                // "could not be saved" heading used for other failures.
                refusal = merged.error();
                return core::Status::failure(refusal);
            }
            if (!merged->conflicts.isEmpty()) {
                conflicts = merged->conflicts;
                return core::Status::failure(QStringLiteral("conflicting changes"));
            }
            now = merged->text;
            return core::Status();
        });
        // Conflicts have to be tested first: saved is a failure in that case too, and its
        // placeholder text would otherwise reach the user.
        if (!conflicts.isEmpty()) {
            // Asked outside the save: the question lets events through, and the answer is applied
            // to the file as it is after it.
            if (!overruleChanges(conflicts)) {
                return false;
            }
            // Names add up over the rounds, so a value confirmed once stays confirmed when a later
            // round finds another conflict.
            overrule += conflicts;
            continue;
        }
        if (!refusal.isEmpty()) {
            return refuseText(this, refusal);
        }
        if (!saved) {
            return refuseText(this,
                              QStringLiteral("The backup set could not be saved.") + QStringLiteral("\r\n")
                                  + saved.error());
        }
        // The saved text becomes the base for a later merge.
        m_text = *saved + QStringLiteral("\r\n");
        break;
    }
    core::SharedState &state = core::shared();
    // Another set may have been loaded meanwhile, and its shared text must not be replaced by this
    // one's.
    if (state.CurrentProjectFile == m_setFile) {
        state.CurrentProjectText = m_text;
    }
    core::mainWindowLink().reloadSetList(QString());
    return true;
}

bool frmSettings::overruleChanges(const QStringList &values)
{
    const QString text =
        QStringLiteral("Since these properties were opened, the backup set's file has been changed elsewhere, also "
                       "in values you changed here: %1.\r\n\r\nSave your values in their place?")
            .arg(values.join(QStringLiteral(", ")));
    // Any answer other than Yes counts as a refusal, and No is the default button.
    return core::MessageBox::show(this,
                                  core::MessageBox::Icon::Question,
                                  core::shared().AppTitle,
                                  text,
                                  QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No)
           == QMessageBox::Yes;
}

} // namespace editor
