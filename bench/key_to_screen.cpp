// Key-to-screen latency as a player meets it: from a key event sent through
// XTest to the first changed frame on the X server. usage:
//   bench_key_to_screen loop
//       a minimal Allegro program of the menu's loop shape: a 60 Hz tick,
//       the keys looked at on each tick, a frame drawn and presented on
//       every pass, and after it the X server's events taken as the game
//       takes them; Down moves a bar to the next of the menu's three rows
//   bench_key_to_screen measure DIR PRESSES PROGRAM [ARG...]
//       starts PROGRAM in DIR, waits for its lit window, then presses Down
//       PRESSES times, each time watching the rows' part of the window for
//       its first change
// Prints "latency_ms N" for each press seen, and "missed N".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <allegro.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "reference_loop.h"
#include "x_connection.h"
#include "x_windows.h"

namespace {

// The menu's rows, where its mark moves: three of 50 px, 80 px apart.
constexpr int rows_left = 325, rows_top = 200, rows_width = 150, rows_height = 210;

int run_loop() {
    allegro_init();
    if (!reference::open_window()) return 1;
    BITMAP* b = create_bitmap(800, 600);
    int row = 0;
    bool latch = false;
    for (;;) {
        while (reference::ticks > 0) {
            if (key[KEY_DOWN] && !latch) {
                row = (row + 1) % 3;
                latch = true;
            } else if (!key[KEY_DOWN]) {
                latch = false;
            }
            --reference::ticks;
        }
        clear_to_color(b, makecol(40, 90, 60));
        rectfill(b, rows_left, rows_top + 80 * row, rows_left + rows_width - 1, rows_top + 80 * row + 49,
                 makecol(200, 160, 60));
        draw_sprite(screen, b, 0, 0);
        take_x_events();  // as the game does after each frame: a round trip, then the keys
    }
}

struct Rows {
    Display* d;
    Window w = 0;
    XImage* grab() const {
        return XGetImage(d, w, rows_left, rows_top, rows_width, rows_height, AllPlanes, ZPixmap);
    }
};

bool same(XImage* a, XImage* b) {
    for (int y = 0; y < rows_height; ++y)
        for (int x = 0; x < rows_width; ++x)
            if (XGetPixel(a, x, y) != XGetPixel(b, x, y)) return false;
    return true;
}

// The window a program opened once it shows anything but black.
Window lit_window(Display* d, const std::set<Window>& before, pid_t child) {
    for (long long until = now_ns() + 20000000000LL; now_ns() < until; sleep_ms(10)) {
        if (waitpid(child, nullptr, WNOHANG) == child) return 0;
        for (Window w : top_windows(d))
            if (!before.count(w) && lit(d, w)) return w;
    }
    return 0;
}

int measure(int argc, char** argv) {
    if (argc < 3) return 2;
    const char* dir = argv[0];
    const int presses = atoi(argv[1]);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return fprintf(stderr, "no X display\n"), 1;
    XSetErrorHandler(ignore_errors);
    int ev, er, maj, min;
    if (!XTestQueryExtension(d, &ev, &er, &maj, &min)) return fprintf(stderr, "no XTest\n"), 1;
    const std::set<Window> before = top_windows(d);
    const pid_t child = spawn(argv + 2, dir, -1);
    if (child < 0) return fprintf(stderr, "could not start %s\n", argv[2]), 1;
    Rows rows{d, lit_window(d, before, child)};
    if (!rows.w) {
        end(child);
        return fprintf(stderr, "no lit window from %s\n", argv[2]), 1;
    }
    XSetInputFocus(d, rows.w, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    sleep_ms(500);  // the first frames and the music's start are over
    const KeyCode down = XKeysymToKeycode(d, XK_Down);
    // Presses at random moments within the tick, as a player's fall.
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> pause(90, 160);
    int missed = 0;
    for (int i = 0; i < presses; ++i) {
        XImage* was = rows.grab();
        XTestFakeKeyEvent(d, down, True, CurrentTime);
        XFlush(d);
        const long long pressed = now_ns();
        double latency = -1;
        while (was && now_ns() - pressed < 500000000LL) {
            XImage* now = rows.grab();
            const bool changed = now && !same(was, now);
            if (now) XDestroyImage(now);
            if (changed) {
                latency = double(now_ns() - pressed) / 1e6;
                break;
            }
            sleep_ms(0.25);
        }
        if (was) XDestroyImage(was);
        sleep_ms(40);  // held over a few ticks, as a finger does
        XTestFakeKeyEvent(d, down, False, CurrentTime);
        XFlush(d);
        if (latency < 0)
            ++missed;
        else
            printf("latency_ms %.2f\n", latency);
        sleep_ms(pause(random));
    }
    printf("missed %d\n", missed);
    end(child);
    XCloseDisplay(d);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && !strcmp(argv[1], "loop")) return run_loop();
    if (argc >= 2 && !strcmp(argv[1], "measure")) return measure(argc - 2, argv + 2);
    fprintf(stderr, "usage: %s loop | measure DIR PRESSES PROGRAM [ARG...]\n", argv[0]);
    return 2;
}
