#include "help.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "probes.h"
#include "process.h"

extern char** environ;

namespace {

// Runs a program found on the PATH, started directly (no shell reads the
// arguments), with the signals the game ignores for itself back at their
// usual actions; true if it ran and said it succeeded.
bool succeeds(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    const sigset_t usual = signals_ignored();
    posix_spawnattr_setsigdefault(&attr, &usual);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) return false;
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void show() {
    // xdg-open says when no program could open the document (status 3) or
    // the document is missing (2).
    if (succeeds({"xdg-open", "manual.rtf"}) || succeeds({"xdg-open", "manual.html"})) return;
    const char* display = getenv("DISPLAY");
    if (display && *display &&
        succeeds({"xmessage", "-center", "-buttons", "Close:0", "-file", "manual.txt"}))
        return;
    char* where = realpath("manual.txt", nullptr);
    fprintf(stderr, "morvath: no program could show the manual; read it in %s (or manual.html beside it)\n",
            where ? where : "manual.txt in the game's folder");
    free(where);
}

}  // namespace

void show_manual() {
    ++probes::manuals_showing;
    std::thread([] {
        show();
        --probes::manuals_showing;
    }).detach();
}
