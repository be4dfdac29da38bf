#include "session/sessionclock.h"

// The clocks live in the header; this file gives them a home for moc.
