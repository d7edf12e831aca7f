/*
 * Keeps one slot per hook for the whole process: a setter overwrites the slot, and a getter
 * returns a reference to it, so a later replacement shows through.
 */
#include "editor/EditorHooks.h"

namespace editor
{
namespace
{

FtpFolderBrowser &browserSlot()
{
    // Built on first use and empty until a setter runs.
    static FtpFolderBrowser browser;
    return browser;
}

TestMailSender &senderSlot()
{
    static TestMailSender sender;
    return sender;
}

} // namespace

void setFtpFolderBrowser(FtpFolderBrowser browser)
{
    browserSlot() = std::move(browser);
}

void setTestMailSender(TestMailSender sender)
{
    senderSlot() = std::move(sender);
}

const FtpFolderBrowser &ftpFolderBrowser()
{
    return browserSlot();
}

const TestMailSender &testMailSender()
{
    return senderSlot();
}

} // namespace editor
