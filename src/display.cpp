#include "display.h"

#include <X11/Xlib.h>

bool x_display_reachable() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    XCloseDisplay(d);
    return true;
}
