// Pixels of the composed screens in the back buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "game.h"
#include "harness.h"

using harness::gfx;
using harness::item;

namespace {

bool sprite_at(int i, int x, int y) { return harness::sprite_shown(gfx().buffer, item(i), x, y); }

struct Extent {
    int left = 10000, right = -1, top = 10000, bottom = -1;
    bool empty() const { return right < 0; }
    int centre() const { return (left + right) / 2; }
};

Extent white_in(int x0, int y0, int x1, int y1) {
    Extent e;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (getpixel(gfx().buffer, x, y) == gfx().white) {
                e.left = std::min(e.left, x);
                e.right = std::max(e.right, x);
                e.top = std::min(e.top, y);
                e.bottom = std::max(e.bottom, y);
            }
    return e;
}

class Screens : public ::testing::Test {
protected:
    void TearDown() override { clear_bitmap(gfx().buffer); }
};

TEST_F(Screens, MenuMarkFollowsTheSelection) {
    for (int selection = 0; selection < 3; ++selection) {
        gfx().main_menu_to_buffer(selection, 0);
        EXPECT_TRUE(sprite_at(item_title, 100, 50));
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(sprite_at(item_menu_mark, 325, 200 + 80 * s), s == selection) << selection << " " << s;
        clear_bitmap(gfx().buffer);
    }
}

TEST_F(Screens, HiscoreLineIsCentredAndKeepsItsSign) {
    gfx().main_menu_to_buffer(0, 0);
    Extent zero = white_in(0, 490, 800, 535);
    ASSERT_FALSE(zero.empty());
    EXPECT_NEAR(zero.centre(), 400, 3);
    EXPECT_GE(zero.top, 490);
    clear_bitmap(gfx().buffer);

    gfx().main_menu_to_buffer(0, -3);
    Extent negative = white_in(0, 490, 800, 535);
    EXPECT_NEAR(negative.centre(), 400, 3);
    EXPECT_GT(negative.right - negative.left, zero.right - zero.left) << "the minus sign is drawn";

    // The credit line is right-aligned at 780.
    Extent credit = white_in(0, 560, 800, 580);
    EXPECT_LE(credit.right, 780);
    EXPECT_GE(credit.right, 770);
}

TEST_F(Screens, EntrySelectionShowsOneMark) {
    int values[4] = {1, 9, 15, -2};
    gfx().select_entries_to_buffer(4, values);
    EXPECT_TRUE(sprite_at(item_menu_mark, 325, 450));
    for (int c = 0; c < 4; ++c) EXPECT_FALSE(sprite_at(item_value_mark, 350, 290 + 50 * c));
    clear_bitmap(gfx().buffer);

    gfx().select_entries_to_buffer(2, values);
    EXPECT_FALSE(sprite_at(item_menu_mark, 325, 450));
    for (int c = 0; c < 4; ++c) EXPECT_EQ(sprite_at(item_value_mark, 350, 290 + 50 * c), c == 2);
    // Each value line is centred at 400.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(white_in(380, 290 + 50 * i, 800, 335 + 50 * i).centre(), 400, 4) << i;
}

TEST_F(Screens, OutcomeScreensAreTextOnBlack) {
    gfx().game_over_to_buffer();
    Extent over = white_in(0, 0, 800, 600);
    EXPECT_GE(over.top, 280);
    EXPECT_LT(over.bottom, 350);
    EXPECT_NEAR(over.centre(), 400, 3);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            int p = getpixel(gfx().buffer, x, y);
            ASSERT_TRUE(p == 0 || p == gfx().white) << x << "," << y;
        }
    clear_bitmap(gfx().buffer);

    gfx().won_to_buffer(27);
    Extent headline = white_in(0, 200, 800, 250), score = white_in(0, 280, 800, 330);
    EXPECT_NEAR(headline.centre(), 400, 3);
    EXPECT_NEAR(score.centre(), 400, 3);
    EXPECT_TRUE(white_in(0, 0, 800, 200).empty());
}

TEST(Sprites, MaskEdgesAreClean) {
    // Dithering or scaling can leave near-magenta pixels that show as a
    // pink fringe; every pixel must be the exact mask colour or clearly not.
    for (int i : {item_ring_coin, item_cursor, item_entry_coin, item_value_mark, item_background, item_title,
                  item_menu_mark}) {
        BITMAP* b = item(i);
        const int mask = bitmap_mask_color(b);
        int fringe = 0, transparent = 0;
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x) {
                const int p = getpixel(b, x, y);
                if (p == mask) {
                    ++transparent;
                    continue;
                }
                fringe += getr(p) > 180 && getb(p) > 180 && getg(p) < 90;
            }
        EXPECT_EQ(fringe, 0) << "item " << i;
        if (i == item_background || i == item_title)
            EXPECT_EQ(transparent, 0) << "item " << i << " is a whole panel, copied without its mask";
        else
            EXPECT_GT(transparent, 0) << "item " << i << " has a shape";
    }
}

// The menu mark stays between the neighbouring words' lines on the menu,
// and on the entry screen keeps clear of the panel's frame below continue.
TEST(Sprites, MenuMarkTouchesOnlyItsWord) {
    BITMAP* mark = item(item_menu_mark);
    auto ink_rows = [&](int top) {
        std::set<int> rows;
        for (int y = 0; y < mark->h; ++y)
            for (int x = 0; x < mark->w; ++x)
                if (getpixel(mark, x, y) != bitmap_mask_color(mark)) rows.insert(top + y);
        return rows;
    };
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE("selection " + std::to_string(s));
        const std::set<int> rows = ink_rows(200 + 80 * s);
        ASSERT_FALSE(rows.empty());
        for (int k = 0; k < 3; ++k) {
            if (k == s) continue;
            for (int row : rows) EXPECT_FALSE(row >= 240 + 80 * k && row < 240 + 80 * k + 70) << row;
        }
        EXPECT_GE(*rows.begin(), 240 + 80 * s - 10);
        EXPECT_LT(*rows.rbegin(), 240 + 80 * s + 70 + 20);
    }
    // The frame's bottom rail: where the title's middle column stops being
    // felt below continue.
    BITMAP* title = item(item_title);
    int rail = 500 - 50;
    while (harness::felt(getpixel(title, title->w / 2, rail))) ++rail;
    const std::set<int> rows = ink_rows(450);
    EXPECT_LT(*rows.rbegin(), 50 + rail - 3);
}

// Where a mark is drawn: the screen's words, which of them is the chosen
// one, the mark's picture and place, and the screen drawn with it.
struct MarkPlace {
    std::string name;
    std::vector<harness::Text> words;
    int chosen, item, left, top;
    std::function<void()> draw;
};

std::vector<MarkPlace> mark_places() {
    using harness::Align;
    std::vector<MarkPlace> places;
    const std::vector<harness::Text> menu = {
        {"play", 70, 400, 240, Align::centre},
        {"help", 70, 400, 320, Align::centre},
        {"quit", 70, 400, 400, Align::centre},
        {"Your current hiscore is 165.", 45, 400, 490, Align::centre},
        {"game design and programming by Kireth_Vo", 20, 780, 560, Align::right}};
    for (int s = 0; s < 3; ++s)
        places.push_back({menu[s].text, menu, s, item_menu_mark, 325, 200 + 80 * s,
                          [s] { gfx().main_menu_to_buffer(s, 165); }});
    // Every line of the entry screen chosen, with values as a player keeps
    // them and with the widest a line can show, on every line.
    for (const int value : {7, INT_MIN}) {
        std::vector<harness::Text> entry = {{"Select your entry coins.", 50, 400, 220, Align::centre}};
        for (int i = 0; i < 4; ++i)
            entry.push_back({std::to_string(value), 50, 400, 290 + 50 * i, Align::centre});
        entry.push_back({"continue", 50, 400, 500, Align::centre});
        for (int c = 0; c < 5; ++c) {
            const bool last = c == 4;
            places.push_back({(last ? std::string("continue") : "value line " + std::to_string(c)) +
                                  " with " + std::to_string(value),
                              entry, c + 1, last ? item_menu_mark : item_value_mark, last ? 325 : 350,
                              last ? 450 : 290 + 50 * c, [c, value] {
                                  int values[4] = {value, value, value, value};
                                  gfx().select_entries_to_buffer(c, values);
                              }});
        }
    }
    return places;
}

// The ink of a text, alone on a bitmap of the screen's size.
BITMAP* ink_of(const harness::Text& t) {
    BITMAP* ink = create_bitmap(800, 600);
    clear_bitmap(ink);
    alfont_set_font_size(gfx().omicron, t.size);
    if (t.align == harness::Align::right)
        alfont_textout_right_ex(ink, gfx().omicron, t.text.c_str(), t.x, t.y, makecol(255, 255, 255), -1);
    else
        alfont_textout_centre_ex(ink, gfx().omicron, t.text.c_str(), t.x, t.y, makecol(255, 255, 255), -1);
    return ink;
}

// Each pixel's distance to the nearest lit pixel of any of `inks`, in
// pixels (a two-pass chamfer, within a few per cent of the true distance).
std::vector<double> distance_to(const std::vector<BITMAP*>& inks) {
    constexpr int w = 800, h = 600;
    constexpr double far = 1e9, diagonal = 1.4142;
    std::vector<double> d(w * h, far);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (BITMAP* ink : inks)
                if (getpixel(ink, x, y) != 0) d[y * w + x] = 0;
    auto relax = [&](int x, int y, int dx, int dy, double step) {
        const int nx = x + dx, ny = y + dy;
        if (nx >= 0 && nx < w && ny >= 0 && ny < h)
            d[y * w + x] = std::min(d[y * w + x], d[ny * w + nx] + step);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            relax(x, y, -1, 0, 1), relax(x, y, 0, -1, 1), relax(x, y, -1, -1, diagonal),
                relax(x, y, 1, -1, diagonal);
        }
    for (int y = h - 1; y >= 0; --y)
        for (int x = w - 1; x >= 0; --x) {
            relax(x, y, 1, 0, 1), relax(x, y, 0, 1, 1), relax(x, y, 1, 1, diagonal),
                relax(x, y, -1, 1, diagonal);
        }
    return d;
}

// A mark says which word is chosen by enclosing it, never by standing near
// the line above or below, and the chosen word reads on it: measured on the
// drawn screens, for every selection on both screens,
// - the mark's nearest pixel to the chosen word's ink is at most a third of
//   its nearest distance to any other word's ink;
// - no edge of the mark with a step of more than 1.5 : 1 in contrast runs
//   through a letter (a word wider than the mark, a descender);
// - the chosen word's white stands at 7 : 1 or more wherever it lies;
// - and the mark is seen: under the chosen word, within its picture, it
//   stands 1.4 : 1 or more from the felt the screen shows without it on
//   average.
TEST_F(Screens, AMarkEnclosesItsWordAndNoOther) {
    for (const MarkPlace& place : mark_places()) {
        SCOPED_TRACE(place.name);
        BITMAP* mark = item(place.item);
        // What lies under the words, without and with the mark.
        clear_bitmap(gfx().buffer);
        draw_sprite(gfx().buffer, item(item_title), 100, 50);
        BITMAP* bare = harness::take_buffer();
        draw_sprite(gfx().buffer, item(item_title), 100, 50);
        draw_sprite(gfx().buffer, mark, place.left, place.top);
        BITMAP* under = harness::take_buffer();
        std::vector<BITMAP*> inks, others;
        for (const harness::Text& t : place.words) inks.push_back(ink_of(t));
        // The game draws that: its screen shows those layers round its words.
        place.draw();
        long elsewhere = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                bool letter = false;
                for (BITMAP* ink : inks) letter = letter || getpixel(ink, x, y) != 0;
                elsewhere += !letter && getpixel(gfx().buffer, x, y) != getpixel(under, x, y);
            }
        clear_bitmap(gfx().buffer);
        EXPECT_EQ(elsewhere, 0) << "pixels of the drawn screen that are neither its words nor these layers";
        for (size_t k = 0; k < inks.size(); ++k)
            if (int(k) != place.chosen) others.push_back(inks[k]);
        const std::vector<double> to_chosen = distance_to({inks[place.chosen]}),
                                  to_others = distance_to(others);
        double chosen_near = 1e9, others_near = 1e9;
        for (int y = place.top; y < place.top + mark->h; ++y)
            for (int x = place.left; x < place.left + mark->w; ++x)
                if (getpixel(under, x, y) != getpixel(bare, x, y)) {
                    chosen_near = std::min(chosen_near, to_chosen[y * 800 + x]);
                    others_near = std::min(others_near, to_others[y * 800 + x]);
                }
        ASSERT_LT(chosen_near, 1e9) << "no mark drawn";
        EXPECT_LE(chosen_near, others_near / 3) << "the mark comes within " << chosen_near
                                                << " px of its word and " << others_near << " of another";

        int cut = 0;
        double sharpest = 1;
        for (int y = 1; y < 599; ++y)
            for (int x = 1; x < 799; ++x) {
                bool letter = false;
                for (BITMAP* ink : inks) letter = letter || getpixel(ink, x, y) != 0;
                if (!letter) continue;
                for (const auto& [dx, dy] : {std::pair{1, 0}, {0, 1}}) {
                    const int p = getpixel(under, x, y), q = getpixel(under, x + dx, y + dy);
                    if (p == getpixel(bare, x, y) && q == getpixel(bare, x + dx, y + dy)) continue;
                    const double step = harness::contrast(harness::luminance(p), harness::luminance(q));
                    sharpest = std::max(sharpest, step);
                    cut += step > 1.5;
                }
            }
        EXPECT_EQ(cut, 0) << "an edge of the mark runs through a letter, at " << sharpest << " : 1";

        double worst = 21, seen = 0;
        long counted = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                if (getpixel(inks[place.chosen], x, y) == gfx().white) {
                    worst =
                        std::min(worst, harness::contrast(1.0, harness::luminance(getpixel(under, x, y))));
                    if (x < place.left || x >= place.left + mark->w || y < place.top ||
                        y >= place.top + mark->h)
                        continue;
                    seen += harness::contrast(harness::luminance(getpixel(under, x, y)),
                                              harness::luminance(getpixel(bare, x, y)));
                    ++counted;
                }
        EXPECT_GE(worst, 7.0) << "the chosen word's white on what lies under it";
        EXPECT_GE(seen / std::max(counted, 1L), 1.4) << "the mark under the chosen word";

        destroy_bitmap(bare);
        destroy_bitmap(under);
        for (BITMAP* ink : inks) destroy_bitmap(ink);
    }
}

// The mark is whole wherever it stands: centred on the words' line, and
// ending well inside its picture, so that the picture's fixed left edge
// cuts nothing off.
TEST(Sprites, TheMenuMarkIsWholeAndCentred) {
    BITMAP* mark = item(item_menu_mark);
    const int mask = bitmap_mask_color(mark);
    EXPECT_EQ(325 + mark->w / 2, 400) << "the picture is centred on the words";
    int left = mark->w, right = -1, unmatched = 0;
    for (int y = 0; y < mark->h; ++y)
        for (int x = 0; x < mark->w; ++x) {
            const bool opaque = getpixel(mark, x, y) != mask;
            if (!opaque) continue;
            left = std::min(left, x), right = std::max(right, x);
            unmatched += getpixel(mark, mark->w - 1 - x, y) == mask;
        }
    EXPECT_EQ(unmatched, 0) << "the mark is its own mirror image";
    EXPECT_GE(left, 3);
    EXPECT_LE(right, mark->w - 4);
}

// The panel's frame is the same all the way down both sides, beside the
// hiscore and beside continue alike.
TEST_F(Screens, TheTitleFrameRunsUnbroken) {
    int values[4] = {1, 2, 3, 4};
    gfx().select_entries_to_buffer(0, values);
    BITMAP* title = item(item_title);
    // The rails: the rows where the panel's middle column is not felt.
    int top = 0, bottom = title->h - 1;
    while (!harness::felt(getpixel(title, title->w / 2, top))) ++top;
    while (!harness::felt(getpixel(title, title->w / 2, bottom))) --bottom;
    ASSERT_LT(top, 20);
    ASSERT_GT(bottom, title->h - 20);
    int side = 0;  // how far in from either edge the frame's side reaches
    while (!harness::felt(getpixel(title, side, title->h / 2))) ++side;
    ASSERT_GT(side, 0);
    for (int y = 50 + top; y <= 50 + bottom; ++y)
        for (int d = 0; d < side; ++d) {
            ASSERT_EQ(getpixel(gfx().buffer, 100 + d, y), getpixel(gfx().buffer, 100 + d, 300))
                << "the left side at row " << y;
            ASSERT_EQ(getpixel(gfx().buffer, 699 - d, y), getpixel(gfx().buffer, 699 - d, 300))
                << "the right side at row " << y;
        }
}

// The credit line stands wholly on the black below the panel, and the
// widest hiscore a game can reach (15 turns of at most 11 ring coins: 165)
// has at least 8 px of felt either side of it.
TEST_F(Screens, TheCreditAndTheHiscoreKeepClearOfTheFrame) {
    gfx().main_menu_to_buffer(0, 165);
    const Extent credit = white_in(0, 555, 800, 600);
    ASSERT_FALSE(credit.empty());
    for (int y = credit.top - 2; y <= credit.bottom + 2; ++y)
        for (int x = credit.left - 2; x <= credit.right + 2; ++x) {
            const int p = getpixel(gfx().buffer, x, y);
            ASSERT_TRUE(p == 0 || p == gfx().white) << "the panel behind the credit at " << x << "," << y;
        }
    const Extent hiscore = white_in(0, 490, 800, 540);
    ASSERT_FALSE(hiscore.empty());
    for (int y = hiscore.top; y <= hiscore.bottom; ++y)
        for (int d = 1; d <= 8; ++d) {
            EXPECT_TRUE(harness::felt(getpixel(gfx().buffer, hiscore.left - d, y)))
                << hiscore.left - d << "," << y;
            EXPECT_TRUE(harness::felt(getpixel(gfx().buffer, hiscore.right + d, y)))
                << hiscore.right + d << "," << y;
        }
}

// The chosen value has a chevron on either side, pointing out: Left and
// Right change it. They are a warm shade lighter than the pool they stand
// in (the felt and the pool are cool, red under blue). No other line has
// any.
TEST_F(Screens, TheChosenValueShowsItCanChange) {
    int values[4] = {3, 6, 7, 2};
    auto warm_in = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const int p = getpixel(gfx().buffer, x, y);
                n += p != gfx().white && getr(p) > getb(p);
            }
        return n;
    };
    for (int cursor = 0; cursor < 5; ++cursor) {
        SCOPED_TRACE("cursor " + std::to_string(cursor));
        gfx().select_entries_to_buffer(cursor, values);
        for (int line = 0; line < 4; ++line) {
            const int top = 290 + 50 * line, left = warm_in(350, 390, top, top + 45),
                      right = warm_in(410, 450, top, top + 45);
            EXPECT_EQ(left > 30, line == cursor) << "left of line " << line << ": " << left;
            EXPECT_EQ(right > 30, line == cursor) << "right of line " << line << ": " << right;
            // Mirrored: as much on either side.
            if (line == cursor) {
                EXPECT_NEAR(left, right, left / 5);
            }
        }
        clear_bitmap(gfx().buffer);
    }
}

// The menu's and the entry screen's words are drawn over the title picture:
// white reaches 4.5 : 1 against every pixel of it behind their ink.
TEST(Sprites, WordsReadOverTheTitlePicture) {
    using harness::Align;
    const harness::Text texts[] = {
        {"play", 70, 400, 240, Align::centre},
        {"help", 70, 400, 320, Align::centre},
        {"quit", 70, 400, 400, Align::centre},
        {"Your current hiscore is -2147483648.", 45, 400, 490, Align::centre},
        {"game design and programming by Kireth_Vo", 20, 780, 560, Align::right},
        {"Select your entry coins.", 50, 400, 220, Align::centre},
        {"-2147483648", 50, 400, 290, Align::centre},
        {"continue", 50, 400, 500, Align::centre},
    };
    BITMAP* title = item(item_title);
    const double white = harness::luminance(makecol(255, 255, 255));
    double worst = 21;
    int behind = 0;
    for (const harness::Text& t : texts) {
        BITMAP* ink = create_bitmap(800, 600);
        clear_bitmap(ink);
        alfont_set_font_size(gfx().omicron, t.size);
        const int w = makecol(255, 255, 255);
        if (t.align == Align::centre)
            alfont_textout_centre_ex(ink, gfx().omicron, t.text.c_str(), t.x, t.y, w, -1);
        else
            alfont_textout_right_ex(ink, gfx().omicron, t.text.c_str(), t.x, t.y, w, -1);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                if (getpixel(ink, x, y) != w) continue;
                const int p = getpixel(title, x - 100, y - 50);
                if (p < 0 || p == bitmap_mask_color(title)) continue;  // the black screen
                ++behind;
                worst = std::min(worst, harness::contrast(white, harness::luminance(p)));
            }
        destroy_bitmap(ink);
    }
    EXPECT_GT(behind, 1000) << "the words stand on the picture";
    EXPECT_GE(worst, 4.5);
    printf("white over the title picture: at least %.2f : 1\n", worst);
}

}  // namespace

namespace {

// The colours the screens draw in, as pixels: pure white and pure red.
TEST(Literal, WhiteAndRedArePureColours) {
    for (const auto& [value, r, g, b] :
         {std::tuple{gfx().white, 255, 255, 255}, std::tuple{gfx().red, 255, 0, 0}}) {
        EXPECT_EQ(getr(value), r);
        EXPECT_EQ(getg(value), g);
        EXPECT_EQ(getb(value), b);
        EXPECT_EQ(value, harness::rgb(r, g, b));
    }
}

}  // namespace
