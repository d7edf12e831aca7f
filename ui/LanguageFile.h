#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ui
{

/// Reading the language names of the translation file and replacing the file by a downloaded one.
namespace languagefile
{

/// "Localization.txt" in the program folder.
QString TranslationFilePath();

/// The names of the language groups of a translation file's text, in file order, duplicates kept.
/// Tags are found without regard to letter case and names are taken unchanged. A group without
/// its closing tag ends the list (nothing after it can be told apart); a group whose name
/// element is incomplete is passed over.
QStringList LanguageNames(const QString &text);

/// The language names of the program's translation file, read as UTF-8 as the translation engine
/// reads it; empty when there is no file.
QStringList InstalledLanguageNames();

/// The language built into the program: its texts need no translation file.
inline constexpr char kBuiltInLanguage[] = "English";

/// The languages a user can choose: the built-in English first unless the file names it, then
/// the file's languages in file order.
QStringList LanguageChoices(const QStringList &fileNames);

/// The download address of the translation file on that host (a host name, optionally with
/// ":port") for that product number.
QString TranslationAddress(const QString &host, int productNumber);

/// Whether a downloaded body is a translation file: it holds "<TRANSLATION_ITEMS>" (any case).
bool IsTranslationFile(const QByteArray &body);

enum class DownloadOutcome
{
    Replaced,        ///< the file now holds the downloaded translations
    NotATranslation, ///< the answer holds no translation items; the file is unchanged
    DownloadFailed,  ///< no answer, an error status or a body too large; the file is unchanged
    WriteFailed,     ///< the new file could not be written; the old one is unchanged
};

struct DownloadResult
{
    DownloadOutcome outcome = DownloadOutcome::DownloadFailed;
    QString error; ///< why, for the two failures
};

/// Fetches the translation file from the address and, when the answer is one, replaces the file
/// at targetPath with it: anything before the answer's first "<" is dropped, the bytes are kept
/// exactly as received and a CR LF is added. The replacement is atomic, so a failure at any step
/// leaves the old file whole. The event loop keeps running while the answer arrives.
DownloadResult DownloadTranslationFile(const QString &address, const QString &targetPath);

} // namespace languagefile
} // namespace ui
