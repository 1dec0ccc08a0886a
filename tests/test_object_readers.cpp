// The game's own reader for datafile bitmaps gives what Allegro's own gives.
#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

#include "asset_file.h"
#include "object_readers.h"
#include "datafile_bytes.h"
#include "datafile_check.h"

// The largest sample any reader asked Allegro to make, in frames: a header
// read later must not size a sample past what its object holds.
int largest_sample_made = 0;
extern "C" SAMPLE* __real_create_sample(int bits, int stereo, int freq, int len);
extern "C" SAMPLE* __wrap_create_sample(int bits, int stereo, int freq, int len) {
    largest_sample_made = std::max(largest_sample_made, len);
    return __real_create_sample(bits, stereo, freq, len);
}

namespace {

// Every bitmap of the asset file, in the order of the file.
std::vector<BITMAP*> bitmaps_of(DATAFILE* data) {
    std::vector<BITMAP*> found;
    for (DATAFILE* d = data; d && d->type != DAT_END; ++d)
        if (d->type == DAT_BITMAP) found.push_back(static_cast<BITMAP*>(d->dat));
    return found;
}

void expect_same_pixels(DATAFILE* allegros, DATAFILE* ours) {
    const std::vector<BITMAP*> a = bitmaps_of(allegros), b = bitmaps_of(ours);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GE(a.size(), 6u);
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(bitmap_color_depth(b[i]), 16);
        ASSERT_EQ(a[i]->w, b[i]->w);
        ASSERT_EQ(a[i]->h, b[i]->h);
        int differing = 0;
        for (int y = 0; y < a[i]->h; ++y)
            for (int x = 0; x < a[i]->w; ++x) differing += getpixel(a[i], x, y) != getpixel(b[i], x, y);
        EXPECT_EQ(differing, 0) << "bitmap " << i;
    }
}

struct Layout {
    const char* name;
    int r, g, b;  // where each component sits in a 16-bit pixel
};

// Allegro's reader first, then the game's: registering replaces Allegro's.
TEST(BitmapReader, GivesAllegrosPixelsInEveryPixelLayout) {
    ASSERT_EQ(allegro_init(), 0);
    set_color_depth(16);
    ASSERT_EQ(set_gfx_mode(GFX_AUTODETECT_WINDOWED, 320, 200, 0, 0), 0) << allegro_error;
    const Layout layouts[] = {{"5-6-5, as on every X server seen", 11, 5, 0}, {"blue first", 0, 5, 11}};
    std::vector<DATAFILE*> allegros;
    for (const Layout& l : layouts) {
        _rgb_r_shift_16 = l.r, _rgb_g_shift_16 = l.g, _rgb_b_shift_16 = l.b;
        allegros.push_back(load_datafile(MRV_DATA_DIR "/mrv_main.dat"));
        ASSERT_NE(allegros.back(), nullptr);
    }
    use_row_bitmap_reader();
    for (size_t i = 0; i < allegros.size(); ++i) {
        SCOPED_TRACE(layouts[i].name);
        _rgb_r_shift_16 = layouts[i].r, _rgb_g_shift_16 = layouts[i].g, _rgb_b_shift_16 = layouts[i].b;
        DATAFILE* ours = load_datafile(MRV_DATA_DIR "/mrv_main.dat");
        ASSERT_NE(ours, nullptr);
        expect_same_pixels(allegros[i], ours);
        unload_datafile(ours);
        unload_datafile(allegros[i]);
    }
}

void expect_same_sample(const SAMPLE* a, const SAMPLE* b) {
    EXPECT_EQ(a->bits, b->bits);
    EXPECT_EQ(a->stereo, b->stereo);
    EXPECT_EQ(a->freq, b->freq);
    EXPECT_EQ(a->priority, b->priority);
    EXPECT_EQ(a->loop_start, b->loop_start);
    EXPECT_EQ(a->loop_end, b->loop_end);
    ASSERT_EQ(a->len, b->len);
    const size_t bytes = a->len * (a->stereo ? 2 : 1) * (a->bits / 8);
    EXPECT_EQ(memcmp(a->data, b->data, bytes), 0);
}

// The same for samples: Allegro's reader, then the game's.
TEST(SampleReader, GivesAllegrosSamples) {
    if (!system_driver) {
        ASSERT_EQ(allegro_init(), 0);  // once a process
    }
    set_color_depth(16);
    DATAFILE* allegros = load_datafile(MRV_DATA_DIR "/mrv_main.dat");
    ASSERT_NE(allegros, nullptr);
    use_block_sample_reader();
    DATAFILE* ours = load_datafile(MRV_DATA_DIR "/mrv_main.dat");
    ASSERT_NE(ours, nullptr);
    int samples = 0;
    for (int i = 0; allegros[i].type != DAT_END; ++i) {
        if (allegros[i].type != DAT_SAMPLE) continue;
        ++samples;
        SCOPED_TRACE(i);
        ASSERT_EQ(ours[i].type, DAT_SAMPLE);
        expect_same_sample(static_cast<SAMPLE*>(allegros[i].dat), static_cast<SAMPLE*>(ours[i].dat));
    }
    EXPECT_EQ(samples, 4);
    unload_datafile(ours);
    unload_datafile(allegros);
}

// A copy of the built asset file under TMPDIR, removed with the test.
struct AssetCopy {
    std::string path;
    explicit AssetCopy(const char* name) {
        const char* tmp = getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-" + std::to_string(getpid()) + ".dat";
        refresh();
    }
    ~AssetCopy() { unlink(path.c_str()); }
    // The built file again, over whatever the copy holds now.
    void refresh() const {
        std::ifstream in(MRV_DATA_DIR "/mrv_main.dat", std::ios::binary);
        std::ofstream(path, std::ios::binary) << in.rdbuf();
    }
    // `bytes` written over the copy at `at`.
    void overwrite(long at, const std::string& bytes) const {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at);
        f.write(bytes.data(), std::streamsize(bytes.size()));
    }
};

// The board's background and the outcome sounds, which no screen before a
// game needs, load as stand-ins; finishing the load puts in their place
// what Allegro's own readers give. Should the file lose them or change
// meanwhile, what no longer is what was checked keeps its stand-in, nothing
// is sized from a header the check did not see, each object stands on its
// own, and nothing breaks.
TEST(WaitingItems, AreReadOnceTheMenuShowsAsAllegroReadsThem) {
    ASSERT_EQ(allegro_init(), 0);
    set_color_depth(16);
    ASSERT_EQ(set_gfx_mode(GFX_AUTODETECT_WINDOWED, 320, 200, 0, 0), 0) << allegro_error;
    DATAFILE* allegros = load_datafile(MRV_DATA_DIR "/mrv_main.dat");
    ASSERT_NE(allegros, nullptr);
    const AssetCopy copy("waiting");
    // Where each waiting object's header (the bitmap's depth, width and
    // height; the sample's depth, rate and length) starts.
    const DatafileFacts facts = check_datafile(MRV_DATA_DIR "/mrv_main.dat");
    const long background = facts.objects.at(item_background).offset,
               game_over = facts.objects.at(item_game_over_sound).offset;
    ASSERT_GT(background, 0);
    ASSERT_GT(game_over, 0);
    ASSERT_LT(game_over, background) << "the sounds come first in the file";
    const int longest = std::max(static_cast<SAMPLE*>(allegros[item_finished_sound].dat)->len,
                                 static_cast<SAMPLE*>(allegros[item_game_over_sound].dat)->len);
    enum Read { none = 0, finished = 1, over = 2, board = 4, all = 7 };
    const struct {
        const char* what;
        std::function<void()> meanwhile;  // done to the file before the rest is read
        int read;                         // which of the three are read
    } cases[] = {
        {"whole file", [] {}, all},
        {"cut short before the waiting items", [&] { ASSERT_EQ(truncate(copy.path.c_str(), 100000), 0); },
         none},
        {"cut short inside the background's pixels",
         [&] { ASSERT_EQ(truncate(copy.path.c_str(), background + 6 + 16000), 0); }, finished | over},
        {"the background's depth now 8 bits", [&] { copy.overwrite(background, std::string("\x00\x08", 2)); },
         finished | over},
        {"the background a row taller", [&] { copy.overwrite(background + 4, "\x02\x59"); },  // 601 rows
         finished | over},
        {"the game-over sound 400 million frames long",
         [&] { copy.overwrite(game_over + 4, std::string("\x18\x00\x00\x00", 4)); }, finished | board},
        {"the game-over sound one frame longer than its data",
         [&] {
             const long frames = static_cast<SAMPLE*>(allegros[item_game_over_sound].dat)->len + 1;
             copy.overwrite(game_over + 4, datafile_bytes::be32(uint32_t(frames)));
         },
         finished | board},
        {"a sample where the background was", [&] { copy.overwrite(background - 12, "SAMP"); },
         finished | over},
        {"the background's stored size changed",
         [&] { copy.overwrite(background - 8, datafile_bytes::be32(800 * 600 * 2 + 6 + 2)); },
         finished | over},
        {"the background's unpacked size changed",
         [&] { copy.overwrite(background - 4, datafile_bytes::be32(800 * 600 * 2 + 6 + 2)); },
         finished | over},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        copy.refresh();
        DATAFILE* ours = load_asset_file(copy.path.c_str());
        ASSERT_NE(ours, nullptr);
        for (int item = 0; item < asset_item_count; ++item) {
            if (asset_kinds[item] == AssetKind::bitmap) {
                const BITMAP* b = static_cast<BITMAP*>(ours[item].dat);
                EXPECT_EQ(b->w == 1 && b->h == 1, waits_for_the_menu(item)) << "item " << item;
            } else if (asset_kinds[item] == AssetKind::sample) {
                EXPECT_EQ(static_cast<SAMPLE*>(ours[item].dat)->len == 1, waits_for_the_menu(item)) << item;
            }
        }
        c.meanwhile();
        largest_sample_made = 0;
        EXPECT_EQ(finish_asset_file(copy.path.c_str(), ours), c.read == all);
        EXPECT_LE(largest_sample_made, longest) << "a sample sized from a header the check never saw";
        const bool background_read = c.read & board;
        BITMAP *a = static_cast<BITMAP*>(allegros[item_background].dat),
               *b = static_cast<BITMAP*>(ours[item_background].dat);
        ASSERT_EQ(b->w, background_read ? a->w : 1);
        ASSERT_EQ(b->h, background_read ? a->h : 1);
        int differing = 0;
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x)
                differing += getpixel(b, x, y) != (background_read ? getpixel(a, x, y) : 0);
        EXPECT_EQ(differing, 0) << "the background";
        for (const auto& [item, bit] :
             {std::pair{item_finished_sound, finished}, std::pair{item_game_over_sound, over}}) {
            SCOPED_TRACE(item);
            if (c.read & bit) {
                expect_same_sample(static_cast<SAMPLE*>(allegros[item].dat),
                                   static_cast<SAMPLE*>(ours[item].dat));
            } else {
                // A moment of silence: Allegro's samples are unsigned.
                const SAMPLE* stand_in = static_cast<SAMPLE*>(ours[item].dat);
                EXPECT_EQ(stand_in->len, 1);
                ASSERT_EQ(stand_in->bits, 16);
                EXPECT_EQ(*static_cast<const uint16_t*>(stand_in->data), 0x8000);
            }
        }
        unload_datafile(ours);
    }
    unload_datafile(allegros);
}

// What the check let through may change before Allegro reads it (here
// between the check and the load, when the game asks what may wait): a
// bitmap the readers then refuse fails the whole load. And a file whose
// objects are sound but not of the kinds the game's items are is no asset
// file.
std::function<void()> before_the_load;
bool change_then_wait_for_nothing(int) {
    if (before_the_load) std::exchange(before_the_load, nullptr)();
    return false;
}

TEST(AssetFile, WhatChangedAfterTheCheckOrIsOfTheWrongKindIsRefused) {
    ASSERT_EQ(allegro_init(), 0);
    set_color_depth(16);
    const AssetCopy copy("changed");
    const long first_bitmap = check_datafile(copy.path.c_str()).objects.at(item_ring_coin).offset;
    before_the_load = [&] {
        copy.overwrite(first_bitmap, std::string("\x00\x08", 2));
    };  // now 8 bits a pixel
    DATAFILE* changed = load_checked_datafile(copy.path.c_str(), change_then_wait_for_nothing);
    EXPECT_EQ(changed, nullptr) << "a bitmap changed after the check was loaded";
    if (changed) unload_datafile(changed);

    std::string kinds = "slh.ALL." + datafile_bytes::be32(asset_item_count);
    for (int i = 0; i < asset_item_count; ++i)
        kinds += "DATA" + datafile_bytes::be32(1) + datafile_bytes::be32(1) + "x";
    std::ofstream(copy.path, std::ios::binary | std::ios::trunc) << kinds;
    DATAFILE* wrong = load_asset_file(copy.path.c_str());
    EXPECT_EQ(wrong, nullptr) << "objects of the wrong kinds taken for the game's items";
    if (wrong) unload_datafile(wrong);
}

}  // namespace
