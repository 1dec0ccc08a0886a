// The real program under X with real key events: menu, play, continue, take
// a coin, Escape back to the menu, quit. Each key is held until the window
// shows its effect, so the test waits on what it sees, not on a clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

extern char** environ;

namespace {

std::string shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

struct Rgb {
    int r, g, b;
};

class Window {
public:
    explicit Window(unsigned long id) : id(id) {
        display = XOpenDisplay(nullptr);
        int error;
        if (display && XDamageQueryExtension(display, &damage_event, &error))
            damage = XDamageCreate(display, id, XDamageReportNonEmpty);
    }
    ~Window() {
        if (display) XCloseDisplay(display);
    }
    // Frames the game has put on the window since the last call, at least:
    // each report of new damage is one (frames drawn between two calls
    // count once), and taking it clears the damage for the next.
    long new_frames() {
        if (!damage) return 0;
        XSync(display, False);
        long n = 0;
        XEvent e;
        while (XCheckTypedEvent(display, damage_event + XDamageNotify, &e)) {
            ++n;
            XDamageSubtract(display, damage, None, None);
        }
        return n;
    }
    Rgb at(int x, int y) {
        XImage* img = XGetImage(display, id, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return {-1, -1, -1};
        Rgb c = colour(img, 0, 0);
        XDestroyImage(img);
        return c;
    }
    static Rgb colour(XImage* img, int x, int y) {
        unsigned long p = XGetPixel(img, x, y);
        auto channel = [&](unsigned long mask) {
            int shift = 0;
            while (mask && !(mask & 1)) mask >>= 1, ++shift;
            return mask ? int(((p >> shift) & mask) * 255 / mask) : 0;
        };
        return {channel(img->red_mask), channel(img->green_mask), channel(img->blue_mask)};
    }
    // How many pixels of the box (x0, y0, w, h) are of a kind, read at once.
    template <typename Kind>
    int pixels(int x0, int y0, int w, int h, Kind kind) {
        XImage* img = XGetImage(display, id, x0, y0, w, h, AllPlanes, ZPixmap);
        if (!img) return 0;
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) n += kind(colour(img, x, y));
        XDestroyImage(img);
        return n;
    }
    int red_pixels(int x0, int y0, int w, int h) {
        return pixels(x0, y0, w, h, [](Rgb c) { return c.r > 200 && c.g < 40 && c.b < 40; });
    }
    Display* display;
    unsigned long id;

private:
    Damage damage = 0;
    int damage_event = 0;
};

// The gems of the menu mark and the cursor's frame are bright gold, on black
// or on dark felt.
bool gold(Rgb c) { return c.r > 200 && c.g > 150 && c.b < 170; }

// Spawn attributes that start the game with every signal at its default and
// none blocked, whatever this test was started with (a shell starts
// background jobs with SIGINT and SIGQUIT ignored, and the game keeps
// what it was started ignoring).
struct UsualSignals {
    posix_spawnattr_t attr;
    // `ignoring`: a signal the game inherits ignored instead (as nohup
    // starts a program), if ignored here.
    explicit UsualSignals(int ignoring = 0) {
        posix_spawnattr_init(&attr);
        sigset_t all, none;
        sigfillset(&all);
        if (ignoring) sigdelset(&all, ignoring);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~UsualSignals() { posix_spawnattr_destroy(&attr); }
};

void key_down(const char* k) { shell(std::string("xdotool keydown ") + k); }
void key_up(const char* k) { shell(std::string("xdotool keyup ") + k); }

// The real program, started in a fresh copy of the data directory, with its
// window found and focused. However the test ends, it does not outlive it.
struct RunningGame {
    std::string dir;
    pid_t pid = -1;
    std::string id;           // the window
    std::string err_path;     // where the game's standard error goes, if set
    std::vector<int> closed;  // descriptors the game starts without
    int ignored = 0;          // a signal it starts ignoring
    bool window = true;       // whether start waits for the game's window

    // `before` may lay files in the game's folder before it starts.
    bool start(const std::function<void(const std::string&)>& before = {}) {
        dir = harness::copy_data_dir();
        if (before) before(dir);
        char exe[] = "./morvath";
        char* argv[] = {exe, nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (!err_path.empty())
            posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (int fd : closed) posix_spawn_file_actions_addclose(&fa, fd);
        const UsualSignals usual(ignored);
        struct sigaction ignore = {}, had = {};
        ignore.sa_handler = SIG_IGN;
        if (ignored) sigaction(ignored, &ignore, &had);
        const bool spawned =
            chdir(dir.c_str()) == 0 && posix_spawn(&pid, exe, &fa, &usual.attr, argv, environ) == 0;
        if (ignored) sigaction(ignored, &had, nullptr);
        posix_spawn_file_actions_destroy(&fa);
        if (!spawned) return false;
        if (!window) return true;
        return harness::wait_for([&] {
                   id = shell("xdotool search --onlyvisible --name '^Morvath$' 2>/dev/null | tail -n 1");
                   while (!id.empty() && id.back() == '\n') id.pop_back();
                   return !id.empty();
               }) &&
               harness::wait_for([&] { return shell("xdotool windowfocus " + id + " 2>&1").empty(); });
    }
    // The exit status once the game has ended by itself, or -1.
    int wait_exit() {
        int status = -1;
        if (!harness::wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ~RunningGame() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The menu mark's pool, by its deepened felt round the chosen word's
// letters, 62 to 88 px below the picture's top: most of that band is
// darker than the felt ever is (the letters cover less than half of it).
bool mark_at(Window& w, int y) {
    const auto deep = [](Rgb c) { return c.b > c.r && c.g < 36 && c.b < 44; };
    return 2 * w.pixels(345, y + 62, 111, 27, deep) > 111 * 27;
}
bool menu_mark_at(Window& w, int selection) { return mark_at(w, 200 + 80 * selection); }
// The cursor's gilded corner at cell (1, 1), where every turn starts, on
// the board, which fills the window (the menu and entry screen leave its
// edges black, and the title's gold lies where the cursor would).
bool board_shown(Window& w) {
    const Rgb edge = w.at(20, 300);
    return gold(w.at(52 + 140 + 1, 42 + 100 + 8)) && edge.r + edge.g + edge.b > 0;
}

// A short press, for keys whose effect shows only once they are let go,
// pressed again only where the game has shown that it missed it: it went on
// drawing the same screen for many frames after the key was let go. (A
// screen that saw the press draws nothing until every key is up, and then
// the effect at once; a press shorter than a tick, or one that came before
// the screen found every key up, is never seen.)
bool tap_until(Window& w, const char* k, const std::function<bool()>& shown) {
    for (int tries = 0; tries < 5; ++tries) {
        key_down(k);
        usleep(150000);
        key_up(k);
        w.new_frames();  // those drawn before the key was up
        long frames = 0;
        const bool seen = harness::wait_for([&] { return shown() || (frames += w.new_frames()) >= 30; },
                                            std::chrono::seconds(60));
        if (seen && shown()) return true;
        if (!seen) return false;  // no effect and no frames: the game is stuck
    }
    return false;
}
// Holds a key until the window shows its effect.
bool press_until(const char* k, const std::function<bool()>& shown) {
    key_down(k);
    bool ok = harness::wait_for(shown);
    key_up(k);
    return ok;
}

// A PNG's pixels as 8-bit RGBA, row by row, decoded by ImageMagick.
std::string png_pixels(const std::string& path) {
    std::string out;
    if (FILE* p = popen(("convert '" + path + "' -depth 8 rgba:-").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The names in a folder, sorted, one per line.
std::string listing(const std::string& dir) { return shell("ls -A '" + dir + "'"); }

TEST(EndToEnd, MenuPlayTakeEscapeQuit) {
    // The player's own Allegro configuration, and one beside the game: a
    // whole session changes neither and writes no file but its saves.
    const std::string home = getenv("HOME"), home_config = home + "/.allegrorc";
    const std::string players = "[sound]\npatches = /elsewhere/patches.dat\n",
                      beside = "# the player's own\n";
    harness::write_file(home_config, players);
    const std::string home_before = listing(home);
    std::string dir_before;
    RunningGame g;
    ASSERT_TRUE(g.start([&](const std::string& dir) {
        harness::write_file(dir + "/allegro.cfg", beside);
        dir_before = listing(dir);
    })) << "no window";
    const std::string& id = g.id;
    Window w(std::stoul(id));
    ASSERT_NE(w.display, nullptr);
    // The window is found (xdotool matches names without case) while it may
    // still bear the program's name; the title follows.
    EXPECT_TRUE(harness::wait_for([&] {
        char* title = nullptr;
        const bool same =
            XFetchName(w.display, w.id, &title) != 0 && title && std::string(title) == "Morvath";
        if (title) XFree(title);
        return same;
    })) << "the window's title, exactly";
    // Its class, which the desktop entry names, and its icon: sizes, each
    // followed by its pixels, the first 16 x 16.
    XClassHint hint{};
    ASSERT_NE(XGetClassHint(w.display, w.id, &hint), 0);
    EXPECT_STREQ(hint.res_name, "morvath");
    EXPECT_STREQ(hint.res_class, "morvath");
    XFree(hint.res_name);
    XFree(hint.res_class);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // Its process and machine, which a window manager needs to offer to end
    // a game that hangs.
    ASSERT_EQ(XGetWindowProperty(w.display, w.id, XInternAtom(w.display, "_NET_WM_PID", False), 0, 1, False,
                                 XA_CARDINAL, &type, &format, &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr) << "no _NET_WM_PID";
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(*reinterpret_cast<const unsigned long*>(data), static_cast<unsigned long>(g.pid));
    XFree(std::exchange(data, nullptr));
    XTextProperty machine{};
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    ASSERT_NE(XGetWMClientMachine(w.display, w.id, &machine), 0) << "no WM_CLIENT_MACHINE";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(machine.value), machine.nitems), host);
    XFree(machine.value);
    ASSERT_EQ(XGetWindowProperty(w.display, w.id, XInternAtom(w.display, "_NET_WM_ICON", False), 0, 1 << 16,
                                 False, XA_CARDINAL, &type, &format, &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr) << "no _NET_WM_ICON";
    // Xlib hands 32-bit items over as longs, sign-extended.
    const auto* icon = reinterpret_cast<const unsigned long*>(data);
    auto alpha = [&](size_t i) { return (icon[i] & 0xFFFFFFFFu) >> 24; };
    ASSERT_GE(count, 2 + 16u * 16u);
    EXPECT_EQ(icon[0], 16u);
    EXPECT_EQ(icon[1], 16u);
    EXPECT_EQ(alpha(2), 0u) << "a clear corner";
    EXPECT_EQ(alpha(2 + 8 * 16 + 8), 0xFFu) << "an opaque middle";
    // Every size's pixels are the desktop icon's of that size, as another
    // program (ImageMagick) reads the PNG: the same colours in the same
    // channels, clear where it is clear.
    size_t at = 0;
    for (int size : {16, 32, 48, 64}) {
        SCOPED_TRACE("icon size " + std::to_string(size));
        ASSERT_LE(at + 2 + size_t(size * size), count);
        EXPECT_EQ(icon[at], unsigned(size));
        const std::string rgba = png_pixels(MRV_GENERATED_DIR "/morvath-" + std::to_string(size) + ".png");
        ASSERT_EQ(rgba.size(), size_t(size * size * 4));
        int wrong = 0;
        for (int i = 0; i < size * size; ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(rgba.data() + 4 * i);
            const unsigned long want = p[3] == 0 ? 0 : 0xFF000000ul | p[0] << 16 | p[1] << 8 | p[2];
            const unsigned long got = icon[at + 2 + size_t(i)] & 0xFFFFFFFFul;
            wrong += p[3] == 0 ? (got >> 24) != 0 : got != want;
        }
        EXPECT_EQ(wrong, 0) << "pixels unlike the PNG's";
        at += 2 + size_t(size * size);
    }
    XFree(data);

    ASSERT_TRUE(harness::wait_for([&] { return menu_mark_at(w, 0); })) << "no menu";
    ASSERT_TRUE(press_until("Return", [&] { return mark_at(w, 450); })) << "no entry screen";
    // The turn waits for Enter to be let go before it draws: nothing to see
    // while it is down, so this press, like Escape's below, is a player's.
    ASSERT_TRUE(tap_until(w, "Return", [&] { return board_shown(w); })) << "no board";
    ASSERT_TRUE(press_until("Return", [&] { return w.red_pixels(192, 142, 80, 80) > 50; }))
        << "no coin taken";

    const std::string shot = harness::log_root() + "/board.png";
    shell("import -window " + id + " -depth 8 png:" + shot);
    EXPECT_GT(harness::read_file(shot).size(), 1000u) << "screenshot of the board";

    // Escape leaves the game only once it is let go, so there is nothing to
    // see while it is down: tap it as a player would. (A second Escape would
    // quit: it comes only once the turn has been seen going on without it.)
    ASSERT_TRUE(tap_until(w, "Escape", [&] { return menu_mark_at(w, 0); })) << "not back in the menu";
    // Up wraps to quit. (Down twice would need the game to see Down let go
    // between the presses, which nothing on screen shows.)
    ASSERT_TRUE(press_until("Up", [&] { return menu_mark_at(w, 2); }));
    key_down("Return");
    const int status = g.wait_exit();
    key_up("Return");
    EXPECT_EQ(status, 0) << "quit did not end the game with status 0";
    EXPECT_EQ(harness::read_file(home_config), players);
    EXPECT_EQ(harness::read_file(g.dir + "/allegro.cfg"), beside);
    EXPECT_EQ(listing(home), home_before);
    EXPECT_EQ(listing(g.dir), dir_before) << "the entry coins are saved over the old file";
    unlink(home_config.c_str());
}

// Play, continue and into a turn, until the board is on screen; or to the
// menu on screen. False if the screen never showed.
bool into_a_turn_or_idle(Window& w, bool in_turn) {
    if (!harness::wait_for([&] { return menu_mark_at(w, 0); })) return false;
    if (!in_turn) return true;
    if (!press_until("Return", [&] { return mark_at(w, 450); })) return false;
    return tap_until(w, "Return", [&] { return board_shown(w); });  // the turn draws only once Enter is up
}

// What a window manager's close button sends.
void send_close(Window& w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w.id;
    e.xclient.message_type = XInternAtom(w.display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(w.display, "WM_DELETE_WINDOW", False));
    XSendEvent(w.display, w.id, False, NoEventMask, &e);
    XFlush(w.display);
}

TEST(EndToEnd, CloseButtonQuitsFromTheMenuAndFromATurn) {
    for (bool in_turn : {false, true}) {
        SCOPED_TRACE(in_turn ? "in a turn" : "in the menu");
        RunningGame g;
        ASSERT_TRUE(g.start()) << "no window";
        const std::string& dir = g.dir;
        Window w(std::stoul(g.id));
        const std::string saves_before = harness::read_file(dir + "/mrv_misc.dat");
        ASSERT_TRUE(into_a_turn_or_idle(w, in_turn)) << "the screen to close from never showed";
        send_close(w);
        EXPECT_EQ(g.wait_exit(), 0) << "the close button did not end the game with status 0";
        EXPECT_EQ(harness::read_file(dir + "/mrv_misc.dat"), saves_before);
        EXPECT_NE(access((dir + "/mrv_coins.dat").c_str(), F_OK), 0);
    }
}

// A desktop logout sends SIGTERM, Ctrl-C in a terminal SIGINT, a closed
// terminal SIGHUP: each ends the game as the close button does, from the
// menu or from a turn.
TEST(EndToEnd, TermIntAndHupLeaveAsTheCloseButtonDoes) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        for (bool in_turn : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (in_turn ? " in a turn" : " in the menu"));
            RunningGame g;
            ASSERT_TRUE(g.start()) << "no window";
            const std::string saves_before = harness::read_file(g.dir + "/mrv_misc.dat");
            Window w(std::stoul(g.id));
            ASSERT_TRUE(into_a_turn_or_idle(w, in_turn)) << "the screen to leave from never showed";
            kill(g.pid, signal);
            EXPECT_EQ(g.wait_exit(), 0) << "ended by the signal, not as by the close button";
            EXPECT_EQ(harness::read_file(g.dir + "/mrv_misc.dat"), saves_before);
            EXPECT_NE(access((g.dir + "/mrv_coins.dat").c_str(), F_OK), 0);
        }
}

// An X server of the test's own, at :`number`; ended with SIGTERM, it
// removes its lock file and socket.
struct PrivateServer {
    std::string display;
    pid_t pid = -1;
    explicit PrivateServer(int number) : display(":" + std::to_string(number)) {
        std::string xvfb = "Xvfb", nolisten = "-nolisten", tcp = "tcp", screen = "-screen", zero = "0",
                    size = "1024x768x24", noreset = "-noreset", name = display;
        char* argv[] = {xvfb.data(), name.data(), nolisten.data(), tcp.data(), screen.data(),
                        zero.data(), size.data(), noreset.data(),  nullptr};
        if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, argv, environ) != 0) pid = -1;
    }
    bool up() const {
        const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
        return pid > 0 && harness::wait_for([&] { return access(socket.c_str(), F_OK) == 0; });
    }
    void stop() {
        if (pid > 0) kill(pid, SIGCONT), kill(pid, SIGTERM), waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~PrivateServer() { stop(); }
    // Starts the game on this server, with its standard error in `err`.
    bool start(RunningGame& g, const std::string& err) {
        const std::string old_display = getenv("DISPLAY");
        setenv("DISPLAY", display.c_str(), 1);
        g.err_path = err;
        const bool started = g.start();
        setenv("DISPLAY", old_display.c_str(), 1);
        return started;
    }
};

// The X server going away under the game.
TEST(EndToEnd, LosingTheDisplayEndsWithAMessage) {
    PrivateServer server(3000 + getpid() % 2000);
    ASSERT_TRUE(server.up()) << "no X server";
    RunningGame g;
    const std::string err = harness::log_root() + "/lost.err";
    ASSERT_TRUE(server.start(g, err)) << "no window";
    usleep(300000);
    server.stop();
    EXPECT_EQ(g.wait_exit(), 1);
    EXPECT_NE(harness::read_file(err).find("Morvath lost its X display"), std::string::npos)
        << harness::read_file(err);
}

// An X server that stops answering mid-game (stopped, or hung): the game,
// stuck in its next frame, still ends on a closing signal, a few seconds
// later, by that signal.
TEST(EndToEnd, AnXServerThatStopsAnsweringHoldsNoSignalUp) {
    PrivateServer server(2000 + getpid() % 1000);
    ASSERT_TRUE(server.up()) << "no X server";
    RunningGame g;
    ASSERT_TRUE(server.start(g, harness::log_root() + "/stopped.err")) << "no window";
    {
        // The menu is up: the game holds what a signal must not lose. (The
        // test's own connection is closed before the server stops.)
        const std::string old_display = getenv("DISPLAY");
        setenv("DISPLAY", server.display.c_str(), 1);
        Window w(std::stoul(g.id));
        setenv("DISPLAY", old_display.c_str(), 1);
        ASSERT_TRUE(into_a_turn_or_idle(w, false)) << "no menu";
    }
    kill(server.pid, SIGSTOP);
    kill(g.pid, SIGTERM);
    int status = 0;
    const bool ended = harness::wait_for([&] { return waitpid(g.pid, &status, WNOHANG) == g.pid; });
    if (ended) g.pid = -1;
    server.stop();
    ASSERT_TRUE(ended) << "still waiting on the stopped X server";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// A window manager that takes over the screen and then shows nothing (one
// starting, or restarting, as the game starts): the game does not wait for
// ever for its window; it says why and ends.
TEST(EndToEnd, AWindowNeverShownEndsTheStartWithAMessage) {
    PrivateServer server(1000 + getpid() % 1000);
    ASSERT_TRUE(server.up()) << "no X server";
    Display* manager = XOpenDisplay(server.display.c_str());
    ASSERT_NE(manager, nullptr);
    XSelectInput(manager, DefaultRootWindow(manager), SubstructureRedirectMask);
    XSync(manager, False);
    RunningGame g;
    g.window = false;
    const std::string err = harness::log_root() + "/unshown.err";
    const bool started = server.start(g, err);
    const int status = started ? g.wait_exit() : -1;
    XCloseDisplay(manager);
    ASSERT_TRUE(started);
    EXPECT_EQ(status, 1) << "still waiting for its window";
    EXPECT_NE(harness::read_file(err).find(
                  "Morvath could not open its window: the X server's window manager did not "
                  "show it within 5 seconds."),
              std::string::npos)
        << harness::read_file(err);
}

// The game, started in `dir` with its standard error in `err` and every
// signal at its default; its pid.
pid_t spawn_game(const std::string& dir, const std::string& err) {
    const UsualSignals usual;
    return harness::start_game_in(dir, err, &usual.attr);
}

// How a process ended, once it has: "exit N" or "signal NAME"; "" while it
// runs on (after harness::wait_for's time).
std::string ending_of(pid_t pid) {
    int status = 0;
    if (!harness::wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return "";
    }
    return WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                             : std::string("signal ") + sigabbrev_np(WTERMSIG(status));
}

// An X server that accepts connections and never answers (a hung one):
// the game says so within a few seconds, and a closing signal ends it at
// once meanwhile.
TEST(EndToEnd, AnXServerThatNeverAnswersHoldsNothingUp) {
    const int number = 5000 + getpid() % 2000;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    // In the abstract namespace, where Xlib looks first: nothing to remove.
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, path.c_str(), path.size());
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&a),
                   socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size())),
              0);
    ASSERT_EQ(listen(server, 16), 0);
    const std::string dir = harness::copy_data_dir(), err = harness::log_root() + "/silent.err";
    const std::string old_display = getenv("DISPLAY");
    setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
    for (const int signal : {0, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal ? sigabbrev_np(signal) : "no signal");
        const pid_t pid = spawn_game(dir, err);
        ASSERT_GT(pid, 0);
        // The game's connection waits in the server's queue.
        pollfd waiting = {server, POLLIN, 0};
        ASSERT_TRUE(harness::wait_for([&] { return poll(&waiting, 1, 0) == 1; }))
            << "the game never connected";
        if (signal) kill(pid, signal);
        EXPECT_EQ(ending_of(pid), signal ? std::string("signal ") + sigabbrev_np(signal) : "exit 1");
        if (!signal) {
            EXPECT_NE(harness::read_file(err).find("does not answer"), std::string::npos)
                << harness::read_file(err);
        }
        const int taken = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (taken >= 0) close(taken);
    }
    setenv("DISPLAY", old_display.c_str(), 1);
    close(server);
}

// A sound output that never answers (here, ALSA writing into a FIFO that
// no one reads, as a stopped sound server leaves it): the menu shows all
// the same, the game says it plays without sound, and it closes as ever;
// a closing signal while it waits for the sound ends it at once.
TEST(EndToEnd, ASoundOutputThatNeverAnswersHoldsNothingUp) {
    const std::string fifo = harness::log_root() + "/sound.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    harness::route_audio_to_file(fifo);
    {
        RunningGame g;
        g.err_path = harness::log_root() + "/silent-sound.err";
        ASSERT_TRUE(g.start()) << "no window";
        Window w(std::stoul(g.id));
        ASSERT_TRUE(into_a_turn_or_idle(w, false)) << "no menu";
        EXPECT_NE(harness::read_file(g.err_path).find("plays without sound"), std::string::npos)
            << harness::read_file(g.err_path);
        kill(g.pid, SIGTERM);
        EXPECT_EQ(g.wait_exit(), 0);
    }
    const std::string dir = harness::copy_data_dir();
    const pid_t pid = spawn_game(dir, "/dev/null");
    ASSERT_GT(pid, 0);
    // Its window is open before the sound is asked for.
    ASSERT_TRUE(harness::wait_for(
        [] { return !shell("xdotool search --onlyvisible --name '^Morvath$' 2>/dev/null").empty(); }));
    kill(pid, SIGTERM);
    const std::string ended = ending_of(pid);
    EXPECT_TRUE(ended == "signal TERM" || ended == "exit 0") << ended;
}

// SIGQUIT keeps its meaning, quit with a core, rather than going through
// Allegro's handler to an abort.
TEST(EndToEnd, QuitSignalEndsByItself) {
    RunningGame g;
    ASSERT_TRUE(g.start()) << "no window";
    const struct rlimit no_core = {0, 0};
    ASSERT_EQ(prlimit(g.pid, RLIMIT_CORE, &no_core, nullptr), 0);
    Window w(std::stoul(g.id));
    ASSERT_TRUE(into_a_turn_or_idle(w, false)) << "no menu";
    kill(g.pid, SIGQUIT);
    EXPECT_EQ(g.wait_exit(), 128 + SIGQUIT) << "128 + 6 is SIGABRT";
}

// Started to ignore hang-ups (nohup), the game goes on through one: it
// goes on drawing the menu, and SIGTERM still closes it.
TEST(EndToEnd, AHangUpIgnoredFromTheStartIsIgnored) {
    RunningGame g;
    g.ignored = SIGHUP;
    ASSERT_TRUE(g.start()) << "no window";
    Window w(std::stoul(g.id));
    ASSERT_TRUE(into_a_turn_or_idle(w, false)) << "no menu";
    kill(g.pid, SIGHUP);
    long frames = 0;
    EXPECT_TRUE(harness::wait_for([&] { return (frames += w.new_frames()) >= 30; }))
        << "the game stopped drawing";
    EXPECT_EQ(waitpid(g.pid, nullptr, WNOHANG), 0) << "ended by the hang-up";
    kill(g.pid, SIGTERM);
    EXPECT_EQ(g.wait_exit(), 0);
}

// However early a logout or Ctrl-C comes, the game ends cleanly: closed as
// by the close button once its handlers are in, by the signal itself before
// (while the program is still being loaded), never through Allegro's
// handlers and an abort.
TEST(EndToEnd, ASignalAtAnyMomentOfStartUpEndsCleanly) {
    const std::string dir = harness::copy_data_dir();
    for (int signal : {SIGTERM, SIGINT})
        for (int round = 0; round < 24; ++round) {
            SCOPED_TRACE(std::string(strsignal(signal)) + ", round " + std::to_string(round));
            char exe[] = "./morvath";
            char* argv[] = {exe, nullptr};
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid;
            const UsualSignals usual;
            ASSERT_EQ(posix_spawn(&pid, exe, &fa, &usual.attr, argv, environ), 0);
            posix_spawn_file_actions_destroy(&fa);
            usleep(useconds_t(round * 25000));  // from at once to 0.6 s in
            kill(pid, signal);
            int status = 0;
            ASSERT_TRUE(harness::wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }))
                << "still running";
            const bool closed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            const bool by_the_signal = WIFSIGNALED(status) && WTERMSIG(status) == signal;
            EXPECT_TRUE(closed || by_the_signal)
                << (WIFSIGNALED(status) ? std::string("ended by ") + strsignal(WTERMSIG(status))
                                        : "exit status " + std::to_string(WEXITSTATUS(status)));
        }
}

// With the opener waiting on its FIFO (held), Escape quits the game, and
// nothing of the opener outlives it. (The pattern does not match the shell
// that runs pgrep.)
void quit_with_the_opener_waiting(RunningGame& g) {
    auto opener_alive = [] {
        return !shell("pgrep -f '" + harness::log_root() + "/bi[n]/xdg-open'").empty();
    };
    ASSERT_TRUE(harness::wait_for(opener_alive)) << "the opener never waited";
    key_down("Escape");
    EXPECT_EQ(g.wait_exit(), 0);
    key_up("Escape");
    EXPECT_TRUE(harness::wait_for([&] { return !opener_alive(); })) << "the opener outlived the game";
}

// Started ignoring SIGCHLD, the game still learns that the desktop showed
// the manual, and tries no other way; and an opener that has not handed
// the manual over when the game ends ends with the game.
TEST(EndToEnd, HelpOpensOnceAndEndsWithTheGame) {
    RunningGame g;
    g.ignored = SIGCHLD;
    ASSERT_TRUE(g.start()) << "no window";
    Window w(std::stoul(g.id));
    ASSERT_TRUE(into_a_turn_or_idle(w, false)) << "no menu";
    ASSERT_TRUE(tap_until(w, "Down", [&] { return menu_mark_at(w, 1); }));
    const std::string opened = harness::opened_log(), shown = harness::message_log();
    // Held until the opener has run: a press taken again because the opener
    // was slow to start would be a second showing.
    ASSERT_TRUE(press_until("Return", [&] { return harness::opened_log() != opened; }));
    long frames = 0;
    ASSERT_TRUE(harness::wait_for([&] { return (frames += w.new_frames()) >= 60; }));
    EXPECT_EQ(harness::opened_log(), opened + "manual.rtf\n");
    EXPECT_EQ(harness::message_log(), shown) << "the manual shown again in a plain window";

    const harness::HeldOpener held;
    ASSERT_TRUE(press_until("Return", [&] { return harness::opened_log() != opened + "manual.rtf\n"; }));
    quit_with_the_opener_waiting(g);
}

// An opener that ignores SIGTERM, and what it started (in its process
// group), are ended as the game ends, by SIGKILL after a moment: nothing of
// help outlives the game.
TEST(EndToEnd, AnOpenerDeafToSigtermEndsWithTheGame) {
    harness::make_opener_deaf_to_sigterm();
    RunningGame g;
    ASSERT_TRUE(g.start()) << "no window";
    Window w(std::stoul(g.id));
    ASSERT_TRUE(into_a_turn_or_idle(w, false)) << "no menu";
    ASSERT_TRUE(tap_until(w, "Down", [&] { return menu_mark_at(w, 1); }));
    const harness::HeldOpener held;
    const std::string opened = harness::opened_log();
    ASSERT_TRUE(press_until("Return", [&] { return harness::opened_log() != opened; }));
    quit_with_the_opener_waiting(g);
}

// The manual's last way, the plain window, as the player gets it from the
// real xmessage: titled, most of the screen's height, scrolled by the wheel
// and by Page Down, and nothing of it on the game's standard error.
TEST(EndToEnd, TheManualsPlainWindowCanBeRead) {
    if (shell("command -v xmessage").empty()) GTEST_SKIP() << "no xmessage";
    harness::stand_in_fails_for("xdg-open", "manual.rtf");
    harness::stand_in_fails_for("xdg-open", "manual.html");
    // The real xmessage, not the stand-in.
    const std::string bin = harness::log_root() + "/bin";
    ASSERT_EQ(rename((bin + "/xmessage").c_str(), (bin + "/xmessage.stand-in").c_str()), 0);
    RunningGame g;
    g.err_path = harness::log_root() + "/manual.err";
    ASSERT_TRUE(g.start()) << "no window";
    Window w(std::stoul(g.id));
    ASSERT_TRUE(into_a_turn_or_idle(w, false)) << "no menu";
    ASSERT_TRUE(tap_until(w, "Down", [&] { return menu_mark_at(w, 1); }));
    std::string id;
    ASSERT_TRUE(tap_until(w, "Return", [&] {
        id = shell("xdotool search --onlyvisible --name '^Morvath .* manual$' 2>/dev/null | tail -n 1");
        return !id.empty();
    })) << "no manual window";
    while (!id.empty() && id.back() == '\n') id.pop_back();
    Window manual(std::stoul(id));
    XWindowAttributes a{};
    ASSERT_NE(XGetWindowAttributes(manual.display, manual.id, &a), 0);
    const int screen_height = DisplayHeight(manual.display, DefaultScreen(manual.display));
    EXPECT_GE(a.height, screen_height * 3 / 4) << "a window of " << a.height << " px";
    EXPECT_LE(a.height, screen_height);
    // What the window shows, as a fingerprint of its pixels.
    auto shown = [&] {
        XImage* img = XGetImage(manual.display, manual.id, 0, 0, unsigned(a.width), unsigned(a.height) - 40,
                                AllPlanes, ZPixmap);
        std::string pixels;
        if (!img) return pixels;
        for (int y = 0; y < img->height; ++y)
            for (int x = 0; x < img->width; ++x) pixels += char(XGetPixel(img, x, y) & 0xFF);
        XDestroyImage(img);
        return pixels;
    };
    const std::string top = shown();
    shell("xdotool mousemove --window " + id + " 200 200 click 5 click 5");
    EXPECT_TRUE(harness::wait_for([&] { return shown() != top; })) << "the wheel did not scroll";
    const std::string wheeled = shown();
    shell("xdotool windowfocus " + id + " key Next");  // to the text under the pointer
    EXPECT_TRUE(harness::wait_for([&] { return shown() != wheeled; })) << "Page Down did not scroll";
    shell("xdotool windowclose " + id + " 2>/dev/null || xdotool windowkill " + id);
    kill(g.pid, SIGTERM);
    EXPECT_EQ(g.wait_exit(), 0);
    rename((bin + "/xmessage.stand-in").c_str(), (bin + "/xmessage").c_str());
    harness::stand_ins_succeed();
    EXPECT_EQ(harness::read_file(g.err_path).find("Warning"), std::string::npos)
        << harness::read_file(g.err_path);
}

// A start-up failure is shown in Allegro's message box, the real xmessage:
// titled with the game's name, and nothing of it on the game's standard
// error.
TEST(EndToEnd, AStartUpFailureIsShownInABoxTitledMorvath) {
    if (shell("command -v xmessage").empty()) GTEST_SKIP() << "no xmessage";
    const std::string bin = harness::log_root() + "/bin";
    ASSERT_EQ(rename((bin + "/xmessage").c_str(), (bin + "/xmessage.stand-in").c_str()), 0);
    RunningGame g;
    g.window = false;
    g.err_path = harness::log_root() + "/failure.err";
    ASSERT_TRUE(g.start([](const std::string& dir) { unlink((dir + "/mrv_main.dat").c_str()); }));
    std::string id;
    EXPECT_TRUE(harness::wait_for([&] {
        id = shell("xdotool search --onlyvisible --class '^xmessage$' 2>/dev/null | tail -n 1");
        while (!id.empty() && id.back() == '\n') id.pop_back();
        return !id.empty();
    })) << "no message box";
    if (!id.empty()) {
        Window box(std::stoul(id));
        char* title = nullptr;
        EXPECT_TRUE(XFetchName(box.display, box.id, &title) != 0 && title && std::string(title) == "Morvath")
            << (title ? title : "(no title)");
        if (title) XFree(title);
        shell("xdotool windowkill " + id);
    }
    EXPECT_EQ(g.wait_exit(), 1);
    rename((bin + "/xmessage.stand-in").c_str(), (bin + "/xmessage").c_str());
    const std::string err = harness::read_file(g.err_path);
    EXPECT_EQ(err.find("Warning"), std::string::npos) << err;
}

// Started with no standard output and error, the game still
// answers its keys: the X connection must not take descriptor 2 and receive
// ALSA's messages. Started with a standard error whose reader has gone, it
// is not killed by SIGPIPE when something is written there.
TEST(EndToEnd, PlaysWithClosedOrBrokenStandardDescriptors) {
    {
        RunningGame g;
        g.closed = {1, 2};
        ASSERT_TRUE(g.start()) << "no window";
        Window w(std::stoul(g.id));
        ASSERT_TRUE(harness::wait_for([&] { return menu_mark_at(w, 0); })) << "no menu";
        ASSERT_TRUE(press_until("Down", [&] { return menu_mark_at(w, 1); })) << "the keys do nothing";
        send_close(w);
        EXPECT_EQ(g.wait_exit(), 0);
    }
    {
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        RunningGame g;
        g.err_path = "/proc/self/fd/" + std::to_string(pipe_fds[1]);
        close(pipe_fds[0]);  // nobody reads what the game writes there
        const bool started = g.start();
        close(pipe_fds[1]);
        ASSERT_TRUE(started) << "no window";
        Window w(std::stoul(g.id));
        ASSERT_TRUE(harness::wait_for([&] { return menu_mark_at(w, 0); })) << "no menu";
        // A game started without a sound output says so on its standard
        // error: by now it has written there.
        send_close(w);
        EXPECT_EQ(g.wait_exit(), 0) << "ended by SIGPIPE (141)?";
    }
}

// Under a file size limit of 0 (ulimit -f 0) the entry coins cannot be
// saved when the player continues: the save fails and the old file stays,
// and the game plays on instead of dying of SIGXFSZ.
TEST(EndToEnd, AFileSizeLimitFailsTheSaveWithoutKilling) {
    RunningGame g;
    ASSERT_TRUE(g.start([](const std::string& dir) {
        harness::write_file(dir + "/mrv_misc.dat", "5\n6\n7\n8\n");
    })) << "no window";
    const struct rlimit none = {0, 0};
    ASSERT_EQ(prlimit(g.pid, RLIMIT_FSIZE, &none, nullptr), 0);
    Window w(std::stoul(g.id));
    ASSERT_TRUE(into_a_turn_or_idle(w, true)) << "no board after continue";
    EXPECT_EQ(harness::read_file(g.dir + "/mrv_misc.dat"), "5\n6\n7\n8\n");
    send_close(w);
    EXPECT_EQ(g.wait_exit(), 0) << "128 + 25 is SIGXFSZ";
}

}  // namespace

// Each test process has an X server of its own: the windows a test looks
// for by name and the keys it sends are its own game's, so the tests run
// beside each other and beside the others. Its number comes from the
// process's, which no other live process has (a number a server that is
// ending still holds would lose its socket to that server's clean-up). The
// server ends with the process that started it.
pid_t own_server = -1, own_server_owner = -1;

void end_own_server() {
    if (own_server <= 0 || getpid() != own_server_owner) return;
    kill(own_server, SIGTERM);
    waitpid(own_server, nullptr, 0);
    own_server = -1;
}

bool start_own_server() {
    own_server_owner = getpid();
    atexit(end_own_server);
    at_quick_exit(end_own_server);
    // Another program may hold a number: the next ones are tried.
    for (int tried = 0; tried < 3; ++tried) {
        const std::string display = ":" + std::to_string(10000 + getpid() % 16000 * 3 + tried);
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) dup2(quiet, 2);
            execlp("Xvfb", "Xvfb", display.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid < 0) return false;
        own_server = pid;
        const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
        int status = 0;
        bool ended = false;
        const bool up = harness::wait_for([&] {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            return ended || access(socket.c_str(), F_OK) == 0;
        });
        if (up && !ended) {
            setenv("DISPLAY", display.c_str(), 1);
            return true;
        }
        if (!ended) end_own_server();
        own_server = -1;
    }
    return false;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests) && !start_own_server()) {
        fprintf(stderr, "no X server of the test's own\n");
        return 1;
    }
    // A game that has ended takes its window along: reading it then is a
    // failed check, not the end of the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (!GTEST_FLAG_GET(list_tests)) harness::enter_play_dir();
    return RUN_ALL_TESTS();
}
