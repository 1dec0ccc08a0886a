// Start-up as the player sees it: starts a program and watches the X server
// for its first lit frame, the way a person waits for the window to show
// something. usage:
//   bench_first_frame DIR PROGRAM [ARG...]
// Starts PROGRAM in DIR, polls the server about every millisecond for a new
// mapped 800 x 600 window with anything but black on its middle row, then
// ends the program with SIGTERM. Prints "first_lit_ms N".
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "x_windows.h"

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
    const long long start = now_ns();
    pid_t child;
    if (posix_spawn(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        perror(argv[2]);
        return 1;
    }
    long long seen = -1;
    while (seen < 0 && now_ns() - start < 20000000000LL) {
        for (Window w : top_windows(d))
            if (!before.count(w) && lit(d, w)) seen = now_ns();
        if (waitpid(child, nullptr, WNOHANG) == child) {
            fprintf(stderr, "%s ended before it showed a frame\n", argv[2]);
            return 1;
        }
        if (seen < 0) sleep_ms(1);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(d);
    if (seen < 0) {
        fprintf(stderr, "no lit frame within 20 s\n");
        return 1;
    }
    printf("first_lit_ms %.2f\n", double(seen - start) / 1e6);
    return 0;
}
