#include "help.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "files.h"
#include "probes.h"
#include "process.h"

extern char** environ;

namespace {

// One manual at a time: set from a press until its last way has ended.
std::atomic<bool> busy{false};

// The program help runs now, if any, and whether the game is ending; the
// game's end ends that program (the desktop's own viewer, which an opener
// hands the manual to and leaves running, is not the game's to end).
std::mutex running_lock;
pid_t running = 0;
bool ending = false;

// Where the PATH's absolute folders hold the program: an empty element or
// a relative one would run a program from the game's own folder.
std::string find_program(const char* name) {
    const char* path = getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin";
    size_t from = 0;
    while (from <= folders.size()) {
        size_t to = folders.find(':', from);
        if (to == std::string::npos) to = folders.size();
        const std::string folder = folders.substr(from, to - from);
        from = to + 1;
        if (folder.empty() || folder[0] != '/') continue;
        const std::string candidate = folder + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// Runs a program found on the PATH, started directly (no shell reads the
// arguments) in a process group of its own, with the signals the game
// ignores for itself back at their usual actions; true if it ran and said
// it succeeded. The document, its last argument, is handed over only if it
// is a regular file: a FIFO would hold the program for ever.
bool succeeds(std::vector<std::string> args) {
    if (!is_regular(args.back().c_str(), max_data_bytes)) return false;
    const std::string program = find_program(args[0].c_str());
    if (program.empty()) return false;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    const sigset_t usual = signals_ignored();
    posix_spawnattr_setsigdefault(&attr, &usual);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    // What the programs say goes nowhere: the game says itself where the
    // manual is if none of them showed it.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Only the standard descriptors: a viewer left running must not hold
    // the game's sound output, files or connections.
    posix_spawn_file_actions_addclosefrom_np(&quiet, STDERR_FILENO + 1);
    pid_t pid = 0;
    int spawned;
    {
        const std::lock_guard<std::mutex> hold(running_lock);
        spawned =
            ending ? ECANCELED : posix_spawn(&pid, program.c_str(), &quiet, &attr, argv.data(), environ);
        if (spawned == 0) running = pid;
    }
    posix_spawn_file_actions_destroy(&quiet);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) return false;
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    {
        const std::lock_guard<std::mutex> hold(running_lock);
        running = 0;
        if (ending) return true;  // nothing more is tried
    }
    return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The plain window, made readable: the manual is laid out for a
// fixed-width font (9 x 15 where the X server has it), the window takes most
// of the screen's height, and the wheel and Page Up and Down scroll it.
std::vector<std::string> plain_window(int screen_height) {
    std::vector<std::string> args = {
        "xmessage",
        "-center",
        "-title",
        "Morvath \u2014 manual",
        "-buttons",
        "Close:0",
        "-fn",
        "-misc-fixed-medium-r-normal--15-*-*-*-c-*-iso8859-1",
        "-xrm",
        "*international: False",
        "-xrm",
        "*message.translations: #override \\n"
        "<Btn4Down>: scroll-one-line-down() scroll-one-line-down() scroll-one-line-down() \\n"
        "<Btn5Down>: scroll-one-line-up() scroll-one-line-up() scroll-one-line-up() \\n"
        "<Key>Next: next-page() \\n"
        "<Key>Prior: previous-page()"};
    if (screen_height > 0) {
        args.push_back("-geometry");
        args.push_back("700x" + std::to_string(screen_height * 4 / 5));
    }
    args.push_back("-file");
    args.push_back("manual.txt");
    return args;
}

// Where nothing showed the manual: why, and where to read it.
void say_where_the_manual_is(const std::string& why) {
    char* where = realpath("manual.txt", nullptr);
    fprintf(stderr, "morvath: %s; read it in %s (or manual.html beside it)\n", why.c_str(),
            where ? where : "manual.txt in the game's folder");
    free(where);
}

void show(int screen_height) {
    // xdg-open says when no program could open the document (status 3) or
    // the document is missing (2).
    if (succeeds({"xdg-open", "manual.rtf"}) || succeeds({"xdg-open", "manual.html"})) return;
    const char* display = getenv("DISPLAY");
    if (display && *display && succeeds(plain_window(screen_height))) return;
    say_where_the_manual_is("no program could show the manual");
}

// The press's screen height, for the one showing under way.
int shown_height = 0;

void end_showing() {
    --probes::manuals_showing;
    busy = false;
}

void show_beside(void*) {
    show(shown_height);
    end_showing();
}

// At the game's end: the program help still runs, and what it started,
// end with it, and are reaped.
void end_help() {
    pid_t pid;
    {
        const std::lock_guard<std::mutex> hold(running_lock);
        ending = true;
        pid = running;
    }
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    // Help's own thread reaps it; a program that will not end is killed.
    for (int tries = 0; tries < 100; ++tries) {
        {
            const std::lock_guard<std::mutex> hold(running_lock);
            if (running == 0) return;
        }
        const struct timespec nap = {0, 10'000'000};
        nanosleep(&nap, nullptr);
    }
    kill(-pid, SIGKILL);
}

}  // namespace

void show_manual(int screen_height) {
    if (busy.exchange(true)) return;  // the manual is being shown already
    static const bool ends_with_the_game = atexit(end_help) == 0;
    (void)ends_with_the_game;
    ++probes::manuals_showing;
    shown_height = screen_height;
    Errand* showing = start_errand(show_beside, nullptr);
    if (!showing) {
        // The menu goes on without it.
        say_where_the_manual_is(std::string("the manual could not be shown (") + why_no_thread(errno) + ")");
        end_showing();
        return;
    }
    errand_ended(showing, std::chrono::steady_clock::now());  // not waited for
}