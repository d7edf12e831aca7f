#pragma once

#include <QLoggingCategory>

// Developer diagnostics. These never reach status.log, which is a product feature of its own.
Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcErrors)
