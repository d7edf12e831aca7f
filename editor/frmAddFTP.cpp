/*
 * Lets the user enter or change one FTP destination and turns the fields into a DestinationItem.
 * The fields start from the stored defaults, and LoadDetails() may then overwrite them with an
 * existing row. OK runs a chain of checks that stops at the first refusal with the dialog still
 * open; only when all pass is m_item set, the first-time defaults saved and the dialog accepted.
 * Browsing goes through a hook that can be absent, and changes nothing but the folder field.
 */
#include "editor/frmAddFTP.h"
#include "ui_frmAddFTP.h"

#include "core/Settings.h"
#include "core/SharedState.h"
#include "core/clsLanguages.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "editor/EditorHooks.h"
#include "editor/PageSupport.h"
#include "editor/SetPageRules.h"

using core::Settings;

namespace
{

// The standard port of the FTP control connection, used when no port is stored.
const QString kDefaultPort = QStringLiteral("21");

} // namespace

frmAddFTP::frmAddFTP(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmAddFTP>())
{
    m_ui->setupUi(this);
    modLanguages::LanguageEngine().ChangeLanguage(this, modLanguages::CurrentLanguage());
    for (QLineEdit *box :
         {m_ui->txtFTPHost, m_ui->txtFTPPort, m_ui->txtFTPUsername, m_ui->txtFTPPassword, m_ui->txtFTPFolder}) {
        editor::selectAllOnFocus(box);
    }

    // The password is shown just as the settings return it, whereas the one in a row must be
    // unscrambled first, as LoadDetails() does.
    m_ui->txtFTPFolder->setText(Settings::get(Settings::Key::txtFTPFolder));
    m_ui->txtFTPUsername->setText(Settings::get(Settings::Key::txtFTPUsername));
    m_ui->txtFTPPassword->setText(Settings::get(Settings::Key::txtFTPPassword));
    m_ui->txtFTPPort->setText(Settings::get(Settings::Key::txtFTPPort));
    m_ui->txtFTPHost->setText(Settings::get(Settings::Key::txtFTPHost));
    if (m_ui->txtFTPPort->text().isEmpty()) {
        m_ui->txtFTPPort->setText(kDefaultPort);
    }
    const QString passive = Settings::get(Settings::Key::txtFTPPassive);
    // Any other value, such as an empty one when nothing is stored, leaves the box as the form
    // designed it.
    if (passive == QLatin1String("1") || passive == QLatin1String("0")) {
        m_ui->chkFTPPassive->setChecked(passive == QLatin1String("1"));
    }

    // Read once here, so the hook has to be installed before the dialog is made for the button to
    // be usable.
    m_ui->cmdBrowse->setEnabled(static_cast<bool>(editor::ftpFolderBrowser()));
    connect(m_ui->cmdBrowse, &QPushButton::clicked, this, &frmAddFTP::cmdBrowse_Click);
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &frmAddFTP::cmdOK_Click);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

frmAddFTP::~frmAddFTP() = default;

// The field numbers must follow the order in which cmdOK_Click() passes the values to ftpItem():
// host, port, user name, password, folder, passive. Called after the constructor, it replaces all
// the defaults shown, even with empty fields.
void frmAddFTP::LoadDetails(const editor::DestinationItem &item)
{
    m_ui->txtFTPHost->setText(item.field(0));
    m_ui->txtFTPPort->setText(item.field(1));
    m_ui->txtFTPUsername->setText(item.field(2));
    QString password = item.field(3);
    m_ui->txtFTPPassword->setText(modGeneral::UntoggleCharHighBit(password));
    m_ui->txtFTPFolder->setText(item.field(4));
    m_ui->chkFTPPassive->setChecked(editor::passiveFromTag(item.field(5)));
}

void frmAddFTP::cmdBrowse_Click()
{
    const editor::FtpFolderBrowser &browse = editor::ftpFolderBrowser();
    if (!browse) {
        return;
    }
    // Only the host is required for browsing; the port is passed on as typed, without the check
    // that OK makes.
    if (m_ui->txtFTPHost->text().isEmpty()) {
        editor::refuse(this, QStringLiteral("MSG_FTP_DATA_NOT_COMPLETED"));
        return;
    }
    const editor::FtpBrowseRequest request{m_ui->txtFTPHost->text(),
                                           m_ui->txtFTPPort->text(),
                                           m_ui->txtFTPUsername->text(),
                                           m_ui->txtFTPPassword->text(),
                                           m_ui->txtFTPFolder->text(),
                                           m_ui->chkFTPPassive->isChecked()};
    // The shared flag is up only while the browser runs, so it must be lowered before the result
    // is looked at, whether or not a folder was picked.
    core::shared().FtpBrowseRequested = true;
    const std::optional<QString> folder = browse(this, request);
    core::shared().FtpBrowseRequested = false;
    // No value means that nothing was chosen and the typed folder stays. An empty string is a
    // value and clears the field.
    if (folder) {
        m_ui->txtFTPFolder->setText(*folder);
    }
    m_ui->txtFTPFolder->setFocus();
}

void frmAddFTP::cmdOK_Click()
{
    // Host and port are kept as typed, but one the run could never connect with is refused here
    // rather than at the run.
    for (QLineEdit *box : {m_ui->txtFTPHost, m_ui->txtFTPPort}) {
        // Blanks alone count as empty, but the text itself is not trimmed, neither here nor when
        // the row is made.
        if (box->text().trimmed().isEmpty()) {
            editor::refuse(this, QStringLiteral("MSG_FTP_DATA_NOT_COMPLETED"));
            box->setFocus();
            return;
        }
    }
    // Comes after the test for empty fields, so a missing port gets the message about incomplete
    // data and not the one about its range.
    if (!editor::isFtpPort(m_ui->txtFTPPort->text())) {
        editor::refuseText(this, editor::kNotAnFtpPort.arg(m_ui->txtFTPPort->text()));
        m_ui->txtFTPPort->setFocus();
        return;
    }
    for (QLineEdit *box :
         {m_ui->txtFTPHost, m_ui->txtFTPPort, m_ui->txtFTPUsername, m_ui->txtFTPPassword, m_ui->txtFTPFolder}) {
        // One bad field would break up the joined destination list, so all five are tested,
        // including the optional ones.
        if (!editor::isSafeDestinationField(box->text())) {
            editor::refuseText(this, editor::kUnsafeDestinationField);
            box->setFocus();
            return;
        }
    }
    // The row carries the password scrambled, and some typed characters scramble into the
    // separator ("þ¡þ" becomes "~!~").
    if (!editor::isSafeFtpPassword(m_ui->txtFTPPassword->text())) {
        editor::refuseText(this, editor::kUnsafeDestinationField);
        m_ui->txtFTPPassword->setFocus();
        return;
    }
    // Set only after every check, so a refused or cancelled dialog leaves item() as it was. The
    // password goes in as plain text.
    m_item = editor::ftpItem(m_ui->txtFTPHost->text(),
                             m_ui->txtFTPPort->text(),
                             m_ui->txtFTPUsername->text(),
                             m_ui->txtFTPPassword->text(),
                             m_ui->txtFTPFolder->text(),
                             m_ui->chkFTPPassive->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    saveFirstDefaults();
    accept();
}

// The first values ever given become the defaults of later dialogs; a stored value is kept.
void frmAddFTP::saveFirstDefaults()
{
    // Runs for a changed row as well as for a new one, so either can supply a default that is
    // still missing.
    const struct
    {
        Settings::Key key;
        QString value;
    } values[] = {
        {Settings::Key::txtFTPFolder, m_ui->txtFTPFolder->text()},
        {Settings::Key::txtFTPUsername, m_ui->txtFTPUsername->text()},
        {Settings::Key::txtFTPPort, m_ui->txtFTPPort->text()},
        {Settings::Key::txtFTPHost, m_ui->txtFTPHost->text()},
        // One place for the default password, which the preferences show and change too: the
        // settings keep it scrambled where only its user can read it.
        {Settings::Key::txtFTPPassword, m_ui->txtFTPPassword->text()},
        {Settings::Key::txtFTPPassive, m_ui->chkFTPPassive->isChecked() ? QStringLiteral("1") : QStringLiteral("0")},
    };
    for (const auto &v : values) {
        // The empty fallback makes a key without a value read as empty. If the first OK stores
        // port 2121, a later one with port 21 leaves 2121 in place. Fields left empty are skipped
        // and can still get their default from a later dialog.
        if (!v.value.isEmpty() && Settings::get(v.key, QString()).isEmpty()) {
            Settings::set(v.key, v.value);
        }
    }
}
