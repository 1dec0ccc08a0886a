// What the benchmarks' X clients share: the windows on the server, the
// clock, and the programs they start and end.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

extern char** environ;

// The root window's children: the top-level windows now.
inline std::set<Window> top_windows(Display* d) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    std::set<Window> out;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
        out.insert(children, children + n);
        XFree(children);
    }
    return out;
}

// A program's window once it shows a frame: mapped, 800 x 600, anything
// but black on its middle row.
inline bool lit(Display* d, Window w) {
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

inline long long now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

inline void sleep_ms(double ms) { usleep(useconds_t(ms * 1000)); }

// Starts ARGS in DIR (here if null), its standard output on OUT_FD if that
// is not -1. The pid, or -1.
inline pid_t spawn(char** args, const char* dir, int out_fd) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    std::string cwd = std::string(dir ? dir : ".");
    // posix_spawn has no chdir before Debian 13's glibc: go through sh.
    std::vector<char*> argv;
    static char sh[] = "/bin/sh", c[] = "-c", script[] = "cd \"$0\" && exec \"$@\"";
    argv.push_back(sh);
    argv.push_back(c);
    argv.push_back(script);
    argv.push_back(cwd.data());
    for (char** a = args; *a; ++a) argv.push_back(*a);
    argv.push_back(nullptr);
    pid_t pid;
    const int err = posix_spawn(&pid, sh, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return err ? -1 : pid;
}

// Ends a program started by spawn: SIGTERM, and after 3 s SIGKILL.
inline void end(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        sleep_ms(10);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

inline int ignore_errors(Display*, XErrorEvent*) { return 0; }  // a window may vanish between calls
