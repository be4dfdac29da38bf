// A list rule that reaches up into the window: the include-rule check must name this line.
#include "directory/listfile.h"
#include "window/globals.h"
