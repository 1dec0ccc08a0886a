#include "x_connection.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstring>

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

namespace {
int display_lost(Display*) {
    const char message[] = "Morvath lost its X display and has ended.\n";
    if (write(STDERR_FILENO, message, strlen(message)) < 0) {
    }
    _exit(1);
}
}  // namespace

void end_when_x_display_is_lost() { XSetIOErrorHandler(display_lost); }
