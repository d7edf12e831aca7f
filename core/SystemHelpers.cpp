/*
 * Small helpers over Qt and the platform layer: path tests, cutting texts at a NUL, time
 * conversion, opening files, a folder prompt and the window icon. Apart from the icon, which is
 * drawn once and kept, they hold no state. ShellOpen and ShellErrorText share one set of codes, in
 * which 33 and above means success.
 */
#include "core/SystemHelpers.h"

#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

#include "core/DateText.h"
#include "core/Prompts.h"
#include "platform/Paths.h"
#include "platform/Shell.h"

namespace xfileExists
{

bool FileExists(const QString &path)
{
    // A trailing separator marks a folder, so the answer is false without asking the file system.
    if (path.isEmpty() || path.endsWith(platform::pathSeparator())) {
        return false;
    }
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

QString GetFileName(const QString &path)
{
    // A path without a separator comes back whole; one that ends in a separator gives an empty
    // name.
    const qsizetype index = path.lastIndexOf(platform::pathSeparator());
    return index >= 0 ? path.mid(index + 1) : path;
}

} // namespace xfileExists

namespace modFTPBackup
{

QString WinTmpDir()
{
    QString folder = platform::tempFolder();
    if (!folder.endsWith(platform::pathSeparator())) {
        folder += platform::pathSeparator();
    }
    return folder;
}

QString TrimNull(const QString &S)
{
    const qsizetype index = S.indexOf(QChar(0));
    return index >= 0 ? S.left(index) : S;
}

} // namespace modFTPBackup

namespace modTreeViewHandler
{

// Cuts the caller's own string as well as returning it, whereas TrimNull leaves its argument
// alone.
QString StripNulls(QString &strItem)
{
    const qsizetype index = strItem.indexOf(QChar(0));
    if (index >= 0) {
        strItem.truncate(index);
    }
    return strItem;
}

} // namespace modTreeViewHandler

namespace modFTP
{

double Win32ToQzTime(qint64 ft)
{
    // 100-ns intervals from 1601-01-01 to 1970-01-01.
    constexpr qint64 kUnixEpochInFileTime = 116444736000000000LL;
    // 10000 intervals make one millisecond and the rest is dropped: an ft 10000000 above the epoch
    // constant gives 1000, one second into 1970 UTC.
    const qint64 msSinceUnixEpoch = (ft - kUnixEpochInFileTime) / 10000;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msSinceUnixEpoch, Qt::UTC).toLocalTime();
    return core::datetext::toDateValue(local);
}

} // namespace modFTP

namespace modExecShell
{

qint32 ShellOpen(const QString &file, const QString &folder, const QString &unused)
{
    Q_UNUSED(unused)
    QString path = file;
    // The folder counts only for a relative file; with no folder, a relative file is looked up
    // from the process's current directory.
    if (!folder.isEmpty() && QFileInfo(file).isRelative()) {
        path = folder + platform::pathSeparator() + file;
    }
    if (!QFileInfo::exists(path)) {
        return 2;
    }
    // 42 lies in the success range. Any failure to open becomes 31, which ShellErrorText words as
    // a missing association whatever the real cause was.
    return platform::shell().openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())) ? 42 : 31;
}

QString ShellErrorText(qint32 code, bool show)
{
    // Success gives an empty text and no message box, even when show is true.
    if (code >= 33) {
        return QString();
    }
    QString message;
    switch (code) {
    case 2:
        message = QStringLiteral("File not found");
        break;
    case 3:
        message = QStringLiteral("Path not found");
        break;
    case 5:
        message = QStringLiteral("Access denied");
        break;
    case 8:
        message = QStringLiteral("Out of memory");
        break;
    case 11:
        message = QStringLiteral("Invalid EXE file or error in EXE image");
        break;
    case 26:
        message = QStringLiteral("A sharing violation occurred");
        break;
    case 27:
        message = QStringLiteral("Incomplete or invalid file association");
        break;
    case 28:
        message = QStringLiteral("DDE Time out");
        break;
    case 29:
        message = QStringLiteral("DDE transaction failed");
        break;
    case 30:
        message = QStringLiteral("DDE busy");
        break;
    case 31:
        message = QStringLiteral("No association for file extension");
        break;
    case 32:
        message = QStringLiteral("DLL not found");
        break;
    // Codes below 33 without a case of their own end here, 0 and negative ones included.
    default:
        message = QStringLiteral("Unknown error");
        break;
    }
    if (show) {
        core::MessageBox::show(nullptr, core::MessageBox::Icon::Critical, QStringLiteral("Error:"), message);
    }
    return message;
}

} // namespace modExecShell

namespace modBrowseFolder
{

qint32 BrowseForFolder(qint32 lngCSIDL, qint32 lngBiFlags, QString &strFolder, QWidget *hwnd, const QString &pszTitle)
{
    Q_UNUSED(lngCSIDL)
    Q_UNUSED(lngBiFlags)
    const QString chosen = core::FileDialogs::existingFolder(hwnd, pszTitle);
    // An empty choice leaves strFolder as it was. The result is 0 either way, so a caller can tell
    // only from strFolder.
    if (!chosen.isEmpty()) {
        strFolder = chosen;
    }
    return 0;
}

} // namespace modBrowseFolder

namespace modIcon
{
namespace
{

QIcon programIcon()
{
    // Drawn on the first call, which must come after the application object exists because QPixmap
    // needs it.
    static const QIcon icon = [] {
        QIcon result;
        for (const int size : {16, 32, 48, 64, 128}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x1f, 0x5f, 0x8b));
            painter.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
            painter.setPen(Qt::white);
            QFont font = painter.font();
            font.setBold(true);
            // Integer division: size 48 gives a letter of 32 pixels, size 16 one of 10.
            font.setPixelSize(size * 2 / 3);
            painter.setFont(font);
            painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("K"));
            // Painting ends before the pixmap is copied into the icon, so no painter is still
            // active on it.
            painter.end();
            result.addPixmap(pixmap);
        }
        return result;
    }();
    return icon;
}

} // namespace

void SetFormIcon(QWidget *window, const QString &resourceName, bool alsoOwner)
{
    Q_UNUSED(resourceName)
    if (window == nullptr) {
        return;
    }
    const QIcon icon = programIcon();
    if (alsoOwner) {
        QWidget *top = window;
        // Climbs to the outermost parent; a window without one is its own top and simply gets the
        // icon twice.
        while (top->parentWidget() != nullptr) {
            top = top->parentWidget();
        }
        top->setWindowIcon(icon);
    }
    window->setWindowIcon(icon);
}

} // namespace modIcon
