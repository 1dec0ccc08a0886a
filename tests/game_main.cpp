// One Game per test process, as in the program, in a temporary play folder.
#include <gtest/gtest.h>

#include "harness.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!GTEST_FLAG_GET(list_tests)) {  // listing needs no display
        harness::enter_play_dir();
        harness::make_game();
    }
    return RUN_ALL_TESTS();
}
