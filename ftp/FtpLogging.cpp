/*
 * Defines the logging category behind the FTP client's qCDebug diagnostics.
 */
#include "ftp/FtpLogging.h"

Q_LOGGING_CATEGORY(lcFtp, "korvane.ftp")
