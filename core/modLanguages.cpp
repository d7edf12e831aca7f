/*
 * Holds the language engine, the built-in English messages and the list of loaded windows.
 * Messages are copied from a fixed table into the engine and read back by id, so a countdown text
 * follows whatever the engine holds at that moment. Windows are made by factories registered under
 * a form name and found again by their objectName, in a list that does not own them. A factory
 * must therefore be registered before its window is asked for.
 */
#include "core/modLanguages.h"

#include <memory>

#include <QHash>
#include <QPointer>
#include <QWidget>

#include "core/clsLanguages.h"

namespace modLanguages
{
namespace
{

std::unique_ptr<clsLanguages> g_engine;
// QPointer turns null by itself when a window is destroyed elsewhere, so an entry does not point
// at a dead window. The entries stand in the order of loading.
QList<QPointer<QWidget>> g_loadedForms;
QHash<QString, FormFactory> g_factories;

// These strings must stay above the message table: the objects of one source file are built from
// top to bottom, and the table joins them when it is built.
const QString kLineBreak = QStringLiteral("\r\n");

// The rule about names that a set or a folder may not carry, shared by two messages each.
const QString kInvalidName2 =
    QStringLiteral("The name can not contain < > / \\ ? : * \" | or more than 250 characters.");
const QString kInvalidFolderName2 =
    QStringLiteral("The name should not contain < > / \\ ? : * \" | or more than 250 characters.");
// Shown within MSG_FOLDER_EXISTS and also alone as MSG_FOLDER_EXISTS2, with the question below it
// as MSG_FOLDER_EXISTS3. One constant for both uses keeps the wording the same.
const QString kFolderExists2 = QStringLiteral(
    "If the files in the existing folder have the same name as files in the folder you are moving, they will be "
    "replaced.");
const QString kFolderExists3 = QStringLiteral("Do you still want to restore the folder?");
const QString kOlderFile2 = QStringLiteral("Do you want to overwrite the existing file?");

// Callers pass the id as a literal, so renaming one means changing them too, as with MSG_CLOSE in
// CloseButtonCountdown.
struct DefaultMessage
{
    QString id;
    QString text;
};

// The built-in English messages. Their order fixes their slots, and the export writes them in it.
const DefaultMessage kDefaultMessages[] = {
    {QStringLiteral("MSG_INVALID_NAME"),
     QStringLiteral("Please specify a non-empty, unique backup set name.") + kLineBreak + kInvalidName2},
    {QStringLiteral("MSG_SPECIFY_FILES"), QStringLiteral("Please specify the files to be processed.")},
    {QStringLiteral("MSG_INVALID_LOCATION"),
     QStringLiteral("An empty, nonexistent or invalid location was specified.")},
    {QStringLiteral("MSG_ENTER_PASSWORD"), QStringLiteral("Please enter your password.")},
    {QStringLiteral("MSG_INVALID_PASSWORD"), QStringLiteral("Password and confirmation do not match.")},
    {QStringLiteral("MSG_INVALID_ZIP_FILE"), QStringLiteral("Please specify compressed archive name.")},
    {QStringLiteral("MSG_CONFIRM_DELETION"), QStringLiteral("Are you sure you want to delete the backup set?")},
    {QStringLiteral("MSG_CONFIRM_RESTORE"), QStringLiteral("Are you sure you want to restore the backup set?")},
    {QStringLiteral("MSG_INVALID_FOLDER_NAME"),
     QStringLiteral("Please specify a valid folder name.") + kLineBreak + kInvalidFolderName2},
    {QStringLiteral("MSG_FTP_DATA_NOT_COMPLETED"), QStringLiteral("Please complete all the FTP fields")},
    {QStringLiteral("MSG_EMAIL_DATA_NOT_COMPLETED"),
     QStringLiteral("Please complete all the Email Destination fields")},
    {QStringLiteral("MSG_FOLDER_EXISTS"),
     QStringLiteral("This folder already contains a folder with the same name.") + kLineBreak + kLineBreak
         + kFolderExists2 + kLineBreak + kFolderExists3},
    {QStringLiteral("MSG_OLDER_FILE"),
     QStringLiteral("You are trying to restore a file that is older than the source file.") + kLineBreak + kLineBreak
         + kOlderFile2},
    {QStringLiteral("MSG_DESTINATIONS_NOT_DEFINED"), QStringLiteral("Please add at least one destination.")},
    {QStringLiteral("MSG_SMTPSETTINGS_NOT_DEFINED"), QStringLiteral("Please complete all necessary details.")},
    {QStringLiteral("MSG_SURE1"), QStringLiteral("Are you sure you want to backup all items now?")},
    {QStringLiteral("MSG_SURE2"),
     QStringLiteral("They will be scheduled to begin immediately.  Large backups could take a long time to complete")},
    {QStringLiteral("MSG_SURE3"), QStringLiteral("Really start all backups now?")},
    {QStringLiteral("MSG_LOGGING"), QStringLiteral("Log file does not exist.  Would you like to turn logging on now?")},
    {QStringLiteral("MSG_REALLY_EXIT"), QStringLiteral("Are you sure, you want to exit this program?")},
    {QStringLiteral("MSG_DIRECTORY"), QStringLiteral("Please specify a valid directory name.")},
    {QStringLiteral("MSG_SMTP1"), QStringLiteral("SMTP email settings have not been entered yet.")},
    {QStringLiteral("MSG_SMTP2"), QStringLiteral("Please enter email details before using this type of destination")},
    {QStringLiteral("MSG_DUPE1"),
     QStringLiteral("The item you are trying to add would create a duplicate backup item.")},
    {QStringLiteral("MSG_DUPE2"),
     QStringLiteral("If you have already added a file there is no need to add it twice, and if you have added a "
                    "folder you should not add subfolders or files of that folder.")},
    {QStringLiteral("MSG_DUPE3"), QStringLiteral("The most recent file or folder has not been added.")},
    {QStringLiteral("MSG_RESTORE"), QStringLiteral("Please select a version to restore")},
    {QStringLiteral("MSG_PAUSED"), QStringLiteral("Paused.  Click OK to continue.")},
    {QStringLiteral("MSG_EMAIL"), QStringLiteral("You must fill out email server preferences before sending mail.")},
    {QStringLiteral("MSG_BROWSE"), QStringLiteral(" - Browse for folder...")},
    {QStringLiteral("MSG_SIZE"), QStringLiteral("Size: ")},
    {QStringLiteral("MSG_MODIFIED"), QStringLiteral("Modified: ")},
    {QStringLiteral("MSG_BYTES"), QStringLiteral(" bytes.")},
    {QStringLiteral("MSG_CLOSING1"), QStringLiteral(" (closing in ")},
    {QStringLiteral("MSG_CLOSING2"), QStringLiteral(" seconds)")},
    {QStringLiteral("MSG_CLOSING3"), QStringLiteral(" second)")},
    {QStringLiteral("MSG_RUNNING1"), QStringLiteral(" is still running.")},
    {QStringLiteral("MSG_RUNNING2"),
     QStringLiteral(" will continue to run in the system tray so that scheduled backup sets will be executed.")},
    {QStringLiteral("MSG_FINISH"), QStringLiteral("Finish")},
    {QStringLiteral("MSG_CANCEL"), QStringLiteral("Cancel")},
    {QStringLiteral("MSG_CLOSE"), QStringLiteral("Close")},
    {QStringLiteral("MSG_DOWNLOADED"), QStringLiteral("Downloaded ")},
    {QStringLiteral("MSG_STATUS1"), QStringLiteral("Status: Unzipping Files...")},
    {QStringLiteral("MSG_STATUS2"), QStringLiteral("Status: Finished Extracting ")},
    {QStringLiteral("MSG_STATUS3"), QStringLiteral("Status: Decrypting file")},
    {QStringLiteral("MSG_STATUS4"), QStringLiteral("Status: Finished Decrypting ")},
    {QStringLiteral("MSG_ABOUT"), QStringLiteral("About ")},
    {QStringLiteral("MSG_CAPTION"), QStringLiteral("[ProgramName] by [CompanyName]")},
    {QStringLiteral("MSG_WEBSITE"), QStringLiteral("Visit [Website]")},
    {QStringLiteral("MSG_MONDAY"), QStringLiteral("Monday")},
    {QStringLiteral("MSG_TUESDAY"), QStringLiteral("Tuesday")},
    {QStringLiteral("MSG_WEDNESDAY"), QStringLiteral("Wednesday")},
    {QStringLiteral("MSG_THURSDAY"), QStringLiteral("Thursday")},
    {QStringLiteral("MSG_FRIDAY"), QStringLiteral("Friday")},
    {QStringLiteral("MSG_SATURDAY"), QStringLiteral("Saturday")},
    {QStringLiteral("MSG_SUNDAY"), QStringLiteral("Sunday")},
    {QStringLiteral("MSG_REPORT_01"), QStringLiteral("Properties of the new item:")},
    {QStringLiteral("MSG_REPORT_02"), QStringLiteral("Item Name:")},
    {QStringLiteral("MSG_REPORT_03"), QStringLiteral("Item Type:")},
    {QStringLiteral("MSG_REPORT_04"), QStringLiteral("Location:")},
    {QStringLiteral("MSG_REPORT_05"), QStringLiteral("Backup Type:")},
    {QStringLiteral("MSG_REPORT_06"), QStringLiteral("Compression:")},
    {QStringLiteral("MSG_REPORT_07"), QStringLiteral("Encryption:")},
    {QStringLiteral("MSG_BACKUPTYPE01"), QStringLiteral("Full")},
    {QStringLiteral("MSG_BACKUPTYPE02"), QStringLiteral("Incremental")},
    {QStringLiteral("MSG_BACKUPCOMP01"), QStringLiteral("None")},
    {QStringLiteral("MSG_BACKUPCOMP02"), QStringLiteral("Single Zip")},
    {QStringLiteral("MSG_BACKUPCOMP03"), QStringLiteral("Mutiple Zip")},
    {QStringLiteral("MSG_BACKUPENC01"), QStringLiteral("None")},
    {QStringLiteral("MSG_BACKUPENC02"), QStringLiteral("Blowfish")},
    {QStringLiteral("TEXT_STEP_1"), QStringLiteral("New Backup Set Wizard - Step 1: Name Your Backup")},
    {QStringLiteral("TEXT_STEP_2"), QStringLiteral("New Backup Set Wizard - Step 2: Choose Backup Files")},
    {QStringLiteral("TEXT_STEP_3"), QStringLiteral("New Backup Set Wizard - Step 3: Select Backup Destination")},
    {QStringLiteral("TEXT_STEP_4"), QStringLiteral("New Backup Set Wizard - Step 4: Timestamps")},
    {QStringLiteral("TEXT_STEP_5"), QStringLiteral("New Backup Set Wizard - Step 5: Compression and Encryption")},
    {QStringLiteral("TEXT_STEP_6"), QStringLiteral("New Backup Set Wizard - Step 6: Scheduling")},
    {QStringLiteral("TEXT_STEP_7"), QStringLiteral("New Backup Set Wizard - Step 7: Complete!")},
    {QStringLiteral("MSG_INVALID_NAME2"), kInvalidName2},
    {QStringLiteral("MSG_INVALID_FOLDER_NAME2"), kInvalidFolderName2},
    {QStringLiteral("MSG_FOLDER_EXISTS2"), kFolderExists2},
    {QStringLiteral("MSG_FOLDER_EXISTS3"), kFolderExists3},
    {QStringLiteral("MSG_OLDER_FILE2"), kOlderFile2},
};

// The windows that can carry captions, in the order the export loads them.
const QStringList kAllFormNames = {
    QStringLiteral("Form8"),
    QStringLiteral("frmAbout"),
    QStringLiteral("frmAddFTP"),
    QStringLiteral("frmDecrypt"),
    QStringLiteral("frmEmailAdd"),
    QStringLiteral("frmExtract"),
    QStringLiteral("frmFilesAndDirectories"),
    QStringLiteral("frmFTPNewFolder"),
    QStringLiteral("frmLanAdd"),
    QStringLiteral("frmPrefs2"),
    QStringLiteral("frmProcessing"),
    QStringLiteral("frmRestoreToNew"),
    QStringLiteral("frmRestoring"),
    QStringLiteral("frmSck"),
    QStringLiteral("frmSettings"),
    QStringLiteral("frmStillRunning"),
    QStringLiteral("frmTimeStampSettings"),
    QStringLiteral("frmWarning"),
    QStringLiteral("frmWebsite"),
    QStringLiteral("frmWizard"),
    QStringLiteral("frmSelectFiles"),
};

} // namespace

clsLanguages &LanguageEngine()
{
    if (!g_engine) {
        g_engine = std::make_unique<clsLanguages>();
    }
    return *g_engine;
}

// Replaces the engine even when one exists. The new object is built before the old one is
// destroyed, and references taken from LanguageEngine earlier must not be used afterwards.
void CreateLanguageEngine()
{
    g_engine = std::make_unique<clsLanguages>();
}

// Returns the variable itself, so callers can both read and assign it. It starts empty, and
// assigning it does not by itself tell the engine anything.
QString &CurrentLanguage()
{
    static QString language;
    return language;
}

// With the built-in text, 5 gives "Close (5)". Only the word comes from the engine; the blank and
// the brackets are fixed here.
QString CloseButtonCountdown(int seconds)
{
    return LanguageEngine().getMessages(QStringLiteral("MSG_CLOSE")) + QStringLiteral(" (") + QString::number(seconds)
           + QLatin1Char(')');
}

// The words come from the engine, blanks and brackets included: with the built-in texts 5 gives "
// (closing in 5 seconds)" and 1 gives " (closing in 1 second)". The leading blank lets the result
// be appended directly to another text.
QString ClosingTitleCountdown(int seconds)
{
    clsLanguages &messages = LanguageEngine();
    return messages.getMessages(QStringLiteral("MSG_CLOSING1")) + QString::number(seconds)
           + messages.getMessages(seconds > 1 ? QStringLiteral("MSG_CLOSING2") : QStringLiteral("MSG_CLOSING3"));
}

void RegisterDefaultMessages()
{
    clsLanguages &engine = LanguageEngine();
    // The messages are set in the order of the table. Add a new one at the end, since one put in
    // the middle shifts the slot of each message after it.
    for (const DefaultMessage &message : kDefaultMessages) {
        engine.setMessage(message.id, message.text);
    }
}

// Only stores the factory; the window is made when LoadForm or LoadAllForms asks for it. A second
// registration under the same name replaces the first.
void RegisterFormFactory(const QString &formName, FormFactory factory)
{
    g_factories.insert(formName, std::move(factory));
}

// Accepts null, so the loaders can pass on a factory's result unchecked. Windows are compared by
// address, and one noted twice keeps its single entry and its place.
void NoteFormLoaded(QWidget *form)
{
    if (form == nullptr) {
        return;
    }
    // An empty QPointer equals each entry whose window is gone, so this drops the dead entries
    // before the search.
    g_loadedForms.removeAll(QPointer<QWidget>());
    for (const QPointer<QWidget> &known : std::as_const(g_loadedForms)) {
        if (known == form) {
            return;
        }
    }
    g_loadedForms.append(form);
}

// Gives a snapshot of plain pointers, without the entries that have turned null. These pointers do
// not follow a later deletion, so use them at once rather than store them.
QList<QWidget *> LoadedForms()
{
    QList<QWidget *> forms;
    for (const QPointer<QWidget> &form : std::as_const(g_loadedForms)) {
        if (form) {
            forms.append(form.data());
        }
    }
    return forms;
}

// Matches objectName, not the name the factory was registered under, so a window is found only if
// it carries its form name there. Of two windows with the same name, the one noted first is
// returned.
QWidget *LoadedForm(const QString &formName)
{
    for (QWidget *form : LoadedForms()) {
        if (form->objectName() == formName) {
            return form;
        }
    }
    return nullptr;
}

const QStringList &AllFormNames()
{
    return kAllFormNames;
}

// Goes by the fixed list, so a factory registered under a name outside it is not run. A name whose
// window is already loaded is skipped, and so is one without a usable factory.
void LoadAllForms()
{
    for (const QString &name : kAllFormNames) {
        if (LoadedForm(name) != nullptr) {
            continue;
        }
        const auto factory = g_factories.constFind(name);
        if (factory == g_factories.cend() || !*factory) {
            continue;
        }
        NoteFormLoaded((*factory)());
    }
}

// False both for an unknown name and for one registered with an empty factory, so LoadForm may
// call the factory once this is true.
bool HasFormFactory(const QString &formName)
{
    const auto factory = g_factories.constFind(formName);
    return factory != g_factories.cend() && *factory;
}

// Returns the loaded window if there is one and otherwise makes it. Null means that there is no
// usable factory or that the factory returned null. The window is not shown here.
QWidget *LoadForm(const QString &formName)
{
    if (QWidget *loaded = LoadedForm(formName)) {
        return loaded;
    }
    if (!HasFormFactory(formName)) {
        return nullptr;
    }
    QWidget *form = g_factories.value(formName)();
    // Without a name LoadedForm would not find this window, and the next LoadForm would build
    // another. A name the factory has set is kept.
    if (form != nullptr && form->objectName().isEmpty()) {
        form->setObjectName(formName);
    }
    NoteFormLoaded(form);
    return form;
}

void UnloadForm(const QString &formName)
{
    QWidget *form = LoadedForm(formName);
    if (form == nullptr) {
        return;
    }
    // Runs the window's close handling first. The result is not looked at, so a window that
    // refuses to close is deleted all the same.
    form->close();
    // A window unloaded from inside its own handler is deleted once that handler has returned.
    form->deleteLater();
    // The window exists until the event loop deletes it, so its entry has to go now; otherwise
    // LoadForm could return a window that is about to vanish.
    g_loadedForms.removeAll(QPointer<QWidget>(form));
}

// Forgets the windows without closing or deleting them, and leaves the engine and the current
// language as they are.
void ResetFormsForTesting()
{
    g_loadedForms.clear();
    g_factories.clear();
}

} // namespace modLanguages
