// Real audio: ALSA's default device writes to a file, and what the game
// plays must arrive there as sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "game.h"
#include "harness.h"

namespace {

std::string capture;

std::vector<int16_t> samples_from(size_t offset) {
    std::ifstream in(capture, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> s(bytes.size() / 2);
    if (!s.empty()) memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

size_t captured_bytes() { return samples_from(0).size() * 2; }

bool loud_after(size_t offset) {
    for (int16_t v : samples_from(offset))
        if (v > 2000 || v < -2000) return true;
    return false;
}

// True once a stretch of silence has been written after `offset`.
bool quiet_after(size_t offset, size_t stretch) {
    size_t run = 0;
    for (int16_t v : samples_from(offset)) {
        run = (v > 30 || v < -30) ? 0 : run + 1;
        if (run >= stretch) return true;
    }
    return false;
}

TEST(Sound, StartUpSoundReachesTheOutput) {
    harness::make_game();
    EXPECT_TRUE(harness::wait_for([] { return loud_after(0); }, std::chrono::seconds(20)));
}

TEST(Sound, MusicReachesTheOutput) {
    GFX& gfx = *harness::make_game().gfx;
    stop_sample(static_cast<SAMPLE*>(gfx.main_data[item_startup_sound].dat));
    const size_t from = captured_bytes();
    ASSERT_TRUE(harness::wait_for([&] { return quiet_after(from, 8000); }, std::chrono::seconds(20)))
        << "nothing should sound once the start-up sound is stopped";
    const size_t silent_until = captured_bytes();
    gfx.midi_play(item_music);
    EXPECT_TRUE(harness::wait_for([&] { return loud_after(silent_until); }, std::chrono::seconds(20)))
        << "no music reached the output: is the patch set found?";
    gfx.midi_stop();
}

// Peak of what was written after `offset`.
int peak_after(size_t offset) {
    int peak = 0;
    for (int16_t v : samples_from(offset)) peak = std::max(peak, std::abs(int(v)));
    return peak;
}

TEST(Sound, EffectsOverTheMusicDoNotClip) {
    GFX& gfx = *harness::make_game().gfx;
    gfx.midi_play(item_music);
    const size_t from = captured_bytes();
    ASSERT_TRUE(harness::wait_for([&] { return loud_after(from); }, std::chrono::seconds(20)));
    // Louder than the game ever gets: the start-up chime and two takes at
    // once over the music, at full volume. (The outcome sounds play with
    // the music stopped.)
    for (int item : {item_startup_sound, item_take_sound, item_take_sound}) gfx.play_sound(item);
    const size_t mixed = captured_bytes();
    ASSERT_TRUE(harness::wait_for([&] { return captured_bytes() > mixed + 4 * 22050 * 2; },
                                  std::chrono::seconds(20)));
    EXPECT_LT(peak_after(from), 30000) << "the mix comes too close to full scale";
    gfx.midi_stop();
}

int open_files() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

// Every game ends by starting the music again; hundreds of games in one run
// must not use up file descriptors (as DIGMID's patch loading once did).
TEST(Sound, RestartingTheMusicKeepsNoFilesOpen) {
    GFX& gfx = *harness::make_game().gfx;
    ASSERT_STREQ(midi_driver->name, "DIGMID");
    gfx.midi_play(item_music);
    const int before = open_files();
    for (int game = 0; game < 50; ++game) {
        gfx.midi_stop();
        gfx.midi_play(item_music);
    }
    EXPECT_EQ(open_files(), before);
    gfx.midi_stop();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) {
        harness::enter_play_dir();
        const std::string home = getenv("HOME");
        capture = home + "/audio.raw";
        harness::route_audio_to_file(capture);
    }
    return RUN_ALL_TESTS();
}
