/*
 * Binds a dialog to the settings in both directions. Two tables pair controls with setting keys:
 * connectFields walks them so that a change writes its setting, and Form_Load walks them to show
 * the stored values, while m_loading silences the writing handlers. Controls that need more than a
 * plain write, such as the run-at-start box, the server drop-down and the test button, have
 * handlers of their own. The logging switches are also copied into the shared state, so they take
 * effect without a restart.
 */
#include "ui/frmPrefs2.h"
#include "ui_frmPrefs2.h"

#include <QDir>
#include <QUrl>

#include "core/AddRemove.h"
#include "core/MainWindowLink.h"
#include "core/Prompts.h"
#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "core/SharedState.h"
#include "core/clsLanguages.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "mail/MailMessage.h"
#include "mail/TestMail.h"
#include "mail/modMail.h"
#include "platform/Shell.h"
#include "ui/MailPresets.h"
#include "ui/modSkin.h"

namespace
{

using Key = core::Settings::Key;

constexpr char kFormName[] = "frmPrefs2";

const QString kVistaTitle = QStringLiteral("Vista Detected");
const QString kVistaNotice = QStringLiteral(
    "Windows Vista requires special administrative rights to add programs to the Run At Startup list.  In order "
    "to have this program run at startup you will need to launch a separate program, called the Bootlatch.exe, as "
    "an administrator.  If you would like instructions for doing so, please press OK.  Otherwise press cancel.");
const QString kBootlatchTitle = QStringLiteral("Bootlatch");
const QString kBootlatchNotice = QStringLiteral(
    "When you click OK a windows explorer window will open.  You will see a file called Bootlatch.exe in that "
    "folder.\r\n\r\nRight click on it and select 'Run As Administrator'.  Then follow the instructions on the tool "
    "to add this program to the windows startup list.");

// Text fields and the setting each writes as it changes.
struct TextField
{
    // A pointer to member names the control without a window; (*m_ui).*control gives the widget of
    // one open window. So the table can be a constant, and a new field needs one row to be both
    // loaded and saved.
    QLineEdit *Ui::frmPrefs2::*control;
    Key key;
};

// txtServer has a row although Combo3 covers it: the load fills it first, and Combo3 takes its
// text from there.
constexpr TextField kTextFields[] = {
    {&Ui::frmPrefs2::txtEmailFrom, Key::txtEmailFrom},
    {&Ui::frmPrefs2::txtEmailTo, Key::txtEmailTo},
    {&Ui::frmPrefs2::txtPassword2, Key::txtPassword2},
    {&Ui::frmPrefs2::txtPort, Key::txtPort},
    {&Ui::frmPrefs2::txtServer, Key::txtServer},
    {&Ui::frmPrefs2::txtUsername, Key::txtUsername},
    {&Ui::frmPrefs2::txtFTPFolder, Key::txtFTPFolder},
    {&Ui::frmPrefs2::txtFTPHost, Key::txtFTPHost},
    {&Ui::frmPrefs2::txtFTPPassword, Key::txtFTPPassword},
    {&Ui::frmPrefs2::txtFTPPort, Key::txtFTPPort},
    {&Ui::frmPrefs2::txtFTPUsername, Key::txtFTPUsername},
    {&Ui::frmPrefs2::txtLanFolder, Key::txtLanFolder},
};

// Check boxes stored as "0" / "1". The run-at-start box has a handler of its own.
struct Switch
{
    QCheckBox *Ui::frmPrefs2::*control;
    Key key;
};

constexpr Switch kSwitches[] = {
    {&Ui::frmPrefs2::chkAuth, Key::chkAuth},
    {&Ui::frmPrefs2::chkNoShow, Key::chkNoShow},
    {&Ui::frmPrefs2::chkAlwaysExit, Key::chkAlwaysExit},
    {&Ui::frmPrefs2::chkMin, Key::chkMin},
    {&Ui::frmPrefs2::chkSplash, Key::chkSplash},
    {&Ui::frmPrefs2::chkSSL, Key::chkSSL},
    {&Ui::frmPrefs2::chkLog, Key::chkLog},
    {&Ui::frmPrefs2::chkLog2, Key::chkLog2},
};

// Gives the texts the load expects. Reading compares with "1", so any other stored text, an empty
// one included, shows the box unticked.
QString switchText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

frmPrefs2::frmPrefs2(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmPrefs2>())
{
    m_ui->setupUi(this);
    setObjectName(QLatin1String(kFormName));
    // Closing the window unloads it; the next opening reads the settings again.
    setAttribute(Qt::WA_DeleteOnClose);
    // Both server fields sit in one place; the drop-down with the provider list is the one seen.
    m_ui->Combo3->raise();
    const std::pair<QLabel *, QWidget *> buddies[] = {
        {m_ui->lblLanFolder, m_ui->txtLanFolder},
        {m_ui->lblFTPHost, m_ui->txtFTPHost},
        {m_ui->lblFTPPort, m_ui->txtFTPPort},
        {m_ui->lblFTPUsername, m_ui->txtFTPUsername},
        {m_ui->lblFTPPassword, m_ui->txtFTPPassword},
        {m_ui->lblFTPFolder, m_ui->txtFTPFolder},
        {m_ui->lblEmailFrom, m_ui->txtEmailFrom},
        {m_ui->lblServer, m_ui->Combo3},
        {m_ui->lblPort, m_ui->txtPort},
        {m_ui->lblEmailTo, m_ui->txtEmailTo},
        {m_ui->lblUsername, m_ui->txtUsername},
        {m_ui->lblPassword2, m_ui->txtPassword2},
        {m_ui->lblEncoding, m_ui->Combo2},
    };
    // A buddy receives the focus when the label's shortcut key is pressed; the server label
    // therefore points to the visible Combo3, not to txtServer.
    for (const auto &[label, field] : buddies) {
        label->setBuddy(field);
    }
    // A host is typed whole: completing it to a provider's entry would store a name nobody typed.
    m_ui->Combo3->setCompleter(nullptr);
    m_ui->Combo3->lineEdit()->setPlaceholderText(m_ui->txtServer->placeholderText());
    // The handlers are connected before the values go in, so Form_Load relies on m_loading to keep
    // them from writing.
    connectFields();
    Form_Load();
}

frmPrefs2::~frmPrefs2() = default;

void frmPrefs2::RegisterFactory()
{
    modLanguages::RegisterFormFactory(QLatin1String(kFormName), [] {
        return new frmPrefs2(core::mainWindowLink().window());
    });
}

void frmPrefs2::connectFields()
{
    for (const TextField &field : kTextFields) {
        QLineEdit *edit = (*m_ui).*field.control;
        const Key key = field.key;
        // textChanged is sent for typing and for setText alike. cmdBrowse_Click relies on this:
        // setting the folder text also stores it.
        connect(edit, &QLineEdit::textChanged, this, [this, key](const QString &text) {
            if (m_loading) {
                return;
            }
            core::Settings::set(key, text);
            if (key == Key::txtServer) {
                modGeneral::notificationSettings().SMTP_Server = text;
            }
        });
    }
    for (const Switch &box : kSwitches) {
        QCheckBox *check = (*m_ui).*box.control;
        const Key key = box.key;
        connect(check, &QCheckBox::toggled, this, [this, key](bool on) {
            if (m_loading) {
                return;
            }
            core::Settings::set(key, switchText(on));
            // The next status-log line follows the boxes at once; the FTP box decides alone
            // whether FTP lines are logged while general logging is on.
            if (key == Key::chkLog) {
                core::shared().LogEnabled = on;
            } else if (key == Key::chkLog2) {
                core::shared().FtpLogEnabled = on;
            }
        });
    }
    // setChecked does not send clicked, so showStoredRunAtStart can set the box without starting
    // this handler again.
    connect(m_ui->chkRunAtStart, &QCheckBox::clicked, this, &frmPrefs2::chkRunAtStart_Click);
    connect(m_ui->Combo3, &QComboBox::editTextChanged, this, [this](const QString &text) {
        if (!m_loading) {
            core::Settings::set(Key::txtServer, text);
        }
    });
    // Picking an entry changes the edit text first, so its list name is stored for a moment;
    // Combo3_Click runs after that and stores the final server.
    connect(m_ui->Combo3, &QComboBox::activated, this, &frmPrefs2::Combo3_Click);
    auto writeEncoding = [this] {
        if (!m_loading) {
            core::Settings::set(Key::Encoding, m_ui->Combo2->currentText());
        }
    };
    connect(m_ui->Combo2, &QComboBox::editTextChanged, this, writeEncoding);
    // Picking the entry already shown changes no text, so activated is connected as well.
    connect(m_ui->Combo2, &QComboBox::activated, this, writeEncoding);
    connect(m_ui->cmdBrowse, &QPushButton::clicked, this, &frmPrefs2::cmdBrowse_Click);
    connect(m_ui->cmdTest, &QPushButton::clicked, this, &frmPrefs2::cmdTest_Click);
    // The end of any send enables Test again (its own test disables it while it goes).
    connect(&modMail::MailSender::instance(), &modMail::MailSender::finished, this, [this] {
        // The window is the connection's context, so once it is deleted a finished mail no longer
        // reaches this button.
        m_ui->cmdTest->setEnabled(true);
    });
}

void frmPrefs2::Form_Load()
{
    modLanguages::LanguageEngine().ChangeLanguage(this, modLanguages::CurrentLanguage());
#ifndef Q_OS_WIN
    // The box keeps an entry in the desktop's list of programs started at log-on, not Windows's.
    m_ui->chkRunAtStart->setText(QStringLiteral("Sta&rt when I log on (recommended)"));
#endif

    // Putting the stored values in writes nothing back: a placeholder is shown as a placeholder
    // and never becomes a stored address just because the window was opened.
    m_loading = true;
    // Failed reads are only noted, so the remaining controls are still filled, and one report at
    // the end covers these two loops.
    bool readable = true;
    for (const TextField &field : kTextFields) {
        bool ok = true;
        ((*m_ui).*field.control)->setText(core::Settings::get(field.key, &ok));
        readable = readable && ok;
    }
    for (const Switch &box : kSwitches) {
        bool ok = true;
        ((*m_ui).*box.control)->setChecked(core::Settings::get(box.key, &ok) == QLatin1String("1"));
        readable = readable && ok;
    }
    showStoredRunAtStart();
    // Index -1 picks no list entry and clears the text, so the stored text has to follow it.
    m_ui->Combo3->setCurrentIndex(-1);
    // Reads the field filled above, not the setting again; the text loop must therefore run first.
    m_ui->Combo3->setEditText(m_ui->txtServer->text());
    m_ui->Combo2->setCurrentIndex(-1);
    m_ui->Combo2->setEditText(core::Settings::get(Key::Encoding));
    // Must be reset before the user can edit, or the handlers would go on ignoring changes.
    m_loading = false;
    if (!readable) {
        modErrHandler::ReportError(QStringLiteral("frmPrefs2.Form_Load"));
    }

    if (modTrevisol::branding().SkinEnabled) {
        modSkin::ApplySkin(this);
    }
}

// Puts the box back to the stored value, undoing a click that was not carried out.
void frmPrefs2::showStoredRunAtStart()
{
    m_ui->chkRunAtStart->setChecked(core::Settings::get(Key::chkRunAtStart) == QLatin1String("1"));
}

void frmPrefs2::chkRunAtStart_Click()
{
    // The click has already flipped the box when this runs. In this branch no setting changes:
    // after OK the program folder is opened for the user, and either way the box returns to the
    // stored value.
    if (modSkin::IsVistaOrLater()) {
        // There the entry needs administrator rights, which Bootlatch run as administrator has.
        const QMessageBox::StandardButton answer = core::MessageBox::show(this,
                                                                          core::MessageBox::Icon::NoIcon,
                                                                          kVistaTitle,
                                                                          kVistaNotice,
                                                                          QMessageBox::Ok | QMessageBox::Cancel);
        if (answer == QMessageBox::Ok) {
            core::MessageBox::show(this, core::MessageBox::Icon::NoIcon, kBootlatchTitle, kBootlatchNotice);
            platform::shell().openUrl(QUrl::fromLocalFile(modGeneral::ProgramFolder()));
        }
        showStoredRunAtStart();
        return;
    }

    const QString previous = core::Settings::get(Key::chkRunAtStart);
    // The new value is stored before SyncStartupEntry, which gets no argument that would tell it
    // the choice.
    core::Settings::set(Key::chkRunAtStart, switchText(m_ui->chkRunAtStart->isChecked()));
    if (const core::Status synced = modGeneral::SyncStartupEntry(); !synced) {
        // The switch goes back to what it was, so it keeps describing the entry that exists.
        core::Settings::set(Key::chkRunAtStart, previous);
        core::MessageBox::show(this, core::MessageBox::Icon::Warning, core::shared().AppTitle, synced.error());
        modErrHandler::RaiseAndReport(QStringLiteral("frmPrefs2.chkRunAtStart_Click"),
                                      modErrHandler::Missing(),
                                      modErrHandler::ERR_GENERAL,
                                      synced.error());
    }
    showStoredRunAtStart();
}

void frmPrefs2::Combo3_Click(int index)
{
    // An entry without a preset skips the block, and only its own text is stored as the server.
    // With a preset the whole account is replaced, and the preset's address serves as both sender
    // and recipient.
    if (const std::optional<ui::MailPreset> preset = ui::mailPresetFor(m_ui->Combo3->itemText(index))) {
        // Each value is also written outright: a field that already shows it reports no change.
        auto put = [](QLineEdit *field, Key key, const QString &text) {
            field->setText(text);
            core::Settings::set(key, text);
        };
        auto tick = [](QCheckBox *box, Key key, bool on) {
            box->setChecked(on);
            core::Settings::set(key, switchText(on));
        };
        // Replaces the list name with the server, which the last line of the method then reads
        // back.
        m_ui->Combo3->setEditText(preset->server);
        put(m_ui->txtPort, Key::txtPort, preset->port);
        put(m_ui->txtEmailFrom, Key::txtEmailFrom, preset->address);
        put(m_ui->txtEmailTo, Key::txtEmailTo, preset->address);
        put(m_ui->txtUsername, Key::txtUsername, preset->username);
        // The empty password also replaces the stored one, so the previous account's password is
        // not kept for the new server.
        put(m_ui->txtPassword2, Key::txtPassword2, QString());
        tick(m_ui->chkAuth, Key::chkAuth, true);
        tick(m_ui->chkSSL, Key::chkSSL, preset->ssl);
        // Only the box changes: it has no row in kSwitches, and no setting is written here.
        m_ui->chkAttachment->setChecked(false);
        m_ui->Combo2->setEditText(QStringLiteral("MIME"));
        core::Settings::set(Key::Encoding, QStringLiteral("MIME"));
    }
    core::Settings::set(Key::txtServer, m_ui->Combo3->currentText());
}

void frmPrefs2::cmdBrowse_Click()
{
    const QString folder = core::FileDialogs::existingFolder(this, m_ui->fraLan->title(), m_ui->txtLanFolder->text());
    // An empty result leaves the field and the setting as they were.
    if (!folder.isEmpty()) {
        m_ui->txtLanFolder->setText(QDir::toNativeSeparators(folder));
    }
}

// A blank recipient list is not refused here, whatever RecipientProblem says of it; a list with
// text must pass that check first.
void frmPrefs2::cmdTest_Click()
{
    // A list no mail could go to is refused where it was typed, before anything is sent.
    if (const QString problem = MailMessage::RecipientProblem(m_ui->txtEmailTo->text());
        !m_ui->txtEmailTo->text().trimmed().isEmpty() && !problem.isEmpty()) {
        core::MessageBox::show(this, core::MessageBox::Icon::Warning, core::shared().AppTitle, problem);
        m_ui->txtEmailTo->setFocus();
        return;
    }
    // The test is handed the status label and the button; the finished handler in connectFields
    // enables the button again.
    modMail::ShowTestMail(new modMail::TestMail(this), this, m_ui->lblTestStatus, m_ui->cmdTest);
}
