// Key-to-sound latency as a player meets it: key events from XTest, the
// sound from a real-time capture of the sound server's output. usage:
//   bench_key_to_sound clink own|FRAGSIZE NUMFRAGS
//       a minimal Allegro program that plays the take sound on Enter from a
//       60 Hz tick loop, through the game's own sound output or Allegro's
//       ALSA driver with those periods; run it in a copy of the data
//       directory. It prints the output's grant at its start and, for the
//       game's output, the underruns it met when SIGTERM ends it
//   bench_key_to_sound measure game|clink DIR SECONDS PROGRAM [ARG...] -- CAPTURE [ARG...]
//       starts CAPTURE (raw s16 stereo 44.1 kHz in the host's byte order on its
//       standard output) and
//       PROGRAM in DIR, then presses Enter for SECONDS: for the game it goes
//       through the menu and takes a coin that is free with each press
// Prints "name value" lines: each press's key-to-onset time in ms
// ("latency_ms"), presses without a detected take sound ("missed"), and
// the stretches of digital silence inside the capture ("gaps") and, for
// the game, the share of a core its sound thread takes at the menu.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <allegro.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "reference_loop.h"
#include "sound_output.h"
#include "x_windows.h"

namespace {

constexpr int rate = 44100;
constexpr int take_sound = 8;  // its index in mrv_main.dat

// ---- the reference program ----

std::atomic<bool> ended{false};
void end_clink(int) { ended = true; }

int run_clink(int argc, char** argv) {
    if (argc < 1) return 2;
    const bool own = !strcmp(argv[0], "own");
    if (!own && argc < 2) return 2;
    allegro_init();
    if (!own) {
        const std::string s =
            std::string("[sound]\nalsa_fragsize = ") + argv[0] + "\nalsa_numfrags = " + argv[1] + "\n";
        override_config_data(s.c_str(), int(s.size()));
    }
    if (!reference::open_window()) return 1;
    if (own) offer_sound_output();
    if (install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) != 0) return 1;
    SoundOutputGrant grant;
    if (own && !sound_output_grant(grant)) return fprintf(stderr, "the game's output did not start\n"), 1;
    if (own)
        printf("rate %u\nperiod_frames %u\nbuffer_frames %u\n", grant.rate, grant.period_frames,
               grant.buffer_frames);
    else
        printf("driver %s\n", digi_driver->ascii_name);
    fflush(stdout);
    signal(SIGTERM, end_clink);
    DATAFILE* data = load_datafile("mrv_main.dat");
    if (!data) return 1;
    SAMPLE* clink = static_cast<SAMPLE*>(data[take_sound].dat);
    BITMAP* b = create_bitmap(800, 600);
    bool latch = false;
    while (!ended) {
        while (reference::ticks > 0) {
            if (key[KEY_ENTER] && !latch) {
                play_sample(clink, 255, 128, 1000, 0);
                latch = true;
            } else if (!key[KEY_ENTER]) {
                latch = false;
            }
            --reference::ticks;
        }
        clear_to_color(b, makecol(40, 90, 60));
        draw_sprite(screen, b, 0, 0);
    }
    if (own) printf("writer_underruns %lu\n", sound_output_underruns());
    fflush(stdout);
    quick_exit(0);
}

// ---- the measurement ----

// What the capture delivered, with the clock of its arrival.
struct Capture {
    std::vector<float> mono;                                // left + right
    std::vector<long long> zero_run_end;                    // frames at which a run of exact zeros ended
    std::vector<std::pair<long long, long long>> arrivals;  // (ns, frames so far)
    std::atomic<bool> done{false};
};

void read_capture(int fd, Capture& c) {
    std::vector<int16_t> buf(2048);
    size_t pending = 0;  // bytes of a partial frame
    long long frames = 0;
    int zeros = 0;
    for (;;) {
        ssize_t n = read(fd, reinterpret_cast<char*>(buf.data()) + pending, buf.size() * 2 - pending);
        if (n <= 0) break;
        const long long t = now_ns();
        pending += size_t(n);
        const size_t whole = pending / 4;
        for (size_t i = 0; i < whole; ++i) {
            const int l = buf[2 * i], r = buf[2 * i + 1];
            c.mono.push_back(float(l + r));
            if (l == 0 && r == 0) {
                ++zeros;
            } else {
                if (zeros >= 32) c.zero_run_end.push_back(frames + (long long)i);
                zeros = 0;
            }
        }
        frames += whole;
        std::memmove(buf.data(), buf.data() + 2 * whole, pending - whole * 4);
        pending -= whole * 4;
        c.arrivals.emplace_back(t, frames);
    }
    c.done = true;
}

struct Screen {
    Display* d;
    Window w = 0;
    XImage* img = nullptr;
    bool grab() {
        if (img) XDestroyImage(img);
        img = XGetImage(d, w, 0, 0, 800, 600, AllPlanes, ZPixmap);
        return img != nullptr;
    }
    void rgb(int x, int y, int& r, int& g, int& b) const {
        const unsigned long p = XGetPixel(img, x, y);
        r = int((p >> 16) & 255), g = int((p >> 8) & 255), b = int(p & 255);
    }
    bool black(int x, int y) const {
        int r, g, b;
        rgb(x, y, r, g, b);
        return r + g + b < 30;
    }
    // The board's frame is coloured where the other screens are black.
    bool board() const { return !black(20, 20) && !black(10, 300); }
    // The menu and the entry-coin screen share their background.
    bool menu_like() const { return !board() && !black(240, 160) && !black(680, 300); }
    // A coin taken this turn has a red number.
    bool red(int column, int row) const {
        const int left = 52 + 140 * column, top = 42 + 100 * row;
        int n = 0;
        for (int y = top + 5; y < top + 85; ++y)
            for (int x = left + 5; x < left + 85; ++x) {
                int r, g, b;
                rgb(x, y, r, g, b);
                n += r > 180 && g < 80 && b < 80;
            }
        return n > 20;
    }
};

struct Keys {
    Display* d;
    std::vector<long long> presses;
    std::vector<std::pair<long long, long long>> playing;  // a game's first press to its last
    void tap(KeySym k, bool timed = false) {
        const KeyCode code = XKeysymToKeycode(d, k);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        const long long t = now_ns();
        XFlush(d);
        if (timed) presses.push_back(t);
        sleep_ms(60);  // held over a few ticks, as a finger does
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        XFlush(d);
        sleep_ms(60);
    }
};

template <typename F>
bool wait_for(Screen& s, double ms, F f) {
    const long long until = now_ns() + (long long)(ms * 1e6);
    while (now_ns() < until) {
        if (s.grab() && f()) return true;
        sleep_ms(20);
    }
    return false;
}

// From the menu into a turn; false if the screens do not follow.
bool into_a_turn(Screen& s, Keys& k) {
    if (!wait_for(s, 15000, [&] { return s.menu_like(); })) return false;
    sleep_ms(500);
    k.tap(XK_Return);  // play
    sleep_ms(400);
    k.tap(XK_Return);  // the entry-coin screen starts on continue
    if (wait_for(s, 1500, [&] { return s.board(); })) return true;
    k.tap(XK_Up);  // or one step up from the last value
    sleep_ms(200);
    k.tap(XK_Return);
    return wait_for(s, 3000, [&] { return s.board(); });
}

// The entry coins in the order they are taken, and the arrow from each to
// the next; their values (8, 6, 4, 7 in mrv_misc.dat) make every sum of a
// turn a multiple of its core value within four takes.
const int order[4][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};
const KeySym step[3] = {XK_Down, XK_Right, XK_Up};

int drive_game(Screen& s, Keys& k, double seconds, std::mt19937& random) {
    const long long until = now_ns() + (long long)(seconds * 1e9);
    std::uniform_real_distribution<double> pause(380, 520);
    while (now_ns() < until) {
        if (!into_a_turn(s, k)) return fprintf(stderr, "could not get into a turn\n"), 1;
        const size_t first = k.presses.size();
        for (int turn = 1; turn <= 15 && now_ns() < until;) {
            // A turn starts with the cursor on the first entry coin.
            int taken = 0;
            for (;;) {
                if (taken > 0) k.tap(step[taken - 1]);
                k.tap(XK_Return, true);
                ++taken;
                sleep_ms(pause(random));
                if (!s.grab()) return 1;
                if (!s.board()) break;  // the game is over
                int reds = 0;
                for (auto& c : order) reds += s.red(c[0], c[1]);
                if (reds == 0) break;  // the turn was won, the next has begun
                if (reds != taken || taken == 4) {
                    fprintf(stderr, "the board shows %d coins taken after %d presses\n", reds, taken);
                    return 1;
                }
            }
            ++turn;
            if (!s.board()) break;
        }
        if (k.presses.size() > first) k.playing.emplace_back(k.presses[first], k.presses.back());
        // The outcome screen, then the menu again.
        if (!wait_for(s, 3000, [&] { return !s.board(); })) {
            k.tap(XK_Escape);  // abandon: out of time
            wait_for(s, 3000, [&] { return !s.board(); });
        }
    }
    return 0;
}

// The share of a core the game's sound thread takes over `seconds` (the
// menu's music playing), or -1 where it is not found.
double sound_thread_cpu(pid_t game, double seconds) {
    const std::string tasks = "/proc/" + std::to_string(game) + "/task";
    auto ticks = [&]() -> long long {
        DIR* dir = opendir(tasks.c_str());
        if (!dir) return -1;
        long long found = -1;
        while (dirent* e = readdir(dir)) {
            const std::string task = tasks + "/" + e->d_name;
            FILE* f = fopen((task + "/comm").c_str(), "r");
            char name[32] = "";
            if (f) {
                if (!fgets(name, sizeof name, f)) name[0] = 0;
                fclose(f);
            }
            if (strcmp(name, "morvath-sound\n") != 0) continue;
            f = fopen((task + "/stat").c_str(), "r");
            if (!f) continue;
            char line[1024];
            const bool read = fgets(line, sizeof line, f);
            fclose(f);
            const char* after = read ? strrchr(line, ')') : nullptr;
            unsigned long long utime = 0, stime = 0;
            // Fields 14 and 15, utime and stime, counted after the name's ')'.
            if (after && sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                                &stime) == 2)
                found = (long long)(utime + stime);
        }
        closedir(dir);
        return found;
    };
    const long long a = ticks();
    const long long t0 = now_ns();
    sleep_ms(int(seconds * 1000));
    const long long b = ticks();
    if (a < 0 || b < 0) return -1;
    return 100.0 * double(b - a) / double(sysconf(_SC_CLK_TCK)) / (double(now_ns() - t0) / 1e9);
}

int drive_clink(Keys& k, double seconds, std::mt19937& random) {
    const long long until = now_ns() + (long long)(seconds * 1e9);
    std::uniform_real_distribution<double> pause(380, 520);
    sleep_ms(1000);
    while (now_ns() < until) {
        k.tap(XK_Return, true);
        sleep_ms(pause(random));
    }
    return 0;
}

std::vector<float> clink_template(const char* dir) {
    std::vector<float> out;
    install_allegro(SYSTEM_NONE, &errno, atexit);
    const std::string file = std::string(dir) + "/mrv_main.dat";
    DATAFILE* data = load_datafile(file.c_str());
    if (!data) return out;
    const SAMPLE* s = static_cast<SAMPLE*>(data[take_sound].dat);
    const int n = std::min<int>(int(s->len), rate / 50);  // its first 20 ms
    for (int i = 0; i < n; ++i) {
        float v =
            s->bits == 16
                ? float(static_cast<const uint16_t*>(s->data)[i * (s->stereo ? 2 : 1)]) - 32768.f
                : (float(static_cast<const uint8_t*>(s->data)[i * (s->stereo ? 2 : 1)]) - 128.f) * 256.f;
        out.push_back(v);
    }
    return out;
}

// The frame where the sound starts: the best match of its opening by
// normalised cross-correlation, or -1 where nothing matches well.
long long onset(const std::vector<float>& x, long long from, long long to, const std::vector<float>& h,
                double& score) {
    const long long n = (long long)h.size();
    to = std::min<long long>(to, (long long)x.size() - n);
    double hh = 0;
    for (float v : h) hh += double(v) * v;
    double best = 0;
    long long at = -1;
    for (long long lag = std::max(0LL, from); lag < to; ++lag) {
        double xh = 0, xx = 0;
        for (long long i = 0; i < n; ++i) {
            xh += double(x[lag + i]) * h[i];
            xx += double(x[lag + i]) * x[lag + i];
        }
        const double r = xx > 0 ? xh / std::sqrt(xx * hh) : 0;
        if (r > best) best = r, at = lag;
    }
    score = best;
    return best > 0.6 ? at : -1;
}

int measure(int argc, char** argv) {
    if (argc < 6) return 2;
    const bool game = !strcmp(argv[0], "game");
    const char* dir = argv[1];
    const double seconds = atof(argv[2]);
    int split = 3;
    while (split < argc && strcmp(argv[split], "--")) ++split;
    if (split >= argc - 1) return 2;
    argv[split] = nullptr;
    char** program = argv + 3;
    char** capture_cmd = argv + split + 1;

    const std::vector<float> h = clink_template(dir);
    if (h.empty()) return fprintf(stderr, "no take sound in %s\n", dir), 1;

    Display* d = XOpenDisplay(nullptr);
    if (!d) return fprintf(stderr, "no X display\n"), 1;
    XSetErrorHandler(ignore_errors);
    int ev, er, maj, min;
    if (!XTestQueryExtension(d, &ev, &er, &maj, &min)) return fprintf(stderr, "no XTest\n"), 1;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 1;
    Capture cap;
    cap.mono.reserve(size_t((seconds + 120) * rate));
    const pid_t capture = spawn(capture_cmd, nullptr, fds[1]);
    close(fds[1]);
    if (capture < 0) return fprintf(stderr, "could not start the capture\n"), 1;
    std::thread reader(read_capture, fds[0], std::ref(cap));

    const std::set<Window> before = top_windows(d);
    const pid_t child = spawn(program, dir, -1);
    Screen s{d};
    Keys k{d, {}, {}};
    int result = 1;
    // Its window, mapped and lit.
    for (long long until = now_ns() + 20000000000LL; child > 0 && !s.w && now_ns() < until; sleep_ms(10)) {
        for (Window w : top_windows(d)) {
            XWindowAttributes a;
            if (before.count(w) || !XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable ||
                a.width != 800)
                continue;
            s.w = w;
            if (!s.grab() || (s.black(400, 300) && s.black(20, 20) && s.black(240, 160))) s.w = 0;
        }
    }
    std::mt19937 random(12345);
    if (s.w) {
        XSetInputFocus(d, s.w, RevertToPointerRoot, CurrentTime);
        XWarpPointer(d, None, s.w, 0, 0, 0, 0, 400, 300);
        XSync(d, False);
        if (game) printf("sound_thread_cpu_percent %.3f\n", sound_thread_cpu(child, 10));
        result = game ? drive_game(s, k, seconds, random) : drive_clink(k, seconds, random);
        sleep_ms(600);  // the last press's sound
    } else {
        fprintf(stderr, "no window from the program\n");
    }
    end(child);
    end(capture);
    reader.join();
    close(fds[0]);
    if (s.img) XDestroyImage(s.img);
    XCloseDisplay(d);
    if (result != 0) return result;

    // Frame f of the capture was made no later than base + f / rate, with
    // base the least lag seen between arrival and content; taken near each
    // press, so that slow drift between the clocks does not count.
    auto frame_time = [&](long long f, long long near_ns) {
        long long base = LLONG_MAX;
        for (auto& [t, frames] : cap.arrivals)
            if (std::llabs(t - near_ns) < 5000000000LL)
                base = std::min(base, t - frames * 1000000000LL / rate);
        return base + f * 1000000000LL / rate;
    };
    const long long first_ns = cap.arrivals.empty() ? 0 : frame_time(0, cap.arrivals.front().first);
    int missed = 0;
    for (size_t i = 0; i < k.presses.size(); ++i) {
        const long long t = k.presses[i];
        const long long from = (t - first_ns) * rate / 1000000000LL - rate / 100;
        double score;
        const long long f = onset(cap.mono, from, from + rate * 35 / 100, h, score);
        if (f < 0) {
            ++missed;
            printf("miss_score %.2f\n", score);
            continue;
        }
        printf("latency_ms %.2f\n", double(frame_time(f, t) - t) / 1e6);
    }
    printf("presses %zu\nmissed %d\n", k.presses.size(), missed);
    // Stretches of silence that end while a game is played: the music
    // plays throughout, so only a starved stream leaves them.
    int gaps = 0;
    for (auto& [from, to] : k.playing)
        for (long long e : cap.zero_run_end) {
            const long long t = frame_time(e, from);
            gaps += t > from && t < to;
        }
    printf("gaps %d\ncaptured_s %.1f\n", gaps, double(cap.mono.size()) / rate);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && !strcmp(argv[1], "clink")) return run_clink(argc - 2, argv + 2);
    if (argc >= 2 && !strcmp(argv[1], "measure")) return measure(argc - 2, argv + 2);
    fprintf(stderr,
            "usage: %s clink own|FRAGSIZE NUMFRAGS | measure game|clink DIR SECONDS PROGRAM [ARG...] -- "
            "CAPTURE...\n",
            argv[0]);
    return 2;
}
