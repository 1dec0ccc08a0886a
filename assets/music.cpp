// The tune, written as a one-track MIDI file.
#include <algorithm>
#include <cmath>

#include "generate.h"
#include "tune.h"

namespace {

constexpr int ppq = 480;

struct Event {
    long tick;
    int order;  // note-offs before note-ons at the same tick
    std::vector<uint8_t> bytes;
};

struct Tune {
    std::vector<Event> events;
    void note(long at, long len, int channel, int key, int vel) {
        events.push_back({at, 1, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(vel)}});
        events.push_back({at + len, 0, {uint8_t(0x80 | channel), uint8_t(key), 0}});
    }
    // Every channel sets its volume and its pan: left unset, the synthesiser
    // spreads the channels across the stereo field its own way.
    void channel(int channel, int volume) {
        events.push_back({0, 0, {uint8_t(0xB0 | channel), 7, uint8_t(volume)}});
        events.push_back({0, 0, {uint8_t(0xB0 | channel), 10, 64}});
    }
    void program(int channel, int prog, int volume) {
        events.push_back({0, 0, {uint8_t(0xC0 | channel), uint8_t(prog)}});
        this->channel(channel, volume);
    }
};

// Notes of one channel held from chord to chord: a key the next chord shares
// goes on sounding, and the others end `overlap` ticks into the next chord.
struct Held {
    Tune& tune;
    int channel;
    long overlap;
    struct Note {
        int key, velocity;
        long since;
    };
    std::vector<Note> sounding;
    void let_go(long at) {
        for (const Note& n : sounding) tune.note(n.since, at - n.since, channel, n.key, n.velocity);
        sounding.clear();
    }
    void play(long at, const std::vector<int>& chord, int velocity) {
        std::vector<Note> kept;
        for (const Note& n : sounding) {
            if (std::find(chord.begin(), chord.end(), n.key) != chord.end())
                kept.push_back(n);
            else
                tune.note(n.since, at + overlap - n.since, channel, n.key, n.velocity);
        }
        for (int key : chord) {
            const bool held =
                std::any_of(kept.begin(), kept.end(), [&](const Note& n) { return n.key == key; });
            if (!held) kept.push_back({key, velocity, at});
        }
        sounding = kept;
    }
};

void var_len(std::vector<uint8_t>& t, unsigned long v) {
    uint8_t buf[5];
    int n = 0;
    buf[n++] = v & 0x7F;
    while (v >>= 7) buf[n++] = 0x80 | (v & 0x7F);
    while (n) t.push_back(buf[--n]);
}

// A melody note within a bar: start and length in eighths, MIDI key.
struct MelodyNote {
    int start, length, key;
};
using Bar = std::vector<MelodyNote>;

}  // namespace

// A calm tune in A minor, in the sections tune.h gives, A and B in turn.
// Each repeat is dressed differently (the melody's instrument, the bells'
// doubling, the drums, the bass line, the loudness), so that the four or
// five loops of a whole game do not tire. The last bar rests on the
// dominant, so the loop falls back onto the first.
std::vector<uint8_t> music() {
    Tune t;
    const int piano = 0, bass = 1, pad = 2, bells = 3, flute = 4, drums = 9;
    // The melody leads; the accompaniment's channel volumes sit under it
    // and leave room for the effects.
    t.program(piano, 4, 51);  // electric piano
    t.program(bass, 32, 44);  // acoustic bass
    t.program(pad, 48, 46);   // strings
    t.program(bells, 9, 50);  // glockenspiel, doubling the melody an octave up
    t.program(flute, 73, 47);
    t.channel(drums, 66);
    const long bar = tune::beats_per_bar * ppq, eighth = ppq / 2;

    struct Chord {
        int root;
        bool minor;
    };
    const Chord chords_a[tune::section_bars] = {{57, true}, {53, false}, {48, false}, {55, false},
                                                {50, true}, {57, true},  {52, false}, {57, true}};
    const Chord chords_b[tune::section_bars] = {{53, false}, {55, false}, {52, true},  {57, true},
                                                {50, true},  {55, false}, {48, false}, {52, false}};
    const Bar melody_a[tune::section_bars] = {
        {{0, 2, 76}, {2, 1, 72}, {3, 1, 74}, {4, 4, 76}},
        {{0, 2, 77}, {2, 1, 76}, {3, 1, 74}, {4, 4, 72}},
        {{0, 3, 79}, {3, 1, 76}, {4, 2, 72}, {6, 2, 74}},
        {{0, 6, 74}, {6, 2, 71}},
        {{0, 2, 69}, {2, 2, 74}, {4, 2, 77}, {6, 1, 76}, {7, 1, 74}},
        {{0, 4, 72}, {4, 4, 76}},
        {{0, 2, 71}, {2, 2, 68}, {4, 2, 71}, {6, 2, 74}},
        {{0, 7, 69}},
    };
    const Bar melody_b[tune::section_bars] = {
        {{0, 2, 81}, {2, 1, 79}, {3, 1, 77}, {4, 4, 72}},
        {{0, 2, 71}, {2, 2, 74}, {4, 4, 79}},
        {{0, 2, 79}, {2, 2, 76}, {4, 4, 71}},
        {{0, 2, 72}, {2, 2, 76}, {4, 4, 81}},
        {{0, 3, 77}, {3, 1, 76}, {4, 2, 74}, {6, 2, 72}},
        {{0, 4, 71}, {4, 4, 74}},
        {{0, 2, 76}, {2, 2, 72}, {4, 2, 67}, {6, 2, 72}},
        {{0, 6, 71}, {6, 2, 68}},
    };

    struct Section {
        int lead;      // the melody's channel
        bool bells;    // doubled an octave up
        int drums;     // 0 none, 1 hi-hat only, 2 the full kit
        bool leaping;  // the bass leaps octaves instead of walking to the fifth
        int loudness;  // added to every melody velocity
    };
    const Section sections[tune::sections] = {
        {piano, false, 2, false, 0}, {piano, false, 2, false, 12}, {piano, true, 2, false, 4},
        {piano, true, 2, false, 16}, {flute, false, 0, false, -6}, {flute, false, 1, true, 6},
        {piano, false, 2, true, 4},  {piano, true, 2, false, 14},
    };
    const int bars = tune::bars;
    Held strings{t, pad, eighth / 2, {}};
    for (int b = 0; b < bars; ++b) {
        const long at = b * bar;
        const int section = b / tune::section_bars, i = b % tune::section_bars;
        const Section& sec = sections[section];
        const bool in_b = section % 2 == 1;
        const Chord c = in_b ? chords_b[i] : chords_a[i];
        const Bar& melody = in_b ? melody_b[i] : melody_a[i];

        // Pad: the chord held through the bar, voiced below the bar's lowest
        // melody note so the strings never cover the tune. A note the next
        // chord shares is held on into it, and the others let go just after
        // the new chord comes in, so the strings never breathe at a bar line
        // (the strings take a moment to swell).
        int lowest = 127;
        for (const MelodyNote& n : melody) lowest = std::min(lowest, n.key);
        std::vector<int> chord;
        for (int interval : {0, c.minor ? 3 : 4, 7}) {
            int key = c.root + interval;
            while (key + 12 < lowest) key += 12;
            if (key < lowest) chord.push_back(key);
        }
        strings.play(at, chord, section == 4 ? 44 : 40 + sec.loudness / 2);
        // Bass: root, fifth and the octave leading on, or leaps of an octave.
        t.note(at, 2 * ppq - 20, bass, c.root - 12, 86);
        if (sec.leaping) {
            t.note(at + 2 * ppq, eighth - 20, bass, c.root, 70);
            t.note(at + 5 * eighth, eighth - 20, bass, c.root - 12, 66);
            t.note(at + 6 * eighth, 2 * eighth, bass, c.root - 5, 70);
        } else {
            t.note(at + 2 * ppq, 3 * eighth - 20, bass, c.root - 5, 74);
            t.note(at + 7 * eighth, eighth, bass, c.root, 66);
        }
        // Drums, gentle, after a quiet start.
        const int kit = b < 4 ? 0 : sec.drums;
        if (kit == 2) {
            t.note(at, 60, drums, 36, 80);
            t.note(at + 2 * ppq, 60, drums, 36, 66);
            t.note(at + ppq, 60, drums, 37, 110);
            t.note(at + 3 * ppq, 60, drums, 37, 124);
            if (i == 0 && b > 0) t.note(at, ppq, drums, 49, 80);
        }
        if (kit >= 1)
            for (int e = 0; e < 8; ++e) t.note(at + e * eighth, 40, drums, 42, e % 2 ? 84 : 100);

        // Melody, shaped: each four-bar phrase swells and falls back, the
        // first beat is leant on, long notes carry, the bars before a B
        // section grow into it, and the loop's last bar fades.
        for (const MelodyNote& n : melody) {
            const double in_phrase = ((b % 4) * 8 + n.start) / 32.0;
            double vel = 70 + sec.loudness + 12 * std::sin(M_PI * in_phrase);
            if (n.start == 0) vel += 8;
            if (n.length >= 4) vel += 4;
            if (!in_b && i >= 6) vel += (i - 6) * 8 + n.start * 1.5;  // into the B section
            if (b == bars - 1) vel -= 14;
            const int v = std::clamp(int(std::lround(vel)), 40, 120);
            // Notes are parted by a breath, but a phrase runs on over the
            // bar line (a bar's last note holds until the next one).
            const bool into_next_bar = n.start + n.length == 8 && b != bars - 1;
            const long length = n.length * eighth - (into_next_bar ? 0 : 20);
            t.note(at + n.start * eighth, length, sec.lead, n.key, v);
            if (sec.bells) t.note(at + n.start * eighth, length, bells, n.key + 12, v);
        }
    }
    strings.let_go(bars * bar);  // the loop ends on its last bar line
    std::stable_sort(t.events.begin(), t.events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });

    std::vector<uint8_t> track;
    var_len(track, 0);
    const uint32_t us_per_quarter = 60000000 / tune::beats_per_minute;
    track.insert(track.end(), {0xFF, 0x51, 0x03, uint8_t(us_per_quarter >> 16), uint8_t(us_per_quarter >> 8),
                               uint8_t(us_per_quarter)});
    long now = 0;
    for (const Event& e : t.events) {
        var_len(track, e.tick - now);
        now = e.tick;
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    // End exactly on the last bar line, so the loop is seamless.
    var_len(track, bars * bar - now);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    put_be32(file, 6);
    put_be16(file, 0);  // one track
    put_be16(file, 1);
    put_be16(file, ppq);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    put_be32(file, uint32_t(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}
