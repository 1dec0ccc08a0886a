// The sound: Allegro's set-up for the game, its start (bounded, beside the
// game), the samples and the music.
#include <allegro.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "datafile_check.h"
#include "decimal.h"
#include "files.h"
#include "gfx.h"
#include "process.h"
#include "sound_output.h"

namespace {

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

// Where the game's own output cannot open the device, Allegro's ALSA
// driver plays. It queues five periods of about 20 ms by default, so a
// clink would sound 0.1 s after its coin turns red. Its mixer thread writes
// one period every 10 ms, so a period must last longer than that or the
// output starves; with fewer than four of them a sound server on a loaded
// machine runs dry now and then (a crackle).
constexpr int alsa_period_frames = 512;
constexpr int alsa_periods = 4;

// The sound settings go in as an override, which Allegro never writes back
// into the player's configuration.
int set_up_sound() {
    std::string settings = "[sound]\nalsa_fragsize = " + decimal(alsa_period_frames) +
                           "\nalsa_numfrags = " + decimal(alsa_periods) +
                           "\nmidi_voices = " + decimal(synth_voices) + "\n";
    const int midi = find_patches(settings);
    override_config_data(settings.c_str(), int(settings.size()));
    return midi;
}

// ALSA reads the files its ALSA_CONFIG_PATH names (a list, ':' between)
// to their end: one that is not a regular file (/dev/zero, a FIFO) would
// hold the sound's start for ever and grow it without bound. The first such
// file, or "".
std::string unreadable_sound_configuration() {
    const char* paths = getenv("ALSA_CONFIG_PATH");
    if (!paths) return "";
    const std::string list = paths;
    for (size_t from = 0; from <= list.size();) {
        size_t to = list.find(':', from);
        if (to == std::string::npos) to = list.size();
        const std::string path = list.substr(from, to - from);
        if (!path.empty() && !is_regular(path.c_str(), max_data_bytes)) return path;
        from = to + 1;
    }
    return "";
}

// How long the music's last notes take to fall silent once it stops.
constexpr int music_fade_ms = 50;

// The start's outcome, written by the errand and read only once it ended.
struct SoundStart {
    int midi = MIDI_NONE;
    std::string failure;  // what the game plays without, if anything
    std::atomic<bool> under_way{false};
};
SoundStart sound_start;

void start_sound(void*) {
    struct Ended {
        ~Ended() { sound_start.under_way = false; }
    } ended;
    const int midi = sound_start.midi;
    if (install_sound(DIGI_AUTODETECT, midi, nullptr) == 0) return;
    // The game's own output opened the device but could not start: Allegro's
    // drivers, as they would have without it.
    if (sound_output_stepped_aside() && install_sound(DIGI_AUTODETECT, midi, nullptr) == 0) return;
    const std::string why = allegro_error;
    // The effects, at least, where there is an output for them.
    if (midi != MIDI_NONE) install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr);
    if (!digi_driver || digi_driver->id == DIGI_NONE)
        sound_start.failure = "no sound output could be opened";
    else
        sound_start.failure = "the synthesiser could not start (" + why + ")";
}

}  // namespace

// Allegro's sound starts beside the game and is waited for a few seconds
// at most: a sound server that has stopped answering would otherwise hold
// the window black for a minute. Allegro keeps its state in globals shared
// by every call (its error number, which a datafile's load reads as its
// own), so the files are read before the sound starts, and the game calls
// Allegro again only once the start has ended or been given up on.
void GFX::start_sound() {
    // DIGMID by name: a sequencer the machine may have (ALSA's) would take
    // the music where no synthesiser listens.
    const std::string unreadable = unreadable_sound_configuration();
    if (!unreadable.empty()) {
        fprintf(stderr,
                "Morvath plays without sound: ALSA_CONFIG_PATH names %s, which is not a regular file.\n",
                unreadable.c_str());
        return;
    }
    sound_start.midi = set_up_sound();
    offer_sound_output();
    const auto deadline = std::chrono::steady_clock::now() + sound_wait;
    sound_start.under_way = true;
    Errand* starting = start_errand(::start_sound, nullptr);
    if (!starting) {
        sound_start.under_way = false;
        fprintf(stderr, "Morvath plays without sound: %s.\n", why_no_thread(errno));
        return;
    }
    if (!errand_ended(starting, deadline)) {
        fprintf(stderr, "Morvath plays without sound: the sound output did not answer within %d seconds.\n",
                int(sound_wait.count()));
        return;
    }
    if (!sound_start.failure.empty()) without_music(sound_start.failure);
    sound_on = true;
    set_volume(255, 255);
    play_sample(static_cast<SAMPLE*>(main_data[item_startup_sound].dat), 255, 127, 1000, 0);
}

bool GFX::sound_still_starting() const { return sound_start.under_way; }

void GFX::play_sound(int item) {
    // Drawn whether or not the sound plays, so that a game deals the same
    // coins with sound and without.
    const int pan = rand() % 255;
    if (sound_on) play_sample(static_cast<SAMPLE*>(main_data[item].dat), 255, pan, 1000, 0);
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
    if (!sound_on) return;
    stop_midi();
    // A note still fading when the volumes last changed holds its level
    // (Allegro's set_volume ends every ramp) until the synthesiser reuses
    // its voice, seconds later: each voice of the music fades out now.
    if (!midi_driver || midi_driver->id == MIDI_NONE) return;
    for (int v = midi_driver->basevoice; v < midi_driver->basevoice + midi_driver->voices; ++v)
        voice_ramp_volume(v, music_fade_ms, 0);
}
