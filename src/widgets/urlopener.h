#pragma once
// Opens a web address in the desktop's browser (the home page, the list's web-link rows).
// Only http and https addresses are handed on, through QDesktopServices, never through a
// shell: a downloaded list must not be able to open local files or start programs.

#include <QString>

// Returns whether the address was handed to the desktop; anything but http/https is ignored.
bool openWebAddress(const QString& address);
// Opens address for the listener; what to tell them when it could not be (the desktop has no
// browser), empty when it was handed on or is not a web address at all (a list's row that is
// none is passed over, only logged).
QString openLinkProblem(const QString& address);
