// The game's own digital sound output: ALSA's default device (a card, or
// PulseAudio or PipeWire behind it), fed by a thread of its own that waits
// for room and only then mixes and writes one short period. Allegro's mixer
// and voices do the rest, so play_sample, play_midi and set_volume work on
// it as on Allegro's own drivers, which follow it where it cannot open the
// device.
#pragma once

// The periods asked of the device: three of 256 frames keep the newest
// sound within about 17 ms of the speaker, and no server tested ran dry.
constexpr unsigned output_period_frames = 256;
constexpr unsigned output_periods = 3;
// The mixer is called this many times a period: a volume set between two
// calls (a note's envelope, a fade) takes effect that much sooner.
constexpr unsigned mixes_per_period = 4;

// Puts the output first in Allegro's list for DIGI_AUTODETECT. Call after
// allegro_init and before install_sound (again after each allegro_init).
void offer_sound_output();

// True once the output opened its device but could not start (no thread,
// no memory): it steps aside, and the next install_sound goes on to
// Allegro's own drivers.
bool sound_output_stepped_aside();

// What the device granted, while the output is in use; false when it is
// not (another driver plays, or none).
struct SoundOutputGrant {
    unsigned rate = 0;
    unsigned period_frames = 0;
    unsigned buffer_frames = 0;
};
bool sound_output_grant(SoundOutputGrant& grant);
// Times the device ran dry since the output started.
unsigned long sound_output_underruns();
