// The window, the back buffer, the asset file and the font: opened at the
// start, presented each frame, released at the end.
#include "gfx.h"

#include "probes.h"
#include "process.h"
#include "x_connection.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Allegro shows its messages in a plain xmessage, whose title only its
// resources can set. They are handed over in a file that exists only as a
// descriptor the box inherits, so nothing is left behind however the game
// ends. The message is plain ASCII, and in the C locale xmessage needs no
// font set (which would warn on the game's standard error).
void title_the_message_box() {
    setenv("LC_ALL", "C", 1);
    const int fd = memfd_create("morvath-message", 0);
    if (fd < 0) return;
    static const char resources[] = "xmessage.title: Morvath\n";
    if (write(fd, resources, sizeof resources - 1) != ssize_t(sizeof resources - 1)) {
        close(fd);
        return;
    }
    setenv("XENVIRONMENT", ("/proc/self/fd/" + std::to_string(fd)).c_str(), 1);
}

bool memory_ran_short() { return errno == ENOMEM || *allegro_errno == ENOMEM; }

}  // namespace

GFX::GFX() {
    set_color_depth(16);
    // Allegro waits until the window is shown, for ever where a window
    // manager that is starting or restarting never shows it.
    static const std::string not_shown =
        "Morvath could not open its window: the X server's window manager did "
        "not show it within " +
        std::to_string(window_wait.count()) + " seconds.\n";
    watch_for(window_wait, 1, not_shown.c_str());
    const int opened = set_gfx_mode(GFX_AUTODETECT_WINDOWED, screen_width, screen_height, 0, 0);
    watched_wait_over();
    if (opened != 0) fail("Morvath could not open its 800 x 600 window in 16-bit colour.");
    set_window_title("Morvath");
    give_the_window_its_icon();

    buffer = create_bitmap(screen_width, screen_height);
    if (!buffer) fail("I should consider buying a new computer");
    clear_bitmap(buffer);  // new bitmaps hold whatever memory held

    // A file that loads only where memory allows is not a broken one: the
    // message says which it was.
    errno = 0;
    *allegro_errno = 0;
    try {
        main_data = load_asset_file(asset_file);
    } catch (const std::bad_alloc&) {
        main_data = nullptr;
        errno = ENOMEM;
    }
    if (!main_data) fail("Never. Never. Mess. With. Datafiles. Idiot.", memory_ran_short());

    white = makecol(255, 255, 255);
    red = makecol(255, 0, 0);

    alfont_init();
    errno = 0;
    *allegro_errno = 0;
    omicron = alfont_load_font(font_file);
    if (!omicron) fail("It was indeed a splendid idea to delete a critical font.", memory_ran_short());

    start_sound();
}

GFX::~GFX() {
    if (sound_still_starting()) {
        // Allegro's teardown, one of the exit handlers, would unload the
        // sound driver the start is still inside; the system frees all the
        // same.
        fflush(nullptr);
        quick_exit(0);
    }
    destroy_bitmap(buffer);
    unload_datafile(main_data);
    alfont_destroy_font(omicron);
    alfont_exit();
    allegro_exit();
    exit(0);
}

void GFX::fail(const char* message, bool for_lack_of_memory) {
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    title_the_message_box();
    // The message as it stands, and the cause on a line of its own.
    allegro_message(for_lack_of_memory ? "%s\n(not enough memory)" : "%s", message);
    exit(1);
}

void GFX::buffer_to_screen() {
    draw_sprite(screen, buffer, 0, 0);
    clear_bitmap(buffer);
    ++probes::frames_presented;
    // Waits for the X server to have the frame (a round trip): frames sent
    // faster than it shows them only queue up there, and a key's change
    // waits behind them. Meanwhile it has the keys for the next pass, taken
    // now, where Allegro's own thread looks only every 10 ms.
    take_x_events();
}

void GFX::finish_loading() {
    if (loaded) return;
    loaded = true;
    finish_asset_file(asset_file, main_data);
    load_instruments();
}

void GFX::pass_coin(Coin* coin, int x, int y) { coins[x][y] = coin; }
