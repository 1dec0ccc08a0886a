/*
 * Keeps at most one X connection in a static pointer; repeated calls change nothing.
 */
#include "display.h"

#include <X11/Xlib.h>

namespace {
Display* held = nullptr;
}

bool hold_x_display() {
    if (!held) held = XOpenDisplay(nullptr);
    return held != nullptr;
}

void release_x_display() {
    if (held) XCloseDisplay(held);
    held = nullptr;
}
