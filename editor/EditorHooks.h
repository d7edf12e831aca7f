#pragma once

#include <functional>
#include <optional>

#include <QString>

class QWidget;

namespace modMail
{
class TestMail;
}

/// Seams through which the program wires the destination dialogs to the FTP and mail clients.
/// A dialog whose hook is not installed shows the matching button disabled.
namespace editor
{

/// What the remote-folder browser needs to connect: the FTP dialog's typed fields.
struct FtpBrowseRequest
{
    QString host;
    QString port;
    QString user;
    QString password;
    QString folder;
    bool passive = true;
};

/// Shows the remote-folder browser modally; the chosen remote folder, or nothing on Cancel.
using FtpFolderBrowser = std::function<std::optional<QString>(QWidget *parent, const FtpBrowseRequest &request)>;
/// Makes a test mail to the stored test recipient, not yet started, for the window to show.
using TestMailSender = std::function<modMail::TestMail *(QWidget *parent)>;

/// Installs a hook; an empty function removes it.
void setFtpFolderBrowser(FtpFolderBrowser browser);
void setTestMailSender(TestMailSender sender);
const FtpFolderBrowser &ftpFolderBrowser();
const TestMailSender &testMailSender();

} // namespace editor
