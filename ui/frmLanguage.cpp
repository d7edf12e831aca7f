/*
 * Runs a dialog around one editable drop-down and three buttons. The constructor connects the
 * controls, translates the window and fills the list; picking an entry then stores the language
 * and translates the main window and this dialog again. The download button fetches a file and,
 * when it was replaced, fills the list anew. m_downloading blocks a second download, and a guard
 * pointer detects that the window was closed during the first.
 */
#include "ui/frmLanguage.h"
#include "ui_frmLanguage.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include "core/MainWindowLink.h"
#include "core/Prompts.h"
#include "core/Settings.h"
#include "core/clsLanguages.h"
#include "core/modErrHandler.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "platform/Shell.h"
#include "ui/LanguageFile.h"

namespace
{

// Object name, factory registration and unloading share this name, so Command2_Click asks for the
// form that RegisterFactory announced.
constexpr char kFormName[] = "frmLanguage";

// What the two file buttons report. The run's and the download's texts are fixed English, as the
// message table holds none for them.
const QString kNoTranslations = QStringLiteral(
    "The answer from the translation server holds no translations, so the languages are unchanged.");
const QString kDownloadFailed =
    QStringLiteral("The translation file could not be downloaded, so the languages are unchanged.");
const QString kSaveFailed =
    QStringLiteral("The downloaded translation file could not be saved, so the languages are unchanged.");
const QString kOpened = QStringLiteral(
    "The translation file is open in your text editor. Copy a language group, give it your language's "
    "name and translate its texts; the new language is listed the next time this window opens.");
const QString kNotOpened = QStringLiteral("The translation file could not be opened: no program is set up to "
                                          "open text files.");
const QString kNoFile = QStringLiteral(
    "There is no translation file yet, so there is nothing to translate: English is built in. "
    "\"Check for language updates\" fetches the translation file.");

void tell(QWidget *parent, core::MessageBox::Icon icon, const QString &text)
{
    core::MessageBox::show(parent, icon, modTrevisol::branding().ProductNameText, text);
}

} // namespace

frmLanguage::frmLanguage(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmLanguage>())
{
    m_ui->setupUi(this);
    setObjectName(QLatin1String(kFormName));
    // Closing the window unloads it: the next opening reads the file again.
    setAttribute(Qt::WA_DeleteOnClose);
    // activated reports choices by the user, not changes made by code, so filling the list stores
    // no language.
    connect(m_ui->Combo1, &QComboBox::activated, this, &frmLanguage::Combo1_Click);
    connect(m_ui->Command1, &QPushButton::clicked, this, &frmLanguage::Command1_Click);
    connect(m_ui->Command2, &QPushButton::clicked, this, &frmLanguage::Command2_Click);
    connect(m_ui->Command3, &QPushButton::clicked, this, &frmLanguage::Command3_Click);

    modLanguages::LanguageEngine().ChangeLanguage(this, modLanguages::CurrentLanguage());
    // The message table has no title of its own for this window; the design caption (or its
    // translation) stays unless a translation file supplies the message.
    const QString title = modLanguages::LanguageEngine().getMessages(QStringLiteral("MSG_TITLELANGUAGE"));
    if (!title.isEmpty()) {
        setWindowTitle(title);
    }
    FillLanguageList();
}

frmLanguage::~frmLanguage() = default;

void frmLanguage::RegisterFactory()
{
    // The parent is looked up when the factory runs, not at registration, so registering needs no
    // main window yet.
    modLanguages::RegisterFormFactory(QLatin1String(kFormName), [] {
        return new frmLanguage(core::mainWindowLink().window());
    });
}

void frmLanguage::FillLanguageList()
{
    // Clearing first keeps names from appearing twice when a download fills the list again.
    m_ui->Combo1->clear();
    m_ui->Combo1->addItems(ui::languagefile::LanguageChoices(ui::languagefile::InstalledLanguageNames()));
    // The stored language goes into the edit field as text, so it is shown even if the list has no
    // such entry.
    m_ui->Combo1->setEditText(core::Settings::get(core::Settings::Key::Language));
}

void frmLanguage::Combo1_Click()
{
    const QString language = m_ui->Combo1->currentText();
    // Picking the design text leaves the setting and the windows as they are.
    if (language == QLatin1String(kChooseLanguage)) {
        return;
    }
    core::Settings::set(core::Settings::Key::Language, language);
    clsLanguages &engine = modLanguages::LanguageEngine();
    // The main window may not exist yet; then only this dialog changes its texts, and the choice
    // is kept in the setting.
    if (QWidget *main = core::mainWindowLink().window()) {
        engine.ChangeLanguage(main, language);
    }
    engine.ChangeLanguage(this, language);
}

void frmLanguage::Command1_Click()
{
    if (m_downloading) {
        return;
    }
    m_downloading = true;
    // The dialog deletes itself on close, which can happen while the download runs. The guard then
    // turns null, whereas a plain pointer would dangle.
    const QPointer<frmLanguage> guard(this);
    const QString address =
        ui::languagefile::TranslationAddress(core::Settings::get(core::Settings::Key::TranslationHost),
                                             modTrevisol::branding().ProductNumber);
    const ui::languagefile::DownloadResult result =
        ui::languagefile::DownloadTranslationFile(address, ui::languagefile::TranslationFilePath());
    // This check has to come before any member is used: even resetting m_downloading would write
    // to freed memory.
    if (guard.isNull()) {
        return;
    }
    m_downloading = false;

    using ui::languagefile::DownloadOutcome;
    switch (result.outcome) {
    case DownloadOutcome::Replaced:
        // The new file may hold other languages; the setting is unchanged, so the same language
        // stays shown.
        FillLanguageList();
        tell(this,
             core::MessageBox::Icon::Information,
             modLanguages::LanguageEngine().getMessages(QStringLiteral("MSG_DOWNLOADED")));
        break;
    case DownloadOutcome::NotATranslation:
        tell(this, core::MessageBox::Icon::Warning, kNoTranslations + QStringLiteral("\n") + address);
        break;
    case DownloadOutcome::DownloadFailed:
    case DownloadOutcome::WriteFailed:
        // Both failures share one path: the error is reported first, then shown under the text
        // that fits the outcome.
        modErrHandler::RaiseAndReport(QStringLiteral("frmLanguage.Command1_Click"),
                                      modErrHandler::Missing(),
                                      modErrHandler::ERR_GENERAL,
                                      result.error);
        tell(this,
             core::MessageBox::Icon::Warning,
             (result.outcome == DownloadOutcome::WriteFailed ? kSaveFailed : kDownloadFailed) + QStringLiteral("\n")
                 + result.error);
        break;
    }
}

void frmLanguage::Command2_Click()
{
    modLanguages::UnloadForm(QLatin1String(kFormName));
}

void frmLanguage::Command3_Click()
{
    const QString path = ui::languagefile::TranslationFilePath();
    // isFile also rejects a folder of that name, and without a file nothing is handed to the
    // shell.
    if (!QFileInfo(path).isFile()) {
        tell(this, core::MessageBox::Icon::Information, kNoFile);
    } else if (platform::shell().openUrl(QUrl::fromLocalFile(path))) {
        tell(this, core::MessageBox::Icon::Information, kOpened + QStringLiteral("\n") + path);
    } else {
        tell(this, core::MessageBox::Icon::Warning, kNotOpened + QStringLiteral("\n") + path);
    }
}
