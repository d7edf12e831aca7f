#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;
class clsLanguages;

/// The process's translation engine and language, the built-in English messages, and the list
/// of loaded windows that the translation-file export walks.
namespace modLanguages
{

/// The name of the translation file in the program folder.
inline constexpr char kLocalizationFileName[] = "Localization.txt";

/// The one engine of the process.
clsLanguages &LanguageEngine();
/// Replaces the engine by a fresh, empty one (the main window's load does this first).
void CreateLanguageEngine();
/// The name of the language in force.
QString &CurrentLanguage();

/// Registers the 82 built-in English messages, in their fixed order.
void RegisterDefaultMessages();

/// The count-down texts of windows that close themselves: "Close (n)" for the close button and
/// " (closing in n seconds)" (one second: "second") for the title, in the current language.
QString CloseButtonCountdown(int seconds);
QString ClosingTitleCountdown(int seconds);

// ---- Loaded windows -------------------------------------------------------------------------

/// Creates one window, loaded and hidden (its constructor translates it as usual).
using FormFactory = std::function<QWidget *()>;

/// Makes a window class known to LoadAllForms under its window name ("frmAbout"). Window
/// libraries register their classes at start-up; a name without a factory is passed over.
void RegisterFormFactory(const QString &formName, FormFactory factory);
/// Records a window as loaded, in load order. ChangeLanguage records every window it translates;
/// windows that are never translated call this from their constructor. Recording twice is
/// harmless; a deleted window drops out by itself.
void NoteFormLoaded(QWidget *form);
/// The loaded windows that still exist, in the order they were first recorded.
QList<QWidget *> LoadedForms();
/// The loaded window of that name, or nullptr.
QWidget *LoadedForm(const QString &formName);
/// The windows that LoadAllForms loads, in its order.
const QStringList &AllFormNames();
/// Loads every window of AllFormNames() that is not loaded yet and has a factory. Unloads nothing.
void LoadAllForms();

/// Whether a window class registered a factory under that name; commands that open a window
/// whose class is not part of the program are offered disabled.
bool HasFormFactory(const QString &formName);
/// The loaded window of that name, loading it first (hidden) when it is not loaded; nullptr when
/// it is not loaded and has no factory.
QWidget *LoadForm(const QString &formName);
/// Closes and deletes the loaded window of that name; nothing when it is not loaded.
void UnloadForm(const QString &formName);

/// Forgets the loaded windows and the factories (tests only).
void ResetFormsForTesting();

} // namespace modLanguages
