#include "gfx.h"

#include "coin.h"
#include "datafile_check.h"
#include "files.h"
#include "probes.h"
#include "rules.h"
#include "x_connection.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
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

std::string number(long long n) {
    std::ostringstream s;
    s << n;
    return s.str();
}

bool memory_ran_short() { return errno == ENOMEM || *allegro_errno == ENOMEM; }

// Said once on standard error where the game must play without music.
void without_music(const std::string& why) {
    fprintf(stderr, "Morvath plays without music: %s.\n", why.c_str());
}

// DIGMID takes its patches from an absolute path in Allegro's configuration
// (none relative to the working directory). The working directory's own
// path may hold what that configuration or Allegro's file names cannot
// carry (a '#', which starts a comment there and names an object in a
// datafile; a line break; bytes that are not UTF-8; more than its 1024
// bytes), so the set is named through /proc/self/cwd, which is always plain.
// Returns the MIDI driver to ask for: none where the set is missing or
// would hang or exhaust the synthesiser.
int find_patches(std::string& settings) {
    const std::string path = std::string("/proc/self/cwd/") + patch_file;
    struct stat st;
    if (lstat(patch_file, &st) != 0) {
        without_music(std::string(patch_file) + " is missing");
        return MIDI_NONE;
    }
    if (!patch_set_plausible(patch_file)) {
        without_music(std::string(patch_file) + " is not a patch set the game can use");
        return MIDI_NONE;
    }
    if (!is_regular(path.c_str(), max_data_bytes)) {
        without_music("the working directory cannot be named through /proc (is /proc mounted?)");
        return MIDI_NONE;
    }
    settings += "patches = " + path + "\n";
    return MIDI_DIGMID;
}

// Allegro's ALSA driver queues five periods of about 20 ms by default, so a
// clink would sound 0.1 s after its coin turns red. Its mixer thread writes
// one period every 10 ms, so a period must last longer than that or the
// output starves; with fewer than four of them a sound server on a loaded
// machine runs dry now and then (a crackle).
constexpr int alsa_period_frames = 512;
constexpr int alsa_periods = 4;

// The sound settings go in as an override, which Allegro never writes back
// into the player's configuration.
int set_up_sound() {
    std::string settings = "[sound]\nalsa_fragsize = " + number(alsa_period_frames) +
                           "\nalsa_numfrags = " + number(alsa_periods) +
                           "\nmidi_voices = " + number(synth_voices) + "\n";
    const int midi = find_patches(settings);
    override_config_data(settings.c_str(), int(settings.size()));
    return midi;
}

// Allegro's sound starts on a thread of its own and is waited for a few
// seconds at most: a sound server that has stopped answering would otherwise
// hold the window black for a minute. Allegro keeps its state in globals
// shared by every call (its error number, which a datafile's load reads as
// its own), so nothing else calls Allegro while the sound starts: the files
// are read before, and the game goes on only once it has the sound or has
// given up on it.
enum class Sound { starting, on, given_up };
struct SoundStart {
    std::mutex lock;
    std::condition_variable done;
    Sound state = Sound::starting;
    std::string failure;  // what the game plays without, if anything
};
SoundStart sound_start;

void start_sound(int midi) {
    std::string failure;
    if (install_sound(DIGI_AUTODETECT, midi, nullptr) != 0) {
        const std::string why = allegro_error;
        // The effects, at least, where there is an output for them.
        if (midi != MIDI_NONE) install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr);
        if (!digi_driver || digi_driver->id == DIGI_NONE)
            failure = "no sound output could be opened";
        else
            failure = "the synthesiser could not start (" + why + ")";
    }
    const std::lock_guard<std::mutex> hold(sound_start.lock);
    if (sound_start.state != Sound::starting) return;  // too late: the game went on without
    sound_start.state = Sound::on;
    sound_start.failure = failure;
    sound_start.done.notify_one();
}

}  // namespace

GFX::GFX() {
    set_color_depth(16);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, screen_width, screen_height, 0, 0) != 0)
        fail("Morvath could not open its 800 x 600 window in 16-bit colour.");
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

    // DIGMID by name: a sequencer the machine may have (ALSA's) would take
    // the music where no synthesiser listens.
    const int midi = set_up_sound();
    sound_asked = std::chrono::steady_clock::now();
    try {
        std::thread(start_sound, midi).detach();
    } catch (const std::system_error&) {
        start_sound(midi);  // no thread to be had: here, then
    }
    std::string failure;
    if (!sound_started(failure)) {
        fprintf(stderr, "Morvath plays without sound: the sound output did not answer within %d seconds.\n",
                int(sound_wait.count()));
        return;
    }
    if (!failure.empty()) without_music(failure);
    sound_on = true;
    set_volume(255, 255);
    play_sample(static_cast<SAMPLE*>(main_data[item_startup_sound].dat), 255, 127, 1000, 0);
}

GFX::~GFX() {
    destroy_bitmap(buffer);
    unload_datafile(main_data);
    alfont_destroy_font(omicron);
    alfont_exit();
    allegro_exit();
    exit(0);
}

bool GFX::sound_started(std::string& failure) {
    std::unique_lock<std::mutex> wait(sound_start.lock);
    sound_start.done.wait_until(wait, sound_asked + sound_wait,
                                [] { return sound_start.state != Sound::starting; });
    if (sound_start.state == Sound::starting) sound_start.state = Sound::given_up;
    failure = sound_start.failure;
    return sound_start.state == Sound::on;
}

void GFX::fail(const char* message, bool for_lack_of_memory) {
    // Allegro's end must not meet its sound still starting.
    std::string ignored;
    if (sound_asked != std::chrono::steady_clock::time_point{}) sound_started(ignored);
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

void GFX::play_sound(int item) {
    if (!sound_on) return;
    play_sample(static_cast<SAMPLE*>(main_data[item].dat), 255, rand() % 255, 1000, 0);
}

void GFX::finish_loading() {
    if (loaded) return;
    loaded = true;
    finish_asset_file(asset_file, main_data);
    load_instruments();
}

void GFX::load_instruments() {
    if (instruments_loaded) return;
    instruments_loaded = true;
    // Loaded before the first piece: otherwise DIGMID reopens the patch set
    // on every play_midi and leaks the file each time, so a long session
    // would run out of file descriptors.
    if (sound_on && midi_driver && midi_driver->id != MIDI_NONE && load_midi_patches() != 0)
        without_music(std::string("the instruments in ") + patch_file + " could not be loaded");
}

void GFX::midi_play(int item) {
    load_instruments();
    if (sound_on) play_midi(static_cast<MIDI*>(main_data[item].dat), TRUE);
}

void GFX::midi_stop() {
    if (sound_on) stop_midi();
}

void GFX::pass_coin(Coin* coin, int x, int y) { coins[x][y] = coin; }

void GFX::text(const char* s, int size, int x, int y, int colour) {
    if (probes::text_drawn) probes::text_drawn(s, size, x, y, colour, -1);
    alfont_set_font_size(omicron, size);
    alfont_textout_ex(buffer, omicron, s, x, y, colour, -1);
}

void GFX::text_centre(const char* s, int size, int x, int y, int colour) {
    if (probes::text_drawn) probes::text_drawn(s, size, x, y, colour, 0);
    alfont_set_font_size(omicron, size);
    alfont_textout_centre_ex(buffer, omicron, s, x, y, colour, -1);
}

void GFX::text_right(const char* s, int size, int x, int y, int colour) {
    if (probes::text_drawn) probes::text_drawn(s, size, x, y, colour, 1);
    alfont_set_font_size(omicron, size);
    alfont_textout_right_ex(buffer, omicron, s, x, y, colour, -1);
}

void GFX::main_menu_to_buffer(int selection, int hiscore) {
    sprite(item_title, title_left, title_top);
    sprite(item_menu_mark, menu_mark_left, menu_mark_top(selection));
    text_centre("play", menu_word_size, words_x, menu_word_top(0), white);
    text_centre("help", menu_word_size, words_x, menu_word_top(1), white);
    text_centre("quit", menu_word_size, words_x, menu_word_top(2), white);
    text_centre(("Your current hiscore is " + number(hiscore) + ".").c_str(), 45, words_x, 490, white);
    text_right("game design and programming by Kireth_Vo", 20, 780, 560, white);
}

void GFX::select_entries_to_buffer(int cursor, int values[4]) {
    sprite(item_title, title_left, title_top);
    text_centre("Select your entry coins.", entry_word_size, words_x, 220, white);
    if (cursor == 4)
        sprite(item_menu_mark, menu_mark_left, continue_mark_top);
    else
        sprite(item_value_mark, value_mark_left, entry_value_top(cursor));
    for (int i = 0; i < 4; ++i)
        text_centre(number(values[i]).c_str(), entry_word_size, words_x, entry_value_top(i), white);
    text_centre("continue", entry_word_size, words_x, continue_top, white);
}

void GFX::game_over_to_buffer() { text_centre("Game Over", 70, 400, 280, white); }

void GFX::won_to_buffer(int quota) {
    text_centre("You broke the morvath!", 50, 400, 200, white);
    text_centre(("You scored " + number(quota) + " quota.").c_str(), 50, 400, 280, white);
}

void GFX::draw_game(int column, int row, int number_of_turn, int quota, int seconds, int sum, int core_value,
                    int target) {
    sprite(item_background, 0, 0);
    sprite(item_cursor, cell_left(column), cell_top(row));
    text_centre(number(core_value).c_str(), core_value_size, core_value_x, core_value_top, makecol(0, 0, 0));
    for (int x = 0; x < board_size; ++x)
        for (int y = 0; y < board_size; ++y) {
            const Coin& c = *coins[x][y];
            if (c.Value() <= 0) continue;
            sprite(is_entry_cell(x, y) ? item_entry_coin : item_ring_coin, cell_left(x), cell_top(y));
            text_centre(number(c.Value()).c_str(), coin_number_size, cell_number_x(x), cell_top(y),
                        c.Selected() ? red : white);
        }
    // Widened: with outlandish entry values the target may sit near INT_MAX.
    const std::string next = number(target) + " " + number(static_cast<long long>(target) + core_value);
    const struct {
        const char* label;
        std::string value;
    } panel[] = {
        {"turns:", number(number_of_turn) + "/" + number(turns_per_game)},
        {"quota:", number(quota)},
        {"timer:", number(seconds)},
        {"sum:", number(sum)},
        {"next:", next},
    };
    for (int i = 0; i < 5; ++i) {
        text(panel[i].label, panel_text_size, panel_label_x, panel_line_top(2 * i), white);
        text_right(panel[i].value.c_str(), panel_text_size, panel_value_x, panel_line_top(2 * i + 1), white);
    }
}
