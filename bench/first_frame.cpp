// Start-up as the player sees it: starts a program and watches the X server
// for its first lit frame, the way a person waits for the window to show
// something. usage:
//   bench_first_frame DIR PROGRAM [ARG...]
// Starts PROGRAM in DIR, polls the server about every millisecond for a new
// mapped 800 x 600 window with anything but black on its middle row, then
// ends the program with SIGTERM. Prints "first_lit_ms N".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "x_windows.h"

namespace {

double now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

bool lit(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.width != 800 || a.height != 600)
        return false;
    XImage* row = XGetImage(d, w, 0, 300, 800, 1, AllPlanes, ZPixmap);
    if (!row) return false;
    bool any = false;
    for (int x = 0; x < 800 && !any; ++x) any = (XGetPixel(row, x, 0) & 0xFFFFFF) != 0;
    XDestroyImage(row);
    return any;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s DIR PROGRAM [ARG...]\n", argv[0]);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    const std::set<Window> before = top_windows(d);
    if (chdir(argv[1]) != 0) {
        perror(argv[1]);
        return 1;
    }
    const double start = now_ms();
    pid_t child;
    if (posix_spawn(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        perror(argv[2]);
        return 1;
    }
    double seen = -1;
    while (seen < 0 && now_ms() - start < 20000) {
        for (Window w : top_windows(d))
            if (!before.count(w) && lit(d, w)) seen = now_ms();
        if (waitpid(child, nullptr, WNOHANG) == child) {
            fprintf(stderr, "%s ended before it showed a frame\n", argv[2]);
            return 1;
        }
        if (seen < 0) usleep(1000);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(d);
    if (seen < 0) {
        fprintf(stderr, "no lit frame within 20 s\n");
        return 1;
    }
    printf("first_lit_ms %.2f\n", seen - start);
    return 0;
}
