// What the benchmarks' X clients share.
#pragma once

#include <X11/Xlib.h>

#include <set>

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
