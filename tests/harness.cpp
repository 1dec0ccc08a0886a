#include "harness.h"

#include <allegro.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "game.h"
#include "probes.h"

extern char** environ;

namespace harness {
namespace {

std::string play_dir;
std::string log_dir;
std::string alsa_config;  // ALSA_CONFIG_PATH of this process and its games
Game* the_game = nullptr;
std::atomic<int> screens_running{0};

void must(bool ok, const std::string& what) {
    if (!ok) {
        fprintf(stderr, "test set-up failed: %s\n", what.c_str());
        abort();
    }
}

// The stand-ins for the desktop's programs, each with the log of its calls
// in the test's folder.
struct StandIn {
    const char *name, *log;
};
constexpr StandIn stand_ins[] = {{"xmessage", "/messages"}, {"xdg-open", "/opened"}};

std::string log_of(const std::string& stand_in) {
    for (const StandIn& s : stand_ins)
        if (stand_in == s.name) return log_dir + s.log;
    must(false, "no stand-in " + stand_in);
    return "";
}

void make_stub(const std::string& bin, const std::string& name, const std::string& log) {
    // Records its last argument (the document, or the plain window's file,
    // marked where it came as the message itself rather than after -file),
    // and beside it the signals it was started ignoring, its environment and
    // its descriptors (written by find itself: a pipeline's pipe, or a
    // redirection's saved copy, would be the shell's own for a moment); then
    // waits while a test holds it (in a child of its own, as a viewer it
    // started would be; deaf to SIGTERM where a test says so), and fails
    // (status 3) or dies by SIGKILL for the arguments a test names. The plain
    // window ends as its Close button does, with the number its -buttons
    // gives it.
    const bool plain_window = name == "xmessage";
    std::string script =
        "#!/bin/sh\nprev=\nlast=\nbuttons=\n"
        "for a; do [ \"$last\" = -buttons ] && buttons=\"$a\"; prev=\"$last\"; last=\"$a\"; done\n";
    if (plain_window) script += "[ \"$prev\" = -file ] || last=\"as its message: $last\"\n";
    script += "printf '%s\\n' \"$last\" >> '" + log + "'\nsed -n 's/^SigIgn:\\t//p' /proc/$$/status > '" +
              log + ".ignored'\nenv > '" + log + ".env'\nfind /proc/$$/fd/ -mindepth 1 -fprintf '" + log +
              ".fds' '%f %l\\n'\nif [ -p '" + log + ".hold' ]; then [ -e '" + log +
              ".deaf' ] && trap '' TERM; (read -r _ < '" + log + ".hold'); fi\ngrep -qxF -- \"$last\" '" +
              log + ".fails' 2>/dev/null && exit 3\ngrep -qxF -- \"$last\" '" + log +
              ".dies' 2>/dev/null && kill -KILL $$\n";
    script += plain_window ? "close=$(printf '%s' \"$buttons\" | sed -n 's/.*Close:\\([0-9]*\\).*/\\1/p')\n"
                             "exit \"${close:-0}\"\n"
                           : "exit 0\n";
    write_file(bin + "/" + name, script);
    chmod((bin + "/" + name).c_str(), 0755);
}

}  // namespace

// The process's memory as the kernel counts it, in kB, both read from the
// same place, so that the peak is never less than what is held.
static long status_kb(const char* field) {
    long kb = 0;
    if (FILE* f = fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t n = strlen(field);
        while (fgets(line, sizeof line, f))
            if (!strncmp(line, field, n)) kb = atol(line + n);
        fclose(f);
    }
    return kb;
}

long resident_kb() { return status_kb("VmRSS:"); }

long peak_kb() { return status_kb("VmHWM:"); }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

namespace {
std::vector<std::string> fresh_dirs_made;
}  // namespace

void remove_fresh_dirs() {
    static const pid_t owner = getpid();  // set on the first fresh_dir, before any fork
    if (getpid() != owner) return;
    for (const std::string& d : fresh_dirs_made) {
        const std::string rm = "chmod -R u+rwx '" + d + "' 2>/dev/null; rm -rf '" + d + "'";
        if (system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", d.c_str());
    }
    fresh_dirs_made.clear();
}

// Removed with all they hold when this process ends (not when a child
// forked from it does).
std::string fresh_dir(const std::string& kind) {
    static const bool registered = [] {
        remove_fresh_dirs();  // fixes the owner now
        // Also where the game ends without its exit handlers (quick_exit).
        return atexit(remove_fresh_dirs) == 0 && at_quick_exit(remove_fresh_dirs) == 0;
    }();
    must(registered, "atexit");
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/mrv-" + kind + "-XXXXXX";
    must(mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
    fresh_dirs_made.push_back(tmpl);
    return tmpl;
}

std::string copy_data_dir() {
    static int copies = 0;
    const std::string dir = fresh_dir("data") + "/data" + std::to_string(copies++);
    const std::string copy = "cp -r '" MRV_DATA_DIR "' '" + dir + "'";
    must(system(copy.c_str()) == 0, copy);
    // Save files are the test's own business.
    unlink((dir + "/mrv_coins.dat").c_str());
    return dir;
}

std::string enter_play_dir() {
    const std::string root = fresh_dir("test");
    log_dir = root;
    play_dir = copy_data_dir();
    must(chdir(play_dir.c_str()) == 0, "chdir");
    const std::string home = root + "/home", bin = root + "/bin";
    mkdir(home.c_str(), 0755);
    mkdir(bin.c_str(), 0755);
    for (const StandIn& s : stand_ins) make_stub(bin, s.name, root + s.log);
    setenv("HOME", home.c_str(), 1);
    // The player's own compose table, which the game's keyboard must leave
    // named for what help starts.
    setenv("XCOMPOSEFILE", (home + "/.XCompose").c_str(), 1);
    setenv("PATH", (bin + ":" + getenv("PATH")).c_str(), 1);
    // ALSA reads only this file, in this process and the games it starts:
    // none of the machine's own configuration runs, so no sound server it
    // may have (PulseAudio's hook, say) is asked or started, and none
    // writes into HOME or TMPDIR. There is no sound device unless a test
    // routes the sound, on every machine alike.
    alsa_config = root + "/asound.conf";
    write_file(alsa_config, "pcm.!default \"no_device\"\n");
    // Or, for a test of a game without sound, a folder, which ALSA cannot read.
    if (getenv("MRV_TEST_ALSA_CONFIG_A_FOLDER")) alsa_config = root;
    setenv("ALSA_CONFIG_PATH", alsa_config.c_str(), 1);
    return play_dir;
}

void wait_for_help() {
    must(wait_for([] { return probes::manuals_showing.load() == 0; }), "help still showing the manual");
}

std::string opened_log() {
    wait_for_help();
    return read_file(log_of("xdg-open"));
}

void stand_in_fails_for(const std::string& stand_in, const std::string& argument) {
    std::ofstream(log_of(stand_in) + ".fails", std::ios::app) << argument << "\n";
}

void stand_in_dies_for(const std::string& stand_in, const std::string& argument) {
    std::ofstream(log_of(stand_in) + ".dies", std::ios::app) << argument << "\n";
}

void stand_ins_succeed() {
    for (const StandIn& s : stand_ins) {
        unlink((log_dir + s.log + ".fails").c_str());
        unlink((log_dir + s.log + ".dies").c_str());
    }
}

void make_opener_deaf_to_sigterm() { write_file(log_of("xdg-open") + ".deaf", ""); }

void make_opener_wait() { must(mkfifo((log_of("xdg-open") + ".hold").c_str(), 0600) == 0, "mkfifo"); }

void let_opener_go() {
    // Without an opener waiting there is no reader, and nothing to let go.
    const std::string fifo = log_of("xdg-open") + ".hold";
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        must(write(fd, "go\n", 3) == 3, "letting the opener go");
        close(fd);
    }
    unlink(fifo.c_str());
}
std::string opener_descriptors() {
    wait_for_help();
    return read_file(log_of("xdg-open") + ".fds");
}

std::string opener_environment() {
    wait_for_help();
    return read_file(log_of("xdg-open") + ".env");
}

unsigned long long opener_ignored() {
    return std::stoull(read_file(log_of("xdg-open") + ".ignored"), nullptr, 16);
}
std::string log_root() { return log_dir; }
std::string message_log() {
    wait_for_help();
    return read_file(log_of("xmessage"));
}

bool sprite_shown(BITMAP* target, BITMAP* sprite, int x, int y, double fraction) {
    const int mask = bitmap_mask_color(sprite);
    int opaque = 0, same = 0;
    for (int sy = 0; sy < sprite->h; ++sy)
        for (int sx = 0; sx < sprite->w; ++sx) {
            const int p = getpixel(sprite, sx, sy);
            const int shown = getpixel(target, x + sx, y + sy);
            // The screens' white words are drawn over their sprites.
            if (p == mask || (shown == makecol(255, 255, 255) && p != shown)) continue;
            ++opaque;
            same += shown == p;
        }
    return opaque > 0 && same >= fraction * opaque;
}

int rgb(int r, int g, int b) { return makecol_depth(16, r, g, b); }

bool text_shown(BITMAP* where, const Text& t, int r, int g, int b) {
    static std::mutex font_lock;
    std::lock_guard<std::mutex> hold(font_lock);
    static ALFONT_FONT* font = alfont_load_font("omicron.ttf");  // the play folder's
    if (!font) return false;
    const int colour = rgb(r, g, b);
    BITMAP* expected = create_bitmap_ex(16, where->w, where->h);
    clear_to_color(expected, colour == 0 ? rgb(255, 0, 255) : 0);
    alfont_set_font_size(font, t.size);
    const char* s = t.text.c_str();
    if (t.align == Align::left) alfont_textout_ex(expected, font, s, t.x, t.y, colour, -1);
    if (t.align == Align::centre) alfont_textout_centre_ex(expected, font, s, t.x, t.y, colour, -1);
    if (t.align == Align::right) alfont_textout_right_ex(expected, font, s, t.x, t.y, colour, -1);
    // The box the text's ink fills, and a margin that a misplaced text
    // would show in.
    int x0 = where->w, x1 = -1, y0 = where->h, y1 = -1;
    for (int y = 0; y < expected->h; ++y)
        for (int x = 0; x < expected->w; ++x)
            if (getpixel(expected, x, y) == colour) {
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    bool same = x1 >= 0;
    const int margin = 2;
    for (int y = std::max(0, y0 - margin); same && y <= std::min(where->h - 1, y1 + margin); ++y)
        for (int x = std::max(0, x0 - margin); same && x <= std::min(where->w - 1, x1 + margin); ++x)
            same = (getpixel(where, x, y) == colour) == (getpixel(expected, x, y) == colour);
    destroy_bitmap(expected);
    return same;
}

double luminance(int pixel) { return srgb_luminance(getr(pixel), getg(pixel), getb(pixel)); }

void show_board(const Board& coins) {
    for (int x = 0; x < board_size; ++x)
        for (int y = 0; y < board_size; ++y) gfx().pass_coin(coins[x][y].get(), x, y);
}

BITMAP* take_buffer() {
    BITMAP* copy = create_bitmap(gfx().buffer->w, gfx().buffer->h);
    blit(gfx().buffer, copy, 0, 0, 0, 0, copy->w, copy->h);
    clear_bitmap(gfx().buffer);
    return copy;
}

bool felt(int pixel) {
    const int r = getr(pixel), g = getg(pixel), b = getb(pixel);
    return g > r + 12 && b > r + 12 && g < 100;
}

void lay_out_board(const int values[4][4], int core) {
    Game& g = make_game();
    fill_board(g.coins, [&](int x, int y) { return values[y][x]; });
    show_board(g.coins);
    g.core_value = core;
    g.number_of_turn = 1;
    g.quota = 0;
    g.game_over = false;
    g.aborted = false;
}

void route_audio_to_file(const std::string& path) {
    // Allegro writes unsigned samples; a plug in front of the file turns
    // them into signed ones.
    write_file(alsa_config,
               "pcm.!default { type plug; slave { pcm \"capture\"; format S16_LE } }\n"
               "pcm.capture { type file; slave.pcm { type null }; file \"" +
                   path + "\"; format \"raw\" }\n");
}

std::string route_audio_to_home() {
    const std::string path = std::string(getenv("HOME")) + "/audio.raw";
    route_audio_to_file(path);
    return path;
}

std::string route_own_audio_to_home(const std::string& name) {
    alsa_config = std::string(getenv("HOME")) + "/" + name + ".conf";
    setenv("ALSA_CONFIG_PATH", alsa_config.c_str(), 1);
    const std::string path = std::string(getenv("HOME")) + "/" + name + ".raw";
    route_audio_to_file(path);
    return path;
}

std::vector<int16_t> read_capture(const std::string& path, size_t offset, size_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<int16_t> s;
    char pair[2];
    while (s.size() < count && in.read(pair, 2))
        s.push_back(int16_t(uint16_t(uint8_t(pair[0])) | uint16_t(uint8_t(pair[1])) << 8));
    return s;
}

size_t capture_bytes(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? size_t(st.st_size) & ~size_t(1) : 0;
}

bool wait_for_capture(const std::string& path, size_t bytes, std::chrono::milliseconds quiet) {
    const int watch = inotify_init1(IN_CLOEXEC);
    must(watch >= 0 && inotify_add_watch(watch, path.c_str(), IN_MODIFY) >= 0, "inotify on " + path);
    bool grew = true;
    while (grew && capture_bytes(path) < bytes) {
        pollfd p{watch, POLLIN, 0};
        grew = poll(&p, 1, int(quiet.count())) > 0;
        char events[4096];
        if (grew && read(watch, events, sizeof events) < 0) grew = false;
    }
    close(watch);
    return capture_bytes(path) >= bytes;
}

Game& make_game() {
    if (!the_game) {
        the_game = new Game;  // lives for the whole test process, as in the game
        // All the data there, as once the game's menu shows.
        the_game->gfx->finish_loading();
        tick_clock().stop();
        speed_counter = 0;
    }
    return *the_game;
}

bool game_made() { return the_game != nullptr; }

GFX& gfx() { return *make_game().gfx; }

BITMAP* item(int i) { return static_cast<BITMAP*>(gfx().main_data[i].dat); }

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

bool Driver::tick() {
    const long before = probes::frames_presented;
    ++speed_counter;
    bool ok = wait_for([] { return speed_counter.load() == 0; });
    const long consumed = probes::frames_presented;
    // The pass that processed the tick draws before its loop can end or
    // wait for keys; if the loop goes on, wait for a frame that surely
    // follows that pass.
    ok = ok && wait_for([&] {
             return probes::frames_presented > std::max(before, consumed) || probes::waiting_for_release ||
                    screens_running == 0;
         });
    EXPECT_TRUE(ok) << "the screen did not process and draw a tick in time (ticks pending "
                    << speed_counter.load() << ", waiting for keys " << probes::waiting_for_release.load()
                    << ")";
    return ok;
}

bool Driver::idle(int ticks) {
    for (int i = 0; i < ticks; ++i)
        if (!tick()) return false;
    return true;
}

void Driver::hold(int k) { key[k] = 1; }
void Driver::release(int k) { key[k] = 0; }

bool Driver::press(int k, int ticks) {
    hold(k);
    bool ok = idle(ticks);
    release(k);
    return ok;
}

void Driver::release_all() {
    for (int k = 0; k < KEY_MAX; ++k) key[k] = 0;
}

bool Driver::hand_over(int from, int to, int ticks) {
    hold(from);
    if (!tick()) return false;
    hold(to);
    release(from);
    return idle(ticks);
}

bool Driver::press_until_waiting(std::initializer_list<int> keys) {
    for (int k : keys) hold(k);
    ++speed_counter;
    const bool ok = wait_for([] { return probes::waiting_for_release.load(); });
    EXPECT_TRUE(ok) << "the screen did not start waiting for the keys to be let go";
    for (int k : keys) release(k);
    return ok;
}

struct Screen::State {
    std::atomic<bool> done{false};
};

Screen::Screen(std::function<void()> loop) : state(std::make_shared<State>()) {
    ++screens_running;
    worker = std::thread([s = state, loop] {
        loop();
        s->done = true;
        --screens_running;
    });
}

Screen::~Screen() {
    if (worker.joinable()) {
        if (state->done)
            worker.join();
        else
            worker.detach();  // a hung loop already failed the test
    }
}

bool Screen::done() const { return state->done; }

bool Screen::join(std::chrono::milliseconds limit) {
    bool ok = wait_for([&] { return state->done.load(); }, limit);
    EXPECT_TRUE(ok) << "the screen loop did not return in time";
    if (ok && worker.joinable()) worker.join();
    return ok;
}

bool new_board(Driver& drive) {
    Screen entries([] { the_game->select_entries(); });
    bool ok = drive.tick();
    drive.hold(KEY_ENTER);
    ++speed_counter;
    ok = entries.join() && ok;
    drive.release_all();
    speed_counter = 0;
    return ok;
}

Run run_program(const std::string& dir, const std::string& exe, const std::string& env_extra) {
    Run r;
    const std::string out = log_dir + "/run.out", err = log_dir + "/run.err";
    // env_extra: "NAME=value" entries to set and "-NAME" entries to remove,
    // separated by spaces.
    std::vector<std::string> env;
    std::istringstream changes(env_extra);
    std::vector<std::string> set, unset;
    for (std::string c; changes >> c;) (c[0] == '-' ? unset : set).push_back(c[0] == '-' ? c.substr(1) : c);
    for (char** e = environ; *e; ++e) {
        std::string entry = *e, name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (auto& u : unset) drop |= name == u;
        for (auto& s : set) drop |= name == s.substr(0, s.find('='));
        if (!drop) env.push_back(entry);
    }
    for (auto& s : set) env.push_back(s);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char cwd[4096];
    must(getcwd(cwd, sizeof cwd) != nullptr, "getcwd");
    must(chdir(dir.c_str()) == 0, "chdir " + dir);
    std::string exe_copy = exe;
    char* argv[] = {exe_copy.data(), nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data());
    must(chdir(cwd) == 0, "chdir back");
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    int status = 0;
    // A game that fails to stop is killed, and reported as status -2.
    if (!wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20))) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        r.status = -2;
        return r;
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

pid_t start_game_in(const std::string& dir, const std::string& err, const posix_spawnattr_t* attr) {
    char exe[] = "./morvath";
    char* argv[] = {exe, nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, exe, &fa, attr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

}  // namespace harness
