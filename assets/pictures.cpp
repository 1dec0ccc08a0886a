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
void felt(BITMAP* b, int left, int top) {
    for (int y = 0; y < b->h; ++y)
        for (int x = 0; x < b->w; ++x) {
            const int sx = x + left, sy = y + top;
            double dx = (sx - 400) / 400.0, dy = (sy - 300) / 300.0;
            double t = 1.0 - 0.6 * (dx * dx + dy * dy);
            double grain = (((sx * 7 + sy * 13) ^ (sx * sy)) & 7) / 56.0;
            putpixel(b, x, y, col(mix(felt_dark, felt_light, t + grain - 0.06)));
        }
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

// Glowing corner brackets round the cell, clear of the token so that they
// show whole round a coin, and a glint at the centre that shows only on an
// empty socket.
BITMAP* cursor() {
    BITMAP* b = canvas(coin_w, coin_h);
    const int arm = 13, w = coin_w - 1, h = coin_h - 1;
    for (int i = 0; i < 4; ++i) {
        const Rgb c = i == 0 || i == 3 ? mix(glow, ink, 0.35) : mix(glow, Rgb{255, 250, 225}, i - 1.0);
        for (int x0 : {i, w - i})
            for (int y0 : {i, h - i}) {
                const int dx = x0 < coin_w / 2 ? 1 : -1, dy = y0 < coin_h / 2 ? 1 : -1;
                line(b, x0, y0, x0 + dx * (arm - i), y0, col(c));
                line(b, x0, y0, x0, y0 + dy * (arm - i), col(c));
            }
    }
    circlefill(b, int(coin_cx), 30, 2, col(mix(glow, Rgb{255, 250, 225}, 0.5)));
    return b;
}

// A gem pointing at the value line.
BITMAP* value_mark() {
    BITMAP* b = canvas(30, 50);
    triangle(b, 3, 9, 3, 43, 29, 26, col(ink));
    triangle(b, 6, 14, 6, 38, 24, 26, col(mix(glow, bronze_dark, 0.3)));
    triangle(b, 6, 14, 6, 26, 24, 26, col(mix(glow, Rgb{255, 250, 225}, 0.4)));
    return b;
}

// A gilded rule with a gem under the chosen word. The same picture marks a
// menu word (size 70: its line 40 to 110 px below the picture's top, the
// next word's from 120) and continue on the entry screen (size 50: its line
// 50 to 100 px below, the fourth value's ending at 40), so the rule lies in
// rows 110 to 119, clear of every line but its word's.
BITMAP* menu_mark() {
    BITMAP* b = canvas(150, 120);
    const int y = 114;
    for (int x = 4; x < 146; ++x) {
        const double t = 1.0 - std::fabs(x - 75) / 71.0;  // fades towards the ends
        putpixel(b, x, y - 1, col(mix(Rgb{60, 40, 20}, glow, t * 0.7)));
        putpixel(b, x, y, col(mix(Rgb{80, 54, 24}, Rgb{255, 240, 180}, t)));
        putpixel(b, x, y + 1, col(mix(Rgb{40, 26, 12}, mix(glow, bronze_dark, 0.4), t)));
    }
    const int gem[8] = {75, y - 4, 81, y, 75, y + 4, 69, y};
    polygon(b, 4, gem, col(ink));
    const int inner[8] = {75, y - 2, 79, y, 75, y + 2, 71, y};
    polygon(b, 4, inner, col(glow));
    putpixel(b, 74, y - 1, col(Rgb{255, 255, 240}));
    return b;
}

BITMAP* background() {
    BITMAP* b = canvas(screen_width, screen_height);
    felt(b, 0, 0);
    // Wooden frames around the grid and the side panel.
    frame(b, cell_left(0) - 16, cell_top(0) - 16, cell_left(3) + coin_w + 16, cell_top(3) + coin_h + 20);
    const int left = panel_label_x - 12, top = panel_top - 14, right = panel_value_x + 12,
              bottom = panel_line_top(9) + 56;
    frame(b, left, top, right, bottom);
    for (int y = top + 1; y < bottom; ++y)
        hline(b, left + 1, y, right - 1,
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
    return b;
}

// The title over a panel of the board's felt in a wooden frame, which
// carries the board's world behind the menu's and the entry screen's words.
BITMAP* title(ALFONT_FONT* font) {
    const int w = 2 * (words_x - title_left), panel_h = 545, h = 150;  // centred over the words
    BITMAP* b = canvas(w, panel_h);
    felt(b, title_left, title_top);
    frame(b, 10, 10, w - 11, panel_h - 11);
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
    const double c = (size - 1) / 2.0, r = size * 0.48, rim = std::max(1.0, size / 24.0);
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
    if (size <= 24) {
        // Too small for the font's curves: an M of straight strokes.
        const int w = size * 3 / 16 + 1, top = int(c - w), bottom = int(c + w) + 1, t = size / 16;
        for (int d = 0; d <= t; ++d) {
            vline(b, int(c) - w + d, top, bottom, col(cream));
            vline(b, int(c + 1) + w - d, top, bottom, col(cream));
            line(b, int(c) - w + d, top, int(c) + d / 2, int(c) + 1, col(cream));
            line(b, int(c + 1) + w - d, top, int(c + 1) - d / 2, int(c) + 1, col(cream));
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
