#include "x_connection.h"

#include <allegro.h>
#include <xalleg.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstring>
#include <iterator>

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

void name_the_window_class() { xwin_set_window_name("morvath", "morvath"); }

void give_the_window_its_icon() {
    static const unsigned long icon[] = {
#include "icon_argb.inc"
    };
    XLOCK();
    const Window window = _xwin.wm_window ? _xwin.wm_window : _xwin.window;
    if (_xwin.display && window) {
        const Atom net_wm_icon = XInternAtom(_xwin.display, "_NET_WM_ICON", False);
        XChangeProperty(_xwin.display, window, net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(icon), int(std::size(icon)));
        XFlush(_xwin.display);
    }
    XUNLOCK();
}
