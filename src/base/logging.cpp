/*
 * Defines the logging categories once for the sources that include the header.
 */
#include "base/logging.h"

Q_LOGGING_CATEGORY(lcApp, "lumra.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDirectory, "lumra.directory", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlayback, "lumra.playback", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPage, "lumra.page", QtInfoMsg)
