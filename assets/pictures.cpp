// The pictures: coins, cursor, marks, the board and the title, drawn in 24
// bits for dat to convert; magenta is transparent.
#include <algorithm>
#include <cmath>

#include "generate.h"
#include "layout.h"

namespace {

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

const Rgb ink{18, 24, 38};  // deep night blue, used for outlines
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

// The coins are struck square-round tokens. Their numbers, at size 70 from
// the cell's top edge, are 51 px of ink starting 4 px below it: a round face
// would cut their corners, so the face is a superellipse that holds every
// digit with room to spare, under a thin rim at the top; below, the token's
// edge shows its thickness.
constexpr int coin_w = 80, coin_h = 76;

// A superellipse (n 4) or an ellipse (n 2) round (cx, cy) with half-axes a, b.
struct Shape {
    double cx, cy, a, b, n = 4;
    // 1 on the outline, below 1 inside.
    double level(double x, double y) const {
        return std::pow(std::pow(std::fabs(x - cx) / a, n) + std::pow(std::fabs(y - cy) / b, n), 1 / n);
    }
};
constexpr double coin_cx = number_offset - 0.5;      // the digits' ink is centred half a pixel left of x 40
const Shape coin_top{coin_cx, 30, 32.5, 30.5};       // the struck surface, from y 0
const Shape coin_face_shape{coin_cx, 30, 30, 28.6};  // the field inside the rim, from y 2
const Shape coin_edge{coin_cx, 35, 32.5, 30.5};      // the side, 5 px below the surface

// A soft shadow below and right of a shape: every other pixel, so the felt
// shows through and it reads as half-dark without an alpha channel.
void dithered_shadow(BITMAP* b, const Shape& s) {
    const Shape cast{s.cx + 3, s.cy + 3, s.a, s.b, s.n};
    for (int y = 0; y < b->h; ++y)
        for (int x = 0; x < b->w; ++x)
            if (cast.level(x, y) <= 1 && s.level(x, y) > 1 && ((x + y) & 1) == 0)
                putpixel(b, x, y, col(Rgb{6, 14, 18}));
}

// A struck metal token: a bright bevelled rim lit from the upper left, its
// milled edge below, and a dark field, dark enough that a red number still
// reads on it.
void coin_face(BITMAP* b, Rgb dark, Rgb light, Rgb field) {
    dithered_shadow(b, coin_edge);
    for (int y = 0; y < coin_h; ++y)
        for (int x = 0; x < coin_w; ++x) {
            const double top = coin_top.level(x, y), face = coin_face_shape.level(x, y);
            const double lit =
                -((x - coin_cx) / coin_top.a + (y - coin_top.cy) / coin_top.b) / 2;  // 1 upper left
            Rgb c;
            if (face <= 1) {
                // Field: a gentle fall of light from the top, never bright.
                c = mix(field, mix(field, ink, 0.45), (y - 2) / 56.0 - 0.2 * lit);
            } else if (top <= 1) {
                c = top > 0.975 ? mix(ink, dark, 0.4) : mix(dark, light, 0.5 + 0.5 * lit);  // outline, bevel
                if (face < 1.03) c = mix(c, ink, 0.35);  // the field's engraved edge
            } else if (coin_edge.level(x, y) <= 1) {
                // The side: darker metal, milled.
                c = mix(mix(dark, ink, 0.35), dark, x % 3 == 0 ? 0.0 : 0.5);
                if (coin_edge.level(x, y) > 0.985) c = mix(ink, dark, 0.2);
            } else {
                continue;
            }
            putpixel(b, x, y, col(c));
        }
}

// Small emblems left and right of the number, clear of its widest digit.
constexpr int emblem_x[2] = {13, 66};
constexpr int emblem_y = 30;

// Felt with a soft vignette round the screen's middle and a little grain,
// dithered by hand; (left, top) is where the bitmap is drawn on screen.
Rgb felt_at(int sx, int sy) {
    const double dx = (sx - 400) / 400.0, dy = (sy - 300) / 300.0;
    const double t = 1.0 - 0.6 * (dx * dx + dy * dy);
    const double grain = (((sx * 7 + sy * 13) ^ (sx * sy)) & 7) / 56.0;
    return mix(felt_dark, felt_light, t + grain - 0.06);
}

void felt(BITMAP* b, int left, int top) {
    for (int y = 0; y < b->h; ++y)
        for (int x = 0; x < b->w; ++x) putpixel(b, x, y, col(felt_at(x + left, y + top)));
}

// A wooden frame ten pixels wide round the rectangle, outlined in ink.
void frame(BITMAP* b, int x0, int y0, int x1, int y1) {
    for (int i = 0; i < 10; ++i)
        rect(b, x0 - i, y0 - i, x1 + i, y1 + i, col(mix(wood_light, wood_dark, i / 9.0)));
    rect(b, x0 - 10, y0 - 10, x1 + 10, y1 + 10, col(ink));
    rect(b, x0, y0, x1, y1, col(ink));
}

}  // namespace

BITMAP* ring_coin() {
    BITMAP* b = canvas(coin_w, coin_h);
    coin_face(b, bronze_dark, bronze_light, Rgb{62, 35, 14});
    // Emblems: small rings, the coin that moves around.
    for (int x : emblem_x) circle(b, x, emblem_y, 2, col(mix(bronze_light, cream, 0.5)));
    return b;
}

BITMAP* entry_coin() {
    BITMAP* b = canvas(coin_w, coin_h);
    coin_face(b, steel_dark, steel_light, Rgb{24, 38, 70});
    // Emblems: small stars, the coin the player chose.
    for (int ex : emblem_x) {
        int pts[10 * 2];
        for (int i = 0; i < 10; ++i) {
            const double a = -M_PI / 2 + i * M_PI / 5;
            const double rr = i % 2 ? 1.3 : 3.4;
            pts[2 * i] = ex + int(std::lround(rr * std::cos(a)));
            pts[2 * i + 1] = emblem_y + int(std::lround(rr * std::sin(a)));
        }
        polygon(b, 10, pts, col(cream));
    }
    return b;
}

// Corner brackets round the cell, clear of the token so that they show
// whole round a coin: a gold core in an ink outline, so that every part of
// each bracket stands out on the felt, the coins, the sockets and the light
// medallion alike. A glint at the centre shows only on an empty socket.
BITMAP* cursor() {
    BITMAP* b = canvas(coin_w, coin_h);
    const int arm = 15, thick = 5;
    for (int corner = 0; corner < 4; ++corner) {
        const bool right = corner & 1, low = corner & 2;
        // (u, v): along and across an arm, from the cell's corner inwards.
        auto put = [&](int u, int v, Rgb c) {
            putpixel(b, right ? coin_w - 1 - u : u, low ? coin_h - 1 - v : v, col(c));
        };
        for (int along = 0; along < arm; ++along)
            for (int across = 0; across < thick; ++across) {
                const bool edge = across == 0 || across == thick - 1 || along == arm - 1;
                const Rgb c = edge ? ink : mix(glow, Rgb{255, 250, 225}, across == 2 ? 0.6 : 0.0);
                put(along, across, c);  // the arm along the cell's top or bottom
                put(across, along, c);  // the arm down its side
            }
    }
    circlefill(b, int(coin_cx), 30, 2, col(mix(glow, Rgb{255, 250, 225}, 0.5)));
    return b;
}

namespace {

// WCAG's relative luminance and contrast, for keeping a mark's edges soft.
double luminance(Rgb c) {
    auto linear = [](double v) {
        v = std::clamp(v, 0.0, 255.0) / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}
double contrast(Rgb a, Rgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The felt deepened towards this under a chosen word.
const Rgb pool_ink{4, 14, 20};
constexpr double pool_depth = 0.8;

// A soft, darker pool of felt under the chosen word, drawn before the words:
// the word reads brighter on it, and the pool holds the whole word, so it
// belongs to no other. The pool is full over the box (x0, y0)-(x1, y1) of
// the picture and fades out over `fade` px round it. The picture is a
// masked sprite, so its pool carries the felt as it lies where the picture
// is drawn from (left, top), deepened; where the pool is faint, an ordered
// dither lets the felt itself show through, so that its edge is soft
// wherever the picture is drawn. Every step inside it is gentle, so a
// letter the pool's edge must cross (a word wider than the pool, a
// descender) shows no line through it.
void pool(BITMAP* b, int left, int top, int x0, int y0, int x1, int y1, double fade_above, double fade_below,
          double fade_sides) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    constexpr double faint = 0.3;  // below this share of the depth the felt shows through
    for (int y = 0; y < b->h; ++y)
        for (int x = 0; x < b->w; ++x) {
            const double dx = std::max({x0 - x, 0, x - x1}) / fade_sides,
                         dy = std::max(0, y0 - y) / fade_above + std::max(0, y - y1) / fade_below;
            const double d = std::min(std::hypot(dx, dy), 1.0);
            const double share = 1 - d * d * (3 - 2 * d);  // a smooth fall to nothing
            if (share <= 0) continue;
            // Dithered the same either side of the middle: a mirror image.
            const int mx = std::min(x, b->w - 1 - x);
            if (share < faint && (bayer[y & 3][mx & 3] + 0.5) / 16 >= share / faint) continue;
            putpixel(b, x, y,
                     col(mix(felt_at(left + x, top + y), pool_ink, pool_depth * std::max(share, faint))));
        }
}

}  // namespace

// The chosen value's picture: a pool under its line, 50 px from the
// picture's left edge to the digits' middle, the digits' ink 5 to 39 px
// below its top. Small chevrons inside it, either side of a one-digit
// value, point out: Left and Right change it. They are a shade of the
// pool, not gold: a value as wide as a line can hold (-2147483648) runs
// over them, and no line of theirs may cut through its digits.
BITMAP* value_mark() {
    const int mid_x = words_x - value_mark_left;
    BITMAP* b = canvas(2 * mid_x, 50);
    pool(b, value_mark_left, entry_value_top(1), mid_x - 34, 6, mid_x + 33, 38, 6, 6, 14);
    const int mid_y = 22, half = 9, reach = 8;
    for (int side : {-1, 1}) {
        const int base = mid_x + side * 25, tip = base + side * reach;
        for (int y = mid_y - half; y <= mid_y + half; ++y)
            for (int x = std::min(base, tip); x <= std::max(base, tip); ++x) {
                const double along = double(side * (x - base)) / reach;  // 0 at the base, 1 at the tip
                if (std::abs(y - mid_y) > half * (1 - along) + 0.5) continue;
                const Rgb under =
                    mix(felt_at(value_mark_left + x, entry_value_top(1) + y), pool_ink, pool_depth);
                // Dark gold, as light as keeps it within 1.45 : 1 of the pool
                // round it.
                const Rgb gold{150, 120, 40};
                double lo = 0, hi = 1;
                for (int i = 0; i < 20; ++i) {
                    const double m = (lo + hi) / 2;
                    (contrast(mix(under, gold, m), under) <= 1.45 ? lo : hi) = m;
                }
                putpixel(b, x, y, col(mix(under, gold, lo)));
            }
    }
    return b;
}

// The chosen word's picture on the menu and, for continue, on the entry
// screen: a pool under the word. A menu word (size 70) has its letters 45
// to 109 px below the picture's top, the word above ends at 29 and the next
// begins at 125; continue (size 50) has its letters 55 to 89, the fourth
// value ends at 29, and the panel's bottom rail begins at 97. So the pool
// keeps to rows 37 to 94: it holds continue whole and a menu word down to
// its baseline, its descenders fading below it; and to columns 0 to 149,
// about the menu word, with continue's first and last letters running out
// through its soft sides (the picture cannot reach left of x 325).
BITMAP* menu_mark() {
    const int w = 2 * (words_x - menu_mark_left), h = 96;
    BITMAP* b = canvas(w, h);
    pool(b, menu_mark_left, menu_mark_top(1), 14, 62, w - 15, 85, 24, 9, 12);
    return b;
}

namespace {

// A wooden bar down from y0 to y1 between the grid and the panel, lit
// along its middle, outlined in ink.
void divider(BITMAP* b, int x0, int x1, int y0, int y1) {
    const double mid = (x0 + x1) / 2.0, half = (x1 - x0) / 2.0;
    for (int x = x0; x <= x1; ++x)
        vline(b, x, y0, y1,
              col(x == x0 || x == x1 ? ink : mix(wood_light, wood_dark, std::fabs(x - mid) / half)));
}

// The legend under the board, in the game's font: quieter than the numbers
// (smaller, and a soft light grey-green rather than white), yet readable on
// the felt.
const Rgb legend_ink{200, 210, 198};

// Words of the legend at a size, from x (or, centred, round it).
void say(BITMAP* b, ALFONT_FONT* font, int size, const char* text, int x, int y, int colour,
         bool centred = false) {
    alfont_set_font_size(font, size);
    if (centred)
        alfont_textout_centre_ex(b, font, text, x, y, colour, -1);
    else
        alfont_textout_ex(b, font, text, x, y, colour, -1);
}

void key_cap(BITMAP* b, ALFONT_FONT* font, int x, int y, const char* name) {
    const int w = 62, h = 22;
    rectfill(b, x + 1, y + 1, x + w - 1, y + h - 1, col(Rgb{36, 70, 74}));
    rect(b, x, y, x + w, y + h, col(mix(legend_ink, felt_dark, 0.35)));
    hline(b, x + 1, y + h + 1, x + w, col(ink));  // the cap's lower edge
    say(b, font, 16, name, x + w / 2 + 1, y + 4, col(legend_ink), true);
}

// A small coin for the legend: its rim from `rim` (of its radius) out, its
// outline from 0.905. No bound falls on a whole pixel's level (9 px out is
// 0.9 exactly), where one machine's rounding would give ink and another's
// rim.
void mini_coin(BITMAP* b, int cx, int cy, Rgb dark, Rgb light, double rim = 0.705) {
    const Shape s{double(cx), double(cy), 10, 9.5};
    for (int y = cy - 11; y <= cy + 11; ++y)
        for (int x = cx - 11; x <= cx + 11; ++x) {
            const double l = s.level(x, y);
            if (l > 1) continue;
            putpixel(b, x, y, col(l > 0.905 ? ink : l > rim ? light : dark));
        }
}

void legend(BITMAP* b, ALFONT_FONT* font) {
    const int rows[3] = {484, 516, 548}, keys_x = 40, rules_x = 330, text_x = rules_x + 30;
    const char* keys[3][2] = {{"Arrows", "move"}, {"Enter", "take a coin"}, {"Esc", "abandon the game"}};
    for (int r = 0; r < 3; ++r) {
        key_cap(b, font, keys_x, rows[r] - 2, keys[r][0]);
        say(b, font, 20, keys[r][1], keys_x + 74, rows[r], col(legend_ink));
    }
    // The medallion, with its ring and without a number: a digit here would
    // read as the turn's own.
    const int my = rows[0] + 10;
    circlefill(b, rules_x + 10, my, 11, col(ink));
    circlefill(b, rules_x + 10, my, 10, col(mix(cream, glow, 0.3)));
    circle(b, rules_x + 10, my, 6, col(mix(cream, bronze_light, 0.5)));
    say(b, font, 20, "core value: make the sum a multiple of it", text_x, rows[0], col(legend_ink));
    // How a turn begins.
    mini_coin(b, rules_x + 10, rows[1] + 10, steel_dark, steel_light);
    say(b, font, 20, "each turn begins with a blue entry coin", text_x, rows[1], col(legend_ink));
    // A taken coin's number in the board's red, on a field dark enough
    // for so small a digit, clear of the rim.
    mini_coin(b, rules_x + 10, rows[2] + 10, Rgb{20, 10, 4}, bronze_light, 0.84);
    say(b, font, 16, "5", rules_x + 10, rows[2] + 2, makecol24(255, 0, 0), true);
    say(b, font, 20, "red: taken", text_x, rows[2], col(legend_ink));
    // Which coins score.
    const int second = text_x + alfont_text_length(font, "red: taken") + 48;
    mini_coin(b, second - 16, rows[2] + 10, bronze_dark, bronze_light);
    say(b, font, 20, "only ring coins score", second, rows[2], col(legend_ink));
}

}  // namespace

BITMAP* background(ALFONT_FONT* font) {
    BITMAP* b = canvas(screen_width, screen_height);
    felt(b, 0, 0);
    // One wooden frame round the grid and the side panel, which share its
    // top and bottom, with a bar between them.
    const int left = cell_left(0) - 16, top = cell_top(0) - 16, right = panel_value_x + 12, bottom = 458;
    const int bar_left = cell_left(3) + coin_w + 21, bar_right = bar_left + 9;
    frame(b, left, top, right, bottom);
    divider(b, bar_left, bar_right, top + 1, bottom - 1);
    for (int y = top + 1; y < bottom; ++y)
        hline(b, bar_right + 1, y, right - 1,
              col(mix(Rgb{20, 30, 44}, Rgb{34, 48, 66}, (y - top - 1) / double(bottom - top - 1))));
    // Empty sockets, in the tokens' shape, show where a coin is away.
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            for (int y = 0; y < coin_h; ++y)
                for (int x = 0; x < coin_w; ++x) {
                    const double l = coin_top.level(x, y);
                    if (l > 1) continue;
                    const Shape lip{coin_top.cx + 2, coin_top.cy + 3, coin_top.a, coin_top.b};
                    Rgb c = lip.level(x, y) > 1 ? mix(felt_dark, ink, 0.8)
                                                : mix(felt_dark, ink, 0.5);  // darker upper edge
                    if (l > 0.965) c = mix(felt_light, cream, 0.25);
                    putpixel(b, cell_left(column) + x, cell_top(row) + y, col(c));
                }
    // The light medallion behind the core value, whose digit's ink is
    // centred about 35 px below its top.
    const int mx = core_value_x, my = core_value_top + 35;
    dithered_shadow(b, Shape{double(mx), double(my), 44, 44, 2});
    circlefill(b, mx, my, 44, col(ink));
    for (int r = 42; r >= 0; --r)
        circlefill(b, mx - (42 - r) / 8, my - (42 - r) / 8, r,
                   col(mix(mix(cream, glow, 0.45), cream, 1.0 - r / 42.0 + 0.4)));
    circle(b, mx, my, 36, col(mix(cream, bronze_light, 0.35)));
    legend(b, font);
    return b;
}

// The title over a panel of the board's felt, which carries the board's
// world behind the menu's and the entry screen's words: wooden rails along
// its top and bottom, and down its sides a slim gilt edge, so that even the
// widest hiscore has felt either side of it. The panel ends above the
// credit line, which stands on the black below it.
BITMAP* title(ALFONT_FONT* font) {
    const int w = 2 * (words_x - title_left), panel_h = 508, h = 150;  // centred over the words
    BITMAP* b = canvas(w, panel_h);
    felt(b, title_left, title_top);
    const Rgb gilt = mix(glow, bronze_dark, 0.25);
    for (int x : {0, w - 1}) vline(b, x, 0, panel_h - 1, col(ink));
    for (int x : {1, w - 2}) vline(b, x, 0, panel_h - 1, col(mix(gilt, Rgb{255, 250, 225}, 0.25)));
    for (int x : {2, w - 3}) vline(b, x, 0, panel_h - 1, col(gilt));
    // The rails, lit along their inner edge as the board's frame is.
    for (int i = 0; i <= 10; ++i) {
        const int c = i == 0 || i == 10 ? col(ink) : col(mix(wood_light, wood_dark, (10 - i) / 9.0));
        hline(b, 0, i, w - 1, c);
        hline(b, 0, panel_h - 1 - i, w - 1, c);
    }
    alfont_set_font_size(font, 130);
    const int x = w / 2, y = (h - alfont_get_font_height(font)) / 2 + 4;
    const int marker = makecol24(1, 2, 3);
    alfont_textout_centre_ex(b, font, "Morvath", x + 6, y + 6, makecol24(8, 10, 16), -1);  // shadow
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            if (dx * dx + dy * dy <= 10)
                alfont_textout_centre_ex(b, font, "Morvath", x + dx, y + dy, col(ink), -1);
    alfont_textout_centre_ex(b, font, "Morvath", x, y, marker, -1);
    // Gold gradient, top to bottom.
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
            if (getpixel(b, px, py) == marker)
                putpixel(b, px, py,
                         col(mix(Rgb{255, 236, 150}, Rgb{206, 120, 36}, double(py - y) / (h - 2 * y))));
    return b;
}

// The desktop icon at one of its sizes, drawn for that size rather than
// scaled: the steel token with an M, an ink outline that holds on a light
// panel and a bright rim that holds on a dark one, and no shadow.
BITMAP* icon(ALFONT_FONT* font, int size) {
    BITMAP* b = canvas(size, size);
    // The rim at least two pixels wide, so that it stays whole
    // round the circle instead of breaking into dashes.
    const double c = (size - 1) / 2.0, r = size * 0.48, rim = std::max(2.0, size / 24.0);
    const Shape outer{c, c, r, r}, face{c, c, r - rim - 0.5, r - rim - 0.5};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double o = outer.level(x, y);
            if (o > 1) continue;
            const double lit = -((x - c) + (y - c)) / (2 * r);
            Rgb px;
            if (o > 1 - 1.0 / r)
                px = ink;  // a one-pixel outline at every size
            else if (face.level(x, y) > 1)
                px = mix(steel_dark, steel_light, 0.6 + 0.4 * lit);
            else
                px = mix(Rgb{24, 38, 70}, mix(Rgb{24, 38, 70}, ink, 0.4), double(y) / size);
            putpixel(b, x, y, col(px));
        }
    if (size <= 32) {
        // Too small for the font's curves: an M of straight strokes, as
        // tall for its size and as heavy at 24 px as at 16, and at 32 px as
        // at 24 (the font's M there is thinner than the strokes beside it).
        const int w = int(size * 0.22), h = int(std::lround(size * 0.28)),
                  t = size <= 24 ? std::max(1, size / 12) : size / 8;
        const int top = int(c - h), bottom = int(c + h) + 1;
        // At 32 px the diagonals stay thinner than the stems, so that the
        // V between them stays open.
        const int diagonal = size <= 24 ? t : t / 2;
        for (int d = 0; d <= t; ++d) {
            vline(b, int(c) - w + d, top, bottom, col(cream));
            vline(b, int(c + 1) + w - d, top, bottom, col(cream));
            if (d > diagonal) continue;
            line(b, int(c) - w + d, top, int(c) + d / 2, int(c) + 1 + t / 2, col(cream));
            line(b, int(c + 1) + w - d, top, int(c + 1) - d / 2, int(c) + 1 + t / 2, col(cream));
        }
        return b;
    }
    // The M, as large as the face allows, centred on its ink.
    int height = size;
    BITMAP* letter = nullptr;
    for (;; height -= std::max(1, size / 32)) {
        if (letter) destroy_bitmap(letter);
        letter = canvas(size * 2, size * 2);
        alfont_set_font_size(font, height);
        alfont_textout_centre_ex(letter, font, "M", size, 0, col(cream), -1);
        int x0 = size * 2, x1 = -1, y0 = size * 2, y1 = -1;
        for (int y = 0; y < letter->h; ++y)
            for (int x = 0; x < letter->w; ++x)
                if (getpixel(letter, x, y) != makecol24(255, 0, 255))
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        const double room = 2 * (r - rim) * 0.62;
        if ((x1 - x0 + 1 <= room && y1 - y0 + 1 <= room) || height <= 6) {
            masked_blit(letter, b, x0, y0, int(std::lround(c - (x1 - x0) / 2.0)),
                        int(std::lround(c - (y1 - y0) / 2.0)), x1 - x0 + 1, y1 - y0 + 1);
            break;
        }
    }
    destroy_bitmap(letter);
    return b;
}
