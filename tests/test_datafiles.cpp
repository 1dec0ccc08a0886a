// What the asset file and patch set checks let through and what they stop:
// every form of datafile that Allegro itself loads well starts the game with
// the same pictures; music data that would crash or hang Allegro's player,
// and a patch set that would exhaust the synthesiser, do not reach them.
#include <allegro.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "datafile_bytes.h"
#include "datafile_check.h"
#include "game.h"
#include "harness.h"

namespace {

using datafile_bytes::midi;

const std::string tempo = std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7);  // 500000 us a beat
const std::string notes = std::string("\x60\x90\x3C\x40\x60\x80\x3C\x00", 8);
const std::string end_of_track = std::string("\x00\xFF\x2F\x00", 4);

bool plausible(const std::string& body) {
    return midi_plausible(reinterpret_cast<const uint8_t*>(body.data()), body.size());
}

TEST(MidiCheck, PassesWhatThePlayerReadsSafelyAndNothingElse) {
    const struct {
        const char* what;
        std::string body;
        bool expected;
    } cases[] = {
        {"a tempo, two notes, the end", midi(96, {tempo + notes + end_of_track}), true},
        {"a second, empty track", midi(96, {tempo + notes + end_of_track, ""}), true},
        {"the 32nd track longer than it says",
         [] {
             std::vector<std::string> tracks(32);
             tracks[0] = tempo + notes + end_of_track;
             tracks[31] = std::string("\x00\xFF\x01\xBF\xFF\xFF\x7F", 7);  // every track is played
             return midi(96, tracks);
         }(),
         false},
        {"running status", midi(96, {std::string("\x00\x90\x3C\x40\x60\x3C\x00", 7) + end_of_track}), true},
        {"channel pressure and a program, one data byte each",
         midi(96, {std::string("\x00\xD0\x40\x00\xC0\x05", 6) + notes + end_of_track}), true},
        {"divisions 0", midi(0, {tempo + notes + end_of_track}), false},
        {"negative divisions", midi(-25 * 256 + 40, {tempo + notes + end_of_track}), false},
        {"a text event longer than its track",
         midi(96, {std::string("\x00\xFF\x01\xBF\xFF\xFF\x7F"
                               "ab",
                               9)}),
         false},
        {"a sysex longer than its track",
         midi(96, {std::string("\x00\xF0\xBF\xFF\xFF\x7F"
                               "ab",
                               8)}),
         false},
        {"the only track ends at once", midi(96, {end_of_track}), false},
        {"all tracks empty", midi(96, {}), false},
        {"a tempo of 0", midi(96, {std::string("\x00\xFF\x51\x03\x00\x00\x00", 7) + notes + end_of_track}),
         false},
        {"a tempo too short to read",
         midi(96, {std::string("\x00\xFF\x51\x01\x07", 5) + notes + end_of_track}), false},
        {"no end of track", midi(96, {tempo + notes}), false},
        {"bytes after the end of track", midi(96, {tempo + notes + end_of_track + "\x90"}), false},
        {"a note above 127", midi(96, {std::string("\x00\x90\xC8\x40", 4) + notes + end_of_track}), false},
        {"a program above 127", midi(96, {std::string("\x00\xC0\x80", 3) + notes + end_of_track}), false},
        {"a data byte with no status yet", midi(96, {std::string("\x00\x3C\x40", 3) + end_of_track}), false},
        {"a delta of five bytes",
         midi(96, {std::string("\x00\x90\x3C\x40\x81\x81\x81\x81\x00\x80\x3C\x00", 12) + end_of_track}),
         false},
        {"a first delta of two bytes",
         midi(96, {std::string("\x81\x00\x90\x3C\x40", 5) + notes + end_of_track}), false},
        {"a later delta of two bytes",
         midi(96, {tempo + std::string("\x81\x00\x90\x3C\x40", 5) + notes + end_of_track}), true},
        {"a track longer than the object", midi(96, {tempo}).substr(0, 10), false},
        {"a header cut short", std::string("\x00", 1), false},
    };
    for (const auto& c : cases) EXPECT_EQ(plausible(c.body), c.expected) << c.what;
}

// A sample's header (bits, negative for stereo; frequency; length in
// frames) must promise no more data than follows it: Allegro's loader reads
// what the header says into what it allocates from it.
TEST(SampleCheck, TheHeaderPromisesNoMoreThanTheData) {
    using datafile_bytes::be16;
    using datafile_bytes::be32;
    auto sample = [](int bits, uint32_t frames, size_t bytes) {
        return be16(bits) + be16(22050) + be32(frames) + std::string(bytes, '\x80');
    };
    const struct {
        const char* what;
        std::string body;
        bool expected;
    } cases[] = {
        {"8-bit mono, 4 frames in 4 bytes", sample(8, 4, 4), true},
        {"8-bit mono, 5 frames in 4 bytes", sample(8, 5, 4), false},
        {"16-bit mono, 4 frames in 8 bytes", sample(16, 4, 8), true},
        {"16-bit mono, 4 frames in 7 bytes", sample(16, 4, 7), false},
        {"8-bit stereo, 4 frames in 8 bytes", sample(-8, 4, 8), true},
        {"8-bit stereo, 4 frames in 7 bytes", sample(-8, 4, 7), false},
        {"16-bit stereo, 2 frames in 8 bytes", sample(-16, 2, 8), true},
        {"16-bit stereo, 3 frames in 8 bytes", sample(-16, 3, 8), false},
        {"12-bit", sample(12, 4, 8), false},
        {"24-bit", sample(24, 4, 12), false},
        {"a header a byte short", sample(8, 0, 0).substr(0, 7), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sample_plausible(reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size()),
                  c.expected)
            << c.what;
}

struct Form {
    const char* name;
    const char* path;  // a datafile made by dat, or null for the built one
    bool other_depths;
    // Mean difference of a colour channel from the built file's pictures;
    // negative where dat's own conversion changes them (to 8-bit, through
    // the default palette), and the pictures must be the ones Allegro makes
    // of the file.
    double tolerance;
};

void PrintTo(const Form& f, std::ostream* os) { *os << f.name; }

const Form forms[] = {
    {"ObjectsCompressed", MRV_VARIANT_DIR "/c1.dat", false, 0},
    {"FileCompressed", MRV_VARIANT_DIR "/c2.dat", false, 0},
    {"TrailingBytes", nullptr, false, 0},
    {"Bitmaps8Bit", MRV_VARIANT_DIR "/bpp8.dat", true, -1},
    {"Bitmaps15Bit", MRV_VARIANT_DIR "/bpp15.dat", true, 6},
    {"Bitmaps24Bit", MRV_VARIANT_DIR "/bpp24.dat", true, 6},
    {"Bitmaps32Bit", MRV_VARIANT_DIR "/bpp32.dat", true, 6},
};

std::string form_bytes(const Form& f) {
    if (f.path) return harness::read_file(f.path);
    return harness::read_file(MRV_DATA_DIR "/mrv_main.dat") + std::string(100, 'x');
}

class OtherForms : public ::testing::TestWithParam<Form> {};

TEST_P(OtherForms, AreWellFormed) {
    const std::string path = harness::log_root() + "/form.dat";
    harness::write_file(path, form_bytes(GetParam()));
    const DatafileFacts facts = check_datafile(path.c_str());
    EXPECT_TRUE(facts.well_formed);
    EXPECT_EQ(facts.other_depths, GetParam().other_depths);
    unlink(path.c_str());
}

// One game per process: ctest runs each case on its own.
TEST_P(OtherForms, StartTheGameWithTheSamePictures) {
    if (harness::game_made()) GTEST_SKIP() << "needs a process of its own";
    harness::write_file("mrv_main.dat", form_bytes(GetParam()));
    GFX& gfx = *harness::make_game().gfx;  // a refused file would end the process
    const double tolerance = GetParam().tolerance;
    // The game has chosen Allegro's reader for a file of other depths.
    DATAFILE* built = load_datafile(tolerance < 0 ? GetParam().path : MRV_DATA_DIR "/mrv_main.dat");
    ASSERT_NE(built, nullptr);
    for (int i : {item_ring_coin, item_cursor, item_entry_coin, item_value_mark, item_background, item_title,
                  item_menu_mark}) {
        BITMAP* ours = static_cast<BITMAP*>(gfx.main_data[i].dat);
        BITMAP* want = static_cast<BITMAP*>(built[i].dat);
        ASSERT_EQ(bitmap_color_depth(ours), 16) << i;
        ASSERT_EQ(ours->w, want->w) << i;
        ASSERT_EQ(ours->h, want->h) << i;
        long mask_mismatch = 0, difference = 0, opaque = 0;
        for (int y = 0; y < want->h; ++y)
            for (int x = 0; x < want->w; ++x) {
                const int a = getpixel(ours, x, y), b = getpixel(want, x, y);
                const bool a_mask = a == MASK_COLOR_16, b_mask = b == MASK_COLOR_16;
                if (a_mask != b_mask) ++mask_mismatch;
                if (a_mask || b_mask) continue;
                ++opaque;
                difference += std::abs(getr16(a) - getr16(b)) + std::abs(getg16(a) - getg16(b)) +
                              std::abs(getb16(a) - getb16(b));
            }
        EXPECT_LE(mask_mismatch, want->w * want->h / 200) << "item " << i << ": transparent pixels differ";
        EXPECT_LE(double(difference) / (3.0 * std::max(opaque, 1L)), std::max(tolerance, 0.0))
            << "item " << i;
    }
    unload_datafile(built);
}

INSTANTIATE_TEST_SUITE_P(Datafiles, OtherForms, ::testing::ValuesIn(forms),
                         [](const auto& info) { return std::string(info.param.name); });

// DIGMID reads each waveform's length from its patch and allocates it: a
// patch claiming 2 GB would stall start-up for many seconds. Such a patch set
// counts as none: the game starts, and plays without music. `length` gives
// the first patch's first waveform a new length from the patch's size.
std::string patches_with_first_waveform(uint32_t (*length)(size_t patch_size)) {
    std::string patches = harness::read_file(MRV_DATA_DIR "/patches.dat");
    for (const auto& o : datafile_bytes::objects(patches))
        if (patches.compare(o.header, 4, "PAT ") == 0) {
            const uint32_t n = length(o.size);
            patches.replace(o.body + 239 + 8, 4,
                            std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)});
            return patches;
        }
    return "";
}
std::string patches_with_huge_waveform() {
    return patches_with_first_waveform([](size_t) { return uint32_t(0x7FFFFFFF); });
}

TEST(PatchSet, TheBuiltOneIsPlausibleAndADamagedOneIsNot) {
    EXPECT_TRUE(patch_set_plausible(MRV_DATA_DIR "/patches.dat"));
    const std::string damaged = patches_with_huge_waveform(), path = harness::log_root() + "/patches.dat";
    ASSERT_FALSE(damaged.empty());
    harness::write_file(path, damaged);
    EXPECT_FALSE(patch_set_plausible(path.c_str()));
    harness::write_file(path, damaged.substr(0, damaged.size() / 2));
    EXPECT_FALSE(patch_set_plausible(path.c_str()));
    // A waveform must fit in what is left of its patch after the headers,
    // not merely in the whole patch.
    harness::write_file(
        path, patches_with_first_waveform([](size_t size) { return uint32_t(size - 239 - 96 + 1); }));
    EXPECT_FALSE(patch_set_plausible(path.c_str())) << "one byte past the patch's end";
    // Patches of one waveform of four bytes, whole and cut short.
    using datafile_bytes::be32;
    auto patch_set = [](const std::string& patch) {
        return "slh.ALL." + be32(1) + "PAT " + be32(uint32_t(patch.size())) + be32(uint32_t(patch.size())) +
               patch;
    };
    std::string whole(239 + 96 + 4, '\0');
    whole[198] = 1;      // waveforms
    whole[239 + 8] = 4;  // the first one's length
    const struct {
        const char* what;
        std::string patch;
        bool plausible;
    } cases[] = {
        {"one waveform, whole", whole, true},
        {"shorter than its header", whole.substr(0, 10), false},
        {"its waveform's header cut short", whole.substr(0, 239 + 50), false},
    };
    for (const auto& c : cases) {
        harness::write_file(path, patch_set(c.patch));
        EXPECT_EQ(patch_set_plausible(path.c_str()), c.plausible) << c.what;
    }
    unlink(path.c_str());
}

// The patch set holds the tune's instruments under their General MIDI
// numbers, read as DIGMID reads its index: programs numbered from 1, the drum
// kit by note inside a multipatch block numbered 129. The tune plays the electric piano
// (program 4), glockenspiel (9), acoustic bass (32), strings (48) and flute
// (73), and on channel 10 the kick (36), side stick (37), closed hi-hat (42)
// and crash (49); pat2dat always adds the grand piano (0), DIGMID's fallback.
// freepats names each file by its number counted from 0.
TEST(PatchSet, HoldsExactlyTheTunesInstrumentsUnderTheirNumbers) {
    const std::string patches = harness::read_file(MRV_DATA_DIR "/patches.dat");
    std::string index;
    std::set<std::string> packed;
    for (const auto& o : datafile_bytes::objects(patches)) {
        if (o.name == "default_cfg") index = patches.substr(o.body, o.size);
        if (patches.compare(o.header, 4, "PAT ") == 0) packed.insert(o.name);
    }
    ASSERT_FALSE(index.empty()) << "no index in the patch set";
    std::map<int, std::string> programs, drums;
    bool in_drums = false;
    std::istringstream lines(index);
    for (std::string line; std::getline(lines, line);) {
        std::replace(line.begin(), line.end(), '=', ' ');
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (first.empty() || first[0] == '#') continue;
        if (first == "end_multipatch") in_drums = false;
        if (first.find_first_not_of("0123456789") != std::string::npos || second.empty()) continue;
        if (second == "begin_multipatch") {
            // DIGMID keeps the kit's notes from the block's number less one,
            // and strikes drum N as instrument 128 + N: any other number
            // silences or swaps every drum.
            EXPECT_EQ(first, "129") << "the drum kit's block is numbered " << first;
            in_drums = true;
            continue;
        }
        const int n = std::stoi(first);
        if (in_drums)
            drums[n] = second;
        else
            programs[n - 1] = second;
    }
    std::set<std::string> wanted;
    auto expect = [&](std::map<int, std::string>& table, int number, const char* folder) {
        char prefix[32];
        snprintf(prefix, sizeof prefix, "%s/%03d_", folder, number);
        const std::string file = table[number];
        EXPECT_EQ(file.rfind(prefix, 0), 0u) << folder << " " << number << " is read as '" << file << "'";
        EXPECT_TRUE(packed.count(file)) << file << " is not in the patch set";
        wanted.insert(file);
    };
    for (int program : {0, 4, 9, 32, 48, 73}) expect(programs, program, "Tone_000");
    for (int note : {36, 37, 42, 49}) expect(drums, note, "Drum_000");
    EXPECT_EQ(packed, wanted) << "the patch set holds what the tune does not play, or misses what it does";
}

class ImplausiblePatchSet : public ::testing::TestWithParam<const char*> {};

TEST_P(ImplausiblePatchSet, MeansNoMusic) {
    if (harness::game_made()) GTEST_SKIP() << "needs a process of its own";
    unlink("patches.dat");
    if (std::string(GetParam()) == "Fifo")
        ASSERT_EQ(mkfifo("patches.dat", 0644), 0);
    else
        harness::write_file("patches.dat", patches_with_huge_waveform());
    GFX& gfx = *harness::make_game().gfx;
    EXPECT_EQ(midi_driver->id, MIDI_NONE);
    gfx.midi_play(item_music);
    gfx.midi_stop();
}

INSTANTIATE_TEST_SUITE_P(PatchSets, ImplausiblePatchSet, ::testing::Values("HugeWaveform", "Fifo"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) {
        harness::enter_play_dir();
        // A digital driver, without which DIGMID would never be chosen at all.
        harness::route_audio_to_home();
    }
    return RUN_ALL_TESTS();
}

namespace {

// A datafile of one object, as dat writes it uncompressed.
std::string one_object(const char* type, const std::string& body) {
    using datafile_bytes::be32;
    return "slh.ALL." + be32(1) + type + be32(uint32_t(body.size())) + be32(uint32_t(body.size())) + body;
}

bool accepted(const std::string& bytes) {
    const std::string path = harness::fresh_dir("kinds") + "/one.dat";
    harness::write_file(path, bytes);
    return check_datafile(path.c_str()).well_formed;
}

// Compiled sprites are stored as bitmaps and checked as such (Allegro frees
// a damaged one twice); RLE sprites and fonts, which the game never uses and
// whose content goes unchecked, are refused.
TEST(OtherKinds, SpritesAreCheckedAsBitmapsAndFontsRefused) {
    using datafile_bytes::be16;
    const std::string two_pixels = be16(16) + be16(2) + be16(1) + std::string(4, '\x11');
    const std::string one_pixel_short = be16(16) + be16(2) + be16(1) + std::string(2, '\x11');
    EXPECT_TRUE(accepted(one_object("BMP ", two_pixels)));
    EXPECT_TRUE(accepted(one_object("CMP ", two_pixels)));
    EXPECT_TRUE(accepted(one_object("XCMP", two_pixels)));
    EXPECT_FALSE(accepted(one_object("CMP ", one_pixel_short)));
    EXPECT_FALSE(accepted(one_object("XCMP", one_pixel_short)));
    EXPECT_FALSE(accepted(one_object("RLE ", two_pixels)));
    EXPECT_FALSE(accepted(one_object("FONT", two_pixels)));
    EXPECT_TRUE(accepted(one_object("DATA", "anything")));
    // What the fuzzer found: a file whose damaged compiled sprite made
    // Allegro's loader free memory twice, and an object of the type Allegro
    // marks its empty loader slots with, whose loading calls no loader at all.
    EXPECT_FALSE(accepted(harness::read_file(MRV_FUZZ_CORPUS "/datafile/damaged-compiled-sprite")));
    EXPECT_FALSE(accepted(one_object("\xFF\xFF\xFF\xFF", "")));
    EXPECT_FALSE(accepted(harness::read_file(MRV_FUZZ_CORPUS "/datafile/end-type-object")));
    // A property of that type ends Allegro's property list early, so the
    // loader never frees it; other properties are allowed.
    using datafile_bytes::be32;
    const std::string prop = std::string("prop") + "NAME" + be32(3) + "one";
    EXPECT_TRUE(accepted("slh.ALL." + be32(1) + prop + "DATA" + be32(1) + be32(1) + "x"));
    EXPECT_FALSE(accepted(harness::read_file(MRV_FUZZ_CORPUS "/datafile/end-type-property")));
}

// Each field of an object must lie inside the file and say something
// Allegro can load; a compressed object's stream is read as Allegro reads
// it, to the length it claims and no further.
TEST(OtherKinds, FieldsOutsideTheFileOrBeyondAllegroAreRefused) {
    using datafile_bytes::be16;
    using datafile_bytes::be32;
    const std::string header = "slh.ALL." + be32(1);
    // A file inside a file, `depth` times, the innermost empty.
    std::function<std::string(int)> nested = [&](int depth) {
        if (depth == 0) return be32(0);
        const std::string inside = nested(depth - 1);
        return be32(1) + "FILE" + be32(uint32_t(inside.size())) + be32(uint32_t(inside.size())) + inside;
    };
    const struct {
        const char* what;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"one byte of data", header + "DATA" + be32(1) + be32(1) + "x", true},
        {"no data, its unpacked size cut short by a byte", header + "DATA" + be32(0) + be32(0).substr(0, 3),
         false},
        {"an object longer than the file", header + "DATA" + be32(5) + be32(5) + "ab", false},
        {"stored and unpacked sizes that differ", header + "DATA" + be32(1) + be32(2) + "x", false},
        {"a compressed object unpacking short of its claim",
         header + "DATA" + be32(2) + be32(uint32_t(-5)) +
             "\xFF"
             "a",
         false},
        {"a nested file with a byte after its objects", header + "FILE" + be32(5) + be32(5) + be32(0) + "z",
         false},
        {"files nested three deep", "slh.ALL." + nested(3), true},
        {"files nested ten deep", "slh.ALL." + nested(10), false},
        {"packed as a whole", "slh!" + std::string("\xFF", 1) + "ALL." + be32(0), true},
        {"packed as a whole, of another magic inside", "slh!" + std::string("\xFF", 1) + "ALL?" + be32(0),
         false},
        {"another magic", "slh?ALL." + be32(1) + "DATA" + be32(1) + be32(1) + "x", false},
        {"a bitmap of no width", one_object("BMP ", be16(16) + be16(0) + be16(1)), false},
        {"a bitmap of 12 bits a pixel", one_object("BMP ", be16(12) + be16(2) + be16(1)), false},
        // A literal, then a match of which only one of its two bytes is
        // left: the byte after the object is not part of it.
        {"a compressed byte, then half a match",
         header + "DATA" + be32(3) + be32(uint32_t(-1)) +
             std::string("\xFD"
                         "a"
                         "\x00"
                         "\x10",
                         4),
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(accepted(c.bytes), c.accepted) << c.what;
    // Objects are placed, for reading later, only in a file without nested
    // files, whose offsets are the file's own.
    const std::string path = harness::fresh_dir("kinds") + "/nested.dat";
    harness::write_file(path, "slh.ALL." + be32(2) + "DATA" + be32(1) + be32(1) + "x" + nested(1).substr(4));
    const DatafileFacts facts = check_datafile(path.c_str());
    EXPECT_TRUE(facts.well_formed);
    EXPECT_TRUE(facts.objects.empty());
}

}  // namespace
