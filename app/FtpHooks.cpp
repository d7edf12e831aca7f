/*
 * Registers the remote-folder window's factory and gives the set editor a callback that passes its
 * request on to that window.
 */
#include "app/FtpHooks.h"

#include "editor/EditorHooks.h"
#include "ftp/frmFTPBrowse.h"

void installFtpHooks()
{
    frmFTPBrowse::RegisterFactory();
    editor::setFtpFolderBrowser([](QWidget *parent, const editor::FtpBrowseRequest &request) {
        return frmFTPBrowse::browse(
            parent,
            {request.host, request.port, request.user, request.password, request.folder, request.passive});
    });
}
