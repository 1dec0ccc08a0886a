// Makes every picture, sound and the tune of the game from code.
//
// usage: mrv_assetgen OUTPUT_DIR FONT.ttf
// Writes i00_ring.bmp ... i11_startup.wav; the build packs them, in name
// order, into the asset file with Allegro's dat tool.
#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ttf/alfont.h"

namespace {

std::string out_dir;

std::string out(const char* name) { return out_dir + "/" + name; }

// ---------------------------------------------------------------- pictures

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

int col(Rgb c) {
    auto ch = [](double v) { return static_cast<int>(std::clamp(v, 0.0, 255.0) + 0.5); };
    return makecol24(ch(c.r), ch(c.g), ch(c.b));
}

const Rgb ink{18, 24, 38};       // deep night blue, used for outlines
const Rgb felt_dark{16, 42, 48};
const Rgb felt_light{28, 70, 76};
const Rgb wood_dark{58, 34, 20};
const Rgb wood_light{118, 74, 40};
const Rgb cream{244, 234, 206};
const Rgb bronze_dark{92, 52, 20};
const Rgb bronze_light{196, 128, 56};
const Rgb steel_dark{30, 52, 92};
const Rgb steel_light{110, 150, 200};
const Rgb glow{255, 214, 90};

BITMAP* canvas(int w, int h) {
    BITMAP* b = create_bitmap_ex(24, w, h);
    clear_to_color(b, makecol24(255, 0, 255));
    return b;
}

void save(BITMAP* b, const char* name) {
    if (save_bitmap(out(name).c_str(), b, nullptr) != 0) {
        fprintf(stderr, "cannot write %s\n", name);
        exit(1);
    }
    destroy_bitmap(b);
}

// Coins sit a little above the middle of their 80 x 76 sprite, so that the
// size-70 number drawn from the cell's top edge lands on the coin's face.
constexpr int coin_w = 80, coin_h = 76, coin_cx = 40, coin_cy = 36, coin_r = 34;

// A soft shadow below and right of a disc: every other pixel, so the felt
// shows through and it reads as half-dark without an alpha channel.
void dithered_shadow(BITMAP* b, int cx, int cy, int r) {
    for (int y = cy - r; y <= cy + r + 4; ++y)
        for (int x = cx - r; x <= cx + r + 4; ++x) {
            double d = std::hypot(x - cx - 3, y - cy - 3);
            if (d <= r + 1 && std::hypot(x - cx, y - cy) > r && ((x + y) & 1) == 0)
                putpixel(b, x, y, col(Rgb{6, 14, 18}));
        }
}

// A struck metal coin: dark rim, bright bevel lit from the upper left, a
// darker recessed field behind the number, and a fine engraved ring.
void coin_face(BITMAP* b, Rgb dark, Rgb light) {
    const int cx = coin_cx, cy = coin_cy, r = coin_r;
    dithered_shadow(b, cx, cy, r);
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x) {
            const double d = std::sqrt(double(x * x + y * y));
            if (d > r + 0.5) continue;
            const double lit = -(x + y) / (1.414 * r);  // 1 at the upper left, -1 at the lower right
            Rgb c;
            if (d > r - 1.5) {
                c = mix(ink, dark, 0.35);  // outline
            } else if (d > r - 6) {
                c = mix(dark, light, 0.55 + 0.45 * lit);  // bevel
            } else if (d > r - 7.5) {
                c = mix(dark, ink, 0.45);  // engraved edge of the field
            } else {
                // Field: darker than the bevel so white and red read, with
                // a faint highlight towards the light.
                c = mix(mix(dark, ink, 0.25), dark, 0.6 + 0.4 * lit);
                const double spot = std::hypot(x + r * 0.35, y + r * 0.4);
                if (spot < r * 0.45) c = mix(c, light, 0.25 * (1 - spot / (r * 0.45)));
            }
            putpixel(b, cx + x, cy + y, col(c));
        }
    // Rim highlight on the lit edge.
    for (int i = 0; i < 40; ++i) {
        const double a = M_PI * (1.0 + 0.55 * i / 39.0) - 0.15;
        putpixel(b, cx + int(std::lround((r - 3) * std::cos(a))), cy + int(std::lround((r - 3) * std::sin(a))),
                 col(mix(light, Rgb{255, 255, 240}, 0.6)));
    }
}

void ring_coin() {
    BITMAP* b = canvas(coin_w, coin_h);
    coin_face(b, bronze_dark, bronze_light);
    // Emblem under the number: a small ring, the coin that moves around.
    circle(b, coin_cx, coin_cy + 25, 3, col(mix(bronze_light, cream, 0.4)));
    save(b, "i00_ring.bmp");
}

void entry_coin() {
    BITMAP* b = canvas(coin_w, coin_h);
    coin_face(b, steel_dark, steel_light);
    // Emblem under the number: a star, the coin the player chose.
    int pts[10 * 2];
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 5;
        const double rr = i % 2 ? 2.2 : 5.0;
        pts[2 * i] = coin_cx + int(std::lround(rr * std::cos(a)));
        pts[2 * i + 1] = coin_cy + 25 + int(std::lround(rr * std::sin(a)));
    }
    polygon(b, 10, pts, col(cream));
    save(b, "i02_entry.bmp");
}

void rounded_rect(BITMAP* b, int x0, int y0, int x1, int y1, int r, int c) {
    hline(b, x0 + r, y0, x1 - r, c);
    hline(b, x0 + r, y1, x1 - r, c);
    vline(b, x0, y0 + r, y1 - r, c);
    vline(b, x1, y0 + r, y1 - r, c);
    arc(b, x0 + r, y0 + r, itofix(64), itofix(128), r, c);
    arc(b, x1 - r, y0 + r, itofix(0), itofix(64), r, c);
    arc(b, x0 + r, y1 - r, itofix(128), itofix(192), r, c);
    arc(b, x1 - r, y1 - r, itofix(192), itofix(256), r, c);
}

// A glowing rounded frame round the cell: visible alone on an empty cell and
// all round a coin, which covers only its middle.
void cursor() {
    BITMAP* b = canvas(coin_w, coin_h);
    for (int i = 0; i < 5; ++i) {
        const Rgb c = i == 0 || i == 4 ? mix(glow, ink, 0.4) : mix(glow, Rgb{255, 250, 225}, (i - 1) / 2.0);
        rounded_rect(b, i, i, coin_w - 1 - i, coin_h - 1 - i, 10 - i, col(c));
    }
    save(b, "i01_cursor.bmp");
}

// A gem pointing at the value line.
void value_mark() {
    BITMAP* b = canvas(30, 50);
    triangle(b, 3, 9, 3, 43, 29, 26, col(ink));
    triangle(b, 6, 14, 6, 38, 24, 26, col(mix(glow, bronze_dark, 0.3)));
    triangle(b, 6, 14, 6, 26, 24, 26, col(mix(glow, Rgb{255, 250, 225}, 0.4)));
    save(b, "i03_value_mark.bmp");
}

// Gilded rules above and below the chosen word (which stands 40 to 110 px
// down), with a gem in each; longer words run past the rules' ends.
void menu_mark() {
    BITMAP* b = canvas(150, 150);
    for (int y : {36, 118}) {
        for (int x = 4; x < 146; ++x) {
            const double t = 1.0 - std::fabs(x - 75) / 71.0;  // fades towards the ends
            putpixel(b, x, y - 1, col(mix(Rgb{60, 40, 20}, glow, t * 0.7)));
            putpixel(b, x, y, col(mix(Rgb{80, 54, 24}, Rgb{255, 240, 180}, t)));
            putpixel(b, x, y + 1, col(mix(Rgb{40, 26, 12}, mix(glow, bronze_dark, 0.4), t)));
        }
        const int gem[8] = {75, y - 6, 81, y, 75, y + 6, 69, y};
        polygon(b, 4, gem, col(ink));
        const int inner[8] = {75, y - 4, 79, y, 75, y + 4, 71, y};
        polygon(b, 4, inner, col(glow));
        putpixel(b, 74, y - 2, col(Rgb{255, 255, 240}));
    }
    save(b, "i09_menu_mark.bmp");
}

void background() {
    BITMAP* b = canvas(800, 600);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            // Felt with a soft vignette and a little grain, dithered by hand.
            double dx = (x - 400) / 400.0, dy = (y - 300) / 300.0;
            double t = 1.0 - 0.6 * (dx * dx + dy * dy);
            double grain = (((x * 7 + y * 13) ^ (x * y)) & 7) / 56.0;
            putpixel(b, x, y, col(mix(felt_dark, felt_light, t + grain - 0.06)));
        }
    // Wooden frames around the grid and the side panel.
    auto frame = [&](int x0, int y0, int x1, int y1) {
        for (int i = 0; i < 10; ++i) rect(b, x0 - i, y0 - i, x1 + i, y1 + i, col(mix(wood_light, wood_dark, i / 9.0)));
        rect(b, x0 - 10, y0 - 10, x1 + 10, y1 + 10, col(ink));
        rect(b, x0, y0, x1, y1, col(ink));
    };
    frame(36, 26, 568, 438);
    frame(588, 36, 762, 466);
    for (int y = 37; y < 466; ++y) hline(b, 589, y, 761, col(mix(Rgb{20, 30, 44}, Rgb{34, 48, 66}, (y - 37) / 429.0)));
    // Empty sockets show where a coin is away.
    for (int cx = 0; cx < 4; ++cx)
        for (int cy = 0; cy < 4; ++cy) {
            const int x = 52 + 140 * cx + coin_cx, y = 42 + 100 * cy + coin_cy;
            for (int r = coin_r - 2; r >= 0; --r)  // a hollow, darker at its upper edge
                circlefill(b, x + (coin_r - 2 - r) / 6, y + (coin_r - 2 - r) / 6, r,
                           col(mix(mix(felt_dark, ink, 0.7), felt_dark, 1.0 - double(r) / coin_r)));
            circle(b, x, y, coin_r - 1, col(mix(felt_light, cream, 0.25)));
        }
    // The light medallion behind the core value, whose digit is centred at
    // about (305, 220).
    const int mx = 305, my = 221;
    dithered_shadow(b, mx, my, 44);
    circlefill(b, mx, my, 44, col(ink));
    for (int r = 42; r >= 0; --r) circlefill(b, mx - (42 - r) / 8, my - (42 - r) / 8, r, col(mix(mix(cream, glow, 0.45), cream, 1.0 - r / 42.0 + 0.4)));
    circle(b, mx, my, 36, col(mix(cream, bronze_light, 0.35)));
    save(b, "i06_background.bmp");
}

void title(ALFONT_FONT* font) {
    const int w = 600, h = 140;
    BITMAP* b = canvas(w, h);
    alfont_set_font_size(font, 130);
    const int x = w / 2, y = (h - alfont_get_font_height(font)) / 2 + 4;
    const int marker = makecol24(1, 2, 3);
    alfont_textout_centre_ex(b, font, "Morvath", x + 6, y + 6, makecol24(8, 10, 16), -1);  // shadow
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            if (dx * dx + dy * dy <= 10) alfont_textout_centre_ex(b, font, "Morvath", x + dx, y + dy, col(ink), -1);
    alfont_textout_centre_ex(b, font, "Morvath", x, y, marker, -1);
    // Gold gradient, top to bottom.
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
            if (getpixel(b, px, py) == marker)
                putpixel(b, px, py, col(mix(Rgb{255, 236, 150}, Rgb{206, 120, 36}, double(py - y) / (h - 2 * y))));
    save(b, "i07_title.bmp");
}

// The desktop icon: an entry coin with the core value's medallion colours,
// written as a PNG with real transparency (stored, uncompressed deflate).
void save_png(BITMAP* b, const char* name) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < b->h; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < b->w; ++x) {
            const int p = getpixel(b, x, y);
            const bool clear = p == makecol24(255, 0, 255);
            raw.insert(raw.end(), {uint8_t(getr24(p)), uint8_t(getg24(p)), uint8_t(getb24(p)), uint8_t(clear ? 0 : 255)});
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    for (size_t at = 0; at < raw.size(); at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size());
        z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
    }
    uint32_t a = 1, bsum = 0;
    for (uint8_t c : raw) a = (a + c) % 65521, bsum = (bsum + a) % 65521;
    const uint32_t adler = bsum << 16 | a;
    z.insert(z.end(), {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)});

    FILE* f = fopen(out(name).c_str(), "wb");
    if (!f) {
        fprintf(stderr, "cannot write %s\n", name);
        exit(1);
    }
    auto be32 = [](std::vector<uint8_t>& v, uint32_t x) { v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)}); };
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> c(type, type + 4);
        c.insert(c.end(), data.begin(), data.end());
        uint32_t crc = 0xFFFFFFFF;
        for (uint8_t byte : c) {
            crc ^= byte;
            for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
        }
        std::vector<uint8_t> out;
        be32(out, uint32_t(data.size()));
        out.insert(out.end(), c.begin(), c.end());
        be32(out, ~crc);
        fwrite(out.data(), 1, out.size(), f);
    };
    fwrite("\x89PNG\r\n\x1a\n", 1, 8, f);
    std::vector<uint8_t> header;
    be32(header, uint32_t(b->w));
    be32(header, uint32_t(b->h));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
    chunk("IHDR", header);
    chunk("IDAT", z);
    chunk("IEND", {});
    fclose(f);
    destroy_bitmap(b);
}

void icon(ALFONT_FONT* font) {
    BITMAP* b = canvas(coin_w, coin_h);
    coin_face(b, steel_dark, steel_light);
    alfont_set_font_size(font, 58);
    alfont_textout_centre_ex(b, font, "M", coin_cx, coin_cy - 30, col(cream), -1);
    BITMAP* square = canvas(64, 64);
    stretch_blit(b, square, 0, 0, coin_w, coin_h, 0, 2, 64, 60);
    destroy_bitmap(b);
    save_png(square, "morvath.png");
}

// ------------------------------------------------------------------ sounds

constexpr int rate = 22050;

void save_wav(const std::vector<double>& s, const char* name) {
    FILE* f = fopen(out(name).c_str(), "wb");
    if (!f) {
        fprintf(stderr, "cannot write %s\n", name);
        exit(1);
    }
    auto u32 = [&](uint32_t v) { fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { fwrite(&v, 2, 1, f); };
    const uint32_t bytes = static_cast<uint32_t>(s.size() * 2);
    fwrite("RIFF", 1, 4, f);
    u32(36 + bytes);
    fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    fwrite("data", 1, 4, f);
    u32(bytes);
    for (double v : s) u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767))));
    fclose(f);
}

// Adds a note of decaying partials; `partials` are frequency ratios.
void tone(std::vector<double>& s, double start, double length, double freq, double amp,
          std::initializer_list<double> partials, double decay) {
    const int a = int(start * rate), n = int(length * rate);
    if (s.size() < size_t(a + n)) s.resize(a + n, 0.0);
    int k = 0;
    for (double p : partials) {
        double pa = amp / (1 + k++);
        for (int i = 0; i < n; ++i) {
            double t = double(i) / rate;
            double attack = std::min(1.0, t / 0.004);
            double release = std::min(1.0, (n - i) / (0.01 * rate));
            s[a + i] += pa * attack * release * std::exp(-t * decay * (1 + 0.5 * k)) * std::sin(2 * M_PI * freq * p * t);
        }
    }
}

double note_hz(int midi_note) { return 440.0 * std::pow(2.0, (midi_note - 69) / 12.0); }

void normalise(std::vector<double>& s, double peak) {
    double m = 0;
    for (double v : s) m = std::max(m, std::fabs(v));
    if (m > 0)
        for (double& v : s) v *= peak / m;
}

void sounds() {
    std::vector<double> take;  // a bright, short clink
    tone(take, 0, 0.22, 2093, 0.6, {1.0, 2.76, 5.4}, 18);
    tone(take, 0.03, 0.19, 2637, 0.4, {1.0, 2.76}, 20);
    normalise(take, 0.4);
    save_wav(take, "i08_take.wav");

    std::vector<double> over;  // falling, defeated
    const int falling[] = {67, 63, 60, 55};
    for (int i = 0; i < 4; ++i) tone(over, i * 0.32, i == 3 ? 1.4 : 0.5, note_hz(falling[i]), 0.5, {1.0, 2.0, 3.0}, i == 3 ? 2.0 : 4.0);
    normalise(over, 0.6);
    save_wav(over, "i05_game_over.wav");

    std::vector<double> fanfare;  // rising triad and a held chord
    const int rising[] = {60, 64, 67, 72};
    for (int i = 0; i < 4; ++i) tone(fanfare, i * 0.16, 0.4, note_hz(rising[i]), 0.5, {1.0, 2.0, 3.0, 4.0}, 5);
    for (int n : {72, 76, 79}) tone(fanfare, 0.7, 1.5, note_hz(n), 0.4, {1.0, 2.0, 3.0}, 1.8);
    normalise(fanfare, 0.6);
    save_wav(fanfare, "i04_finished.wav");

    std::vector<double> chime;  // warm start-up chime
    const int chord[] = {57, 64, 69, 73, 76};
    for (int i = 0; i < 5; ++i) tone(chime, i * 0.09, 1.6 - i * 0.09, note_hz(chord[i]), 0.4, {1.0, 2.0, 4.0}, 2.2);
    normalise(chime, 0.45);
    save_wav(chime, "i11_startup.wav");
}

// ------------------------------------------------------------------- music

constexpr int ppq = 480;

struct Event {
    long tick;
    int order;  // note-offs before note-ons at the same tick
    std::vector<uint8_t> bytes;
};

struct Tune {
    std::vector<Event> events;
    void note(long at, long len, int channel, int key, int vel) {
        vel = vel * 4 / 5;  // leaves room for the effects in the mix
        events.push_back({at, 1, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(vel)}});
        events.push_back({at + len, 0, {uint8_t(0x80 | channel), uint8_t(key), 0}});
    }
    void program(int channel, int prog) { events.push_back({0, 0, {uint8_t(0xC0 | channel), uint8_t(prog)}}); }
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

// A calm tune in A minor, in the form A B A B: eight bars each, ending on
// the dominant so the loop falls back onto the first bar.
void music() {
    Tune t;
    const int lead = 0, bass = 1, pad = 2, bells = 3, drums = 9;
    t.program(lead, 4);    // electric piano
    t.program(bass, 32);   // acoustic bass
    t.program(pad, 48);    // strings
    t.program(bells, 9);   // glockenspiel, doubling the melody the second time
    const long bar = 4 * ppq, eighth = ppq / 2;

    struct Chord {
        int root;
        bool minor;
    };
    const Chord chords_a[8] = {{57, true}, {53, false}, {48, false}, {55, false},
                               {50, true}, {57, true},  {52, false}, {57, true}};
    const Chord chords_b[8] = {{53, false}, {55, false}, {52, true},  {57, true},
                               {50, true},  {55, false}, {48, false}, {52, false}};
    const Bar melody_a[8] = {
        {{0, 2, 76}, {2, 1, 72}, {3, 1, 74}, {4, 4, 76}}, {{0, 2, 77}, {2, 1, 76}, {3, 1, 74}, {4, 4, 72}},
        {{0, 3, 79}, {3, 1, 76}, {4, 2, 72}, {6, 2, 74}}, {{0, 6, 74}, {6, 2, 71}},
        {{0, 2, 69}, {2, 2, 74}, {4, 2, 77}, {6, 1, 76}, {7, 1, 74}}, {{0, 4, 72}, {4, 4, 76}},
        {{0, 2, 71}, {2, 2, 68}, {4, 2, 71}, {6, 2, 74}}, {{0, 7, 69}},
    };
    const Bar melody_b[8] = {
        {{0, 2, 81}, {2, 1, 79}, {3, 1, 77}, {4, 4, 72}}, {{0, 2, 71}, {2, 2, 74}, {4, 4, 79}},
        {{0, 2, 79}, {2, 2, 76}, {4, 4, 71}},             {{0, 2, 72}, {2, 2, 76}, {4, 4, 81}},
        {{0, 3, 77}, {3, 1, 76}, {4, 2, 74}, {6, 2, 72}}, {{0, 4, 71}, {4, 4, 74}},
        {{0, 2, 76}, {2, 2, 72}, {4, 2, 67}, {6, 2, 72}}, {{0, 6, 71}, {6, 2, 68}},
    };

    const int bars = 32;
    for (int b = 0; b < bars; ++b) {
        const long at = b * bar;
        const int section = b / 8, i = b % 8;
        const bool in_b = section % 2 == 1;
        const Chord c = in_b ? chords_b[i] : chords_a[i];
        // Pad: the chord, held through the bar.
        for (int iv : {0, c.minor ? 3 : 4, 7}) t.note(at, bar - 10, pad, c.root + 12 + iv, section == 2 ? 50 : 42);
        // Bass: root, fifth, and the octave leading on.
        t.note(at, 2 * ppq - 20, bass, c.root - 12, 86);
        t.note(at + 2 * ppq, 3 * eighth - 20, bass, c.root - 5, 74);
        t.note(at + 7 * eighth, eighth - 10, bass, c.root, 66);
        // Drums, gentle, after a quiet start.
        if (b >= 4) {
            t.note(at, 60, drums, 36, 80);
            t.note(at + 2 * ppq, 60, drums, 36, 66);
            t.note(at + ppq, 60, drums, 37, 56);
            t.note(at + 3 * ppq, 60, drums, 37, 62);
            for (int e = 0; e < 8; ++e) t.note(at + e * eighth, 40, drums, 42, e % 2 ? 32 : 46);
            if (i == 0 && b > 0) t.note(at, ppq, drums, 49, 44);
        }
        // Melody, doubled an octave up by the bells in the third section.
        for (const MelodyNote& n : in_b ? melody_b[i] : melody_a[i]) {
            t.note(at + n.start * eighth, n.length * eighth - 20, lead, n.key, 84);
            if (section == 2) t.note(at + n.start * eighth, n.length * eighth - 20, bells, n.key + 12, 40);
        }
    }
    std::stable_sort(t.events.begin(), t.events.end(),
                     [](const Event& a, const Event& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });

    std::vector<uint8_t> track;
    var_len(track, 0);
    const uint32_t us_per_quarter = 60000000 / 80;  // 80 beats a minute
    track.insert(track.end(), {0xFF, 0x51, 0x03, uint8_t(us_per_quarter >> 16), uint8_t(us_per_quarter >> 8), uint8_t(us_per_quarter)});
    long now = 0;
    for (const Event& e : t.events) {
        var_len(track, e.tick - now);
        now = e.tick;
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    // End exactly on the last bar line, so the loop is seamless.
    var_len(track, bars * bar - now);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    FILE* f = fopen(out("i10_music.mid").c_str(), "wb");
    if (!f) {
        fprintf(stderr, "cannot write i10_music.mid\n");
        exit(1);
    }
    auto be32 = [&](uint32_t v) { uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; fwrite(b, 1, 4, f); };
    auto be16 = [&](uint16_t v) { uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)}; fwrite(b, 1, 2, f); };
    fwrite("MThd", 1, 4, f);
    be32(6);
    be16(0);
    be16(1);
    be16(ppq);
    fwrite("MTrk", 1, 4, f);
    be32(uint32_t(track.size()));
    fwrite(track.data(), 1, track.size(), f);
    fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s OUTPUT_DIR FONT.ttf\n", argv[0]);
        return 2;
    }
    out_dir = argv[1];
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
    set_color_depth(24);
    alfont_init();
    ALFONT_FONT* font = alfont_load_font(argv[2]);
    if (!font) {
        fprintf(stderr, "cannot load font %s\n", argv[2]);
        return 1;
    }
    ring_coin();
    cursor();
    entry_coin();
    value_mark();
    background();
    title(font);
    menu_mark();
    icon(font);
    sounds();
    music();
    alfont_destroy_font(font);
    alfont_exit();
    return 0;
}
END_OF_MAIN()
