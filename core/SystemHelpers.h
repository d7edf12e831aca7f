#pragma once

#include <QDateTime>
#include <QString>

class QWidget;

/// Small helpers around what the operating system offers: file existence, the temporary folder,
/// NUL-terminated texts, file times, opening documents, the folder picker and window icons.

namespace xfileExists
{
/// True when the path names an existing file (not a folder). Letter case counts where the file
/// system makes it count; wildcard characters are taken literally.
bool FileExists(const QString &path);
/// The text after the last separator; the whole path when it has none.
QString GetFileName(const QString &path);
} // namespace xfileExists

namespace modFTPBackup
{
/// The system's temporary folder with a trailing separator.
QString WinTmpDir();
/// The text before the first NUL; unchanged when it holds none.
QString TrimNull(const QString &S);
} // namespace modFTPBackup

namespace modTreeViewHandler
{
/// Cuts the text before its first NUL, in place, and returns it.
QString StripNulls(QString &strItem);
} // namespace modTreeViewHandler

namespace modFTP
{
/// A file time (100-nanosecond intervals since 1 January 1601, UTC) as a local date value.
double Win32ToQzTime(qint64 ft);
} // namespace modFTP

namespace modExecShell
{
/// Opens the file with the desktop's handler. Above 32 means success; 32 or less is an error code
/// (2 file not found, 31 no association).
qint32 ShellOpen(const QString &file, const QString &folder, const QString &unused = QString());
/// The message for an error code of ShellOpen; shows it in a critical box when `show` is true.
/// Codes of 33 and more have no message.
QString ShellErrorText(qint32 code, bool show);
} // namespace modExecShell

namespace modBrowseFolder
{
/// Asks for a folder. On a choice, strFolder becomes the chosen path; cancelled, it stays as it
/// was. Returns 0 (the location code of a failed root look-up, 1208, cannot occur here).
qint32 BrowseForFolder(qint32 lngCSIDL, qint32 lngBiFlags, QString &strFolder, QWidget *hwnd, const QString &pszTitle);
} // namespace modBrowseFolder

namespace modIcon
{
/// Sets the program's icon on the window (and on the top of its owner chain when asked).
void SetFormIcon(QWidget *window, const QString &resourceName, bool alsoOwner);
} // namespace modIcon

