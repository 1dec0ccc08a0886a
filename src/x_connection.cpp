#include "x_connection.h"

#include <allegro.h>
#include <xalleg.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include <cstring>
#include <iterator>

#include "process.h"

namespace {
Display* held = nullptr;
bool silent = false;  // a server that accepts the connection and never answers

// The first connection, opened beside the game; kept for the whole
// process, as the errand may never end.
Display* opened = nullptr;
void open_display(void*) { opened = XOpenDisplay(nullptr); }

}  // namespace

bool hold_x_display() {
    if (held) return true;
    // Waited for a few seconds at most: Xlib waits for ever on a server
    // that accepts and never answers.
    Errand* opening = start_errand(open_display, nullptr);
    if (!opening)
        open_display(nullptr);  // the game needs it: here, then
    else
        silent = !errand_ended(opening, std::chrono::steady_clock::now() + x_answer_wait);
    held = silent ? nullptr : opened;
    return held != nullptr;
}

void release_x_display() {
    if (held) XCloseDisplay(held);
    held = nullptr;
}

namespace {

// Whether something accepts a connection where DISPLAY points: a local
// server's socket (abstract or in /tmp/.X11-unix) or a TCP port 6000 + N.
// 0, or the errno of the last failed attempt.
int reach(const std::string& host, const std::string& number) {
    int error = ECONNREFUSED;
    auto try_connect = [&](int family, const sockaddr* address, socklen_t length) {
        const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
            return false;
        }
        const bool ok = connect(fd, address, length) == 0;
        if (!ok) error = errno;
        close(fd);
        return ok;
    };
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + number;
        for (bool abstract : {true, false}) {
            sockaddr_un a = {};
            a.sun_family = AF_UNIX;
            std::memcpy(a.sun_path + abstract, path.c_str(), path.size());
            if (try_connect(AF_UNIX, reinterpret_cast<sockaddr*>(&a),
                            socklen_t(offsetof(sockaddr_un, sun_path) + abstract + path.size())))
                return 0;
        }
        if (host == "unix") return error;
    }
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(6000 + std::atoi(number.c_str()));
    if (getaddrinfo(host.empty() ? "localhost" : host.c_str(), port.c_str(), &hints, &found) != 0)
        return host.empty() ? error : EHOSTUNREACH;
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next)
        ok = try_connect(a->ai_family, a->ai_addr, a->ai_addrlen);
    freeaddrinfo(found);
    return ok ? 0 : error;
}

}  // namespace

std::string why_no_x_display() {
    const char* display = getenv("DISPLAY");
    if (silent) return "and the X server at " + std::string(display ? display : "") + " does not answer";
    if (!display || !*display) return "and none could be opened (is DISPLAY set?)";
    const std::string name = display;
    const size_t colon = name.rfind(':');
    if (colon == std::string::npos) return "and DISPLAY=" + name + " names none";
    const std::string host = name.substr(0, colon), rest = name.substr(colon + 1);
    const std::string number = rest.substr(0, rest.find('.'));
    const int error = reach(host, number);
    if (error != 0) return "and none answers at " + name + " (" + cause(error) + ")";
    // A server that answers refuses a client that could not show its
    // authorisation, which takes a descriptor of its own to read.
    const int a = open("/dev/null", O_RDONLY | O_CLOEXEC), b = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int short_of = a < 0 || b < 0 ? errno : 0;
    if (a >= 0) close(a);
    if (b >= 0) close(b);
    const std::string refused = "and the X server at " + name + " refused the connection";
    return short_of ? refused + " (" + cause(short_of) + ")" : refused;
}

namespace {
int display_lost(Display*) {
    const char message[] = "Morvath lost its X display and has ended.\n";
    if (write(STDERR_FILENO, message, strlen(message)) < 0) {
    }
    _exit(1);
}
}  // namespace

void end_when_x_display_is_lost() { XSetIOErrorHandler(display_lost); }

void name_the_window_class() { xwin_set_window_name("morvath", "morvath"); }

void take_x_events() {
    if (_xwin.display) _xwin_handle_input();
}

void install_keys() {
    // The input method reads the table named here as it opens; the
    // environment is put back at once, as what help starts gets the
    // player's.
    const char* had = getenv("XCOMPOSEFILE");
    const std::string kept = had ? had : "";
    setenv("XCOMPOSEFILE", "/dev/null", 1);
    install_keyboard();
    if (had)
        setenv("XCOMPOSEFILE", kept.c_str(), 1);
    else
        unsetenv("XCOMPOSEFILE");
}

void give_the_window_its_icon() {
    static const unsigned long icon[] = {
#include "icon_argb.inc"
    };
    XLOCK();
    const Window window = _xwin.wm_window ? _xwin.wm_window : _xwin.window;
    if (_xwin.display && window) {
        const Atom net_wm_icon = XInternAtom(_xwin.display, "_NET_WM_ICON", False);
        XChangeProperty(_xwin.display, window, net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(icon), int(std::size(icon)));
        // The process and the machine behind the window, so that a window
        // manager can offer to end a game that hangs, and session tools can
        // match the window to the process.
        const unsigned long pid = static_cast<unsigned long>(getpid());
        XChangeProperty(_xwin.display, window, XInternAtom(_xwin.display, "_NET_WM_PID", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0) {
            char* names[] = {host};
            XTextProperty machine;
            if (XStringListToTextProperty(names, 1, &machine) != 0) {
                XSetWMClientMachine(_xwin.display, window, &machine);
                XFree(machine.value);
            }
        }
        XFlush(_xwin.display);
    }
    XUNLOCK();
}
