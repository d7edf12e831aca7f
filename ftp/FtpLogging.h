#pragma once

#include <QLoggingCategory>

// Developer diagnostics of the FTP client; they never reach status.log.
Q_DECLARE_LOGGING_CATEGORY(lcFtp)
