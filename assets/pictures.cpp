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

// Coins sit a little above the middle of their 80 x 76 sprite, so that the
// size-70 number drawn from the cell's top edge lands on the coin's face.
constexpr int coin_w = 80, coin_h = 76, coin_cx = number_offset, coin_cy = 36, coin_r = 34;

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
        putpixel(b, cx + int(std::lround((r - 3) * std::cos(a))),
                 cy + int(std::lround((r - 3) * std::sin(a))), col(mix(light, Rgb{255, 255, 240}, 0.6)));
    }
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

}  // namespace

BITMAP* ring_coin() {
    BITMAP* b = canvas(coin_w, coin_h);
    coin_face(b, bronze_dark, bronze_light);
    // Emblem under the number: a small ring, the coin that moves around.
    circle(b, coin_cx, coin_cy + 25, 3, col(mix(bronze_light, cream, 0.4)));
    return b;
}

BITMAP* entry_coin() {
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
    return b;
}

// A glowing rounded frame round the cell: visible alone on an empty cell and
// all round a coin, which covers only its middle.
BITMAP* cursor() {
    BITMAP* b = canvas(coin_w, coin_h);
    for (int i = 0; i < 5; ++i) {
        const Rgb c = i == 0 || i == 4 ? mix(glow, ink, 0.4) : mix(glow, Rgb{255, 250, 225}, (i - 1) / 2.0);
        rounded_rect(b, i, i, coin_w - 1 - i, coin_h - 1 - i, 10 - i, col(c));
    }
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

// Gilded rules above and below the chosen word (which stands 40 to 110 px
// down), with a gem in each; longer words run past the rules' ends.
BITMAP* menu_mark() {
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
    return b;
}

BITMAP* background() {
    BITMAP* b = canvas(screen_width, screen_height);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            // Felt with a soft vignette and a little grain, dithered by hand.
            double dx = (x - 400) / 400.0, dy = (y - 300) / 300.0;
            double t = 1.0 - 0.6 * (dx * dx + dy * dy);
            double grain = (((x * 7 + y * 13) ^ (x * y)) & 7) / 56.0;
            putpixel(b, x, y, col(mix(felt_dark, felt_light, t + grain - 0.06)));
        }
    // Wooden frames around the grid and the side panel.
    auto frame = [&](int x0, int y0, int x1, int y1) {
        for (int i = 0; i < 10; ++i)
            rect(b, x0 - i, y0 - i, x1 + i, y1 + i, col(mix(wood_light, wood_dark, i / 9.0)));
        rect(b, x0 - 10, y0 - 10, x1 + 10, y1 + 10, col(ink));
        rect(b, x0, y0, x1, y1, col(ink));
    };
    frame(cell_left(0) - 16, cell_top(0) - 16, cell_left(3) + coin_w + 16, cell_top(3) + coin_h + 20);
    const int left = panel_label_x - 12, top = panel_top - 14, right = panel_value_x + 12,
              bottom = panel_line_top(9) + 56;
    frame(left, top, right, bottom);
    for (int y = top + 1; y < bottom; ++y)
        hline(b, left + 1, y, right - 1,
              col(mix(Rgb{20, 30, 44}, Rgb{34, 48, 66}, (y - top - 1) / double(bottom - top - 1))));
    // Empty sockets show where a coin is away.
    for (int cx = 0; cx < 4; ++cx)
        for (int cy = 0; cy < 4; ++cy) {
            const int x = cell_left(cx) + coin_cx, y = cell_top(cy) + coin_cy;
            for (int r = coin_r - 2; r >= 0; --r)  // a hollow, darker at its upper edge
                circlefill(b, x + (coin_r - 2 - r) / 6, y + (coin_r - 2 - r) / 6, r,
                           col(mix(mix(felt_dark, ink, 0.7), felt_dark, 1.0 - double(r) / coin_r)));
            circle(b, x, y, coin_r - 1, col(mix(felt_light, cream, 0.25)));
        }
    // The light medallion behind the core value, whose digit's ink is
    // centred about 35 px below its top.
    const int mx = core_value_x, my = core_value_top + 35;
    dithered_shadow(b, mx, my, 44);
    circlefill(b, mx, my, 44, col(ink));
    for (int r = 42; r >= 0; --r)
        circlefill(b, mx - (42 - r) / 8, my - (42 - r) / 8, r,
                   col(mix(mix(cream, glow, 0.45), cream, 1.0 - r / 42.0 + 0.4)));
    circle(b, mx, my, 36, col(mix(cream, bronze_light, 0.35)));
    return b;
}

BITMAP* title(ALFONT_FONT* font) {
    const int w = 2 * (words_x - title_left), h = 140;  // centred over the words
    BITMAP* b = canvas(w, h);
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

BITMAP* icon(ALFONT_FONT* font) {
    BITMAP* b = canvas(coin_w, coin_h);
    coin_face(b, steel_dark, steel_light);
    alfont_set_font_size(font, 58);
    alfont_textout_centre_ex(b, font, "M", coin_cx, coin_cy - 30, col(cream), -1);
    BITMAP* square = canvas(64, 64);
    stretch_blit(b, square, 0, 0, coin_w, coin_h, 0, 2, 64, 60);
    destroy_bitmap(b);
    return square;
}
