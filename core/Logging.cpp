/*
 * Defines the two logging categories that the header declares, each with its filter name.
 */
#include "core/Logging.h"

Q_LOGGING_CATEGORY(lcCore, "korvane.core")
Q_LOGGING_CATEGORY(lcErrors, "korvane.errors")
