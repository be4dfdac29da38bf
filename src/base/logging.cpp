#include "base/logging.h"

Q_LOGGING_CATEGORY(lcApp, "lumra.app")
Q_LOGGING_CATEGORY(lcDirectory, "lumra.directory")
Q_LOGGING_CATEGORY(lcPlayback, "lumra.playback")
Q_LOGGING_CATEGORY(lcPage, "lumra.page")
