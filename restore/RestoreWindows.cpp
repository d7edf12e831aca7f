/*
 * A single entry point through which the window classes register themselves one after another and
 * the FTP fetcher is installed last, so that a caller needs none of their headers.
 */
#include "restore/RestoreWindows.h"

#include "restore/FtpFetcher.h"
#include "restore/frmDecrypt.h"
#include "restore/frmExtract.h"
#include "restore/frmRestoreToNew.h"
#include "restore/frmRestoring.h"
#include "restore/frmSelectFiles.h"
#include "restore/frmVersions.h"
#include "restore/frmWarning.h"

namespace restore
{

void install()
{
    frmVersions::RegisterFactory();
    frmRestoreToNew::RegisterFactory();
    frmSelectFiles::RegisterFactory();
    frmRestoring::RegisterFactory();
    frmWarning::RegisterFactory();
    frmExtract::RegisterFactory();
    frmDecrypt::RegisterFactory();
    FtpFetcher::install();
}

} // namespace restore
