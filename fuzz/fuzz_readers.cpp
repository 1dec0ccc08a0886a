// Fuzz targets for the two save-file readers, the asset file check, and the
// MIDI and sample checks (media: the first byte picks which, the rest is an
// object's body).
// Built with clang's libFuzzer by scripts/fuzz; one target per READER.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "datafile_check.h"
#include "saves.h"

#if defined(MRV_FUZZ_DATAFILE)
#include <allegro.h>

#include "asset_file.h"
#endif

namespace {

// The readers open files by name, as the game does.
const std::string& input_path() {
    static const std::string path = [] {
        const char* tmp = getenv("TMPDIR");
        std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/mrv-fuzz-" + std::to_string(getpid());
        return p;
    }();
    return path;
}

void write_input(const uint8_t* data, size_t size) {
    FILE* f = fopen(input_path().c_str(), "wb");
    if (!f) return;
    fwrite(data, 1, size, f);
    fclose(f);
}

}  // namespace

#if defined(MRV_FUZZ_DATAFILE)
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(16);  // as the game's window
    return 0;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(MRV_FUZZ_MEDIA)
    if (size > 0) {
        if (data[0] & 1)
            sample_plausible(data + 1, size - 1);
        else
            midi_plausible(data + 1, size - 1);
    }
    return 0;
#endif
    write_input(data, size);
#if defined(MRV_FUZZ_HISCORE)
    int hiscore = 77;
    read_hiscore(input_path().c_str(), hiscore);
#elif defined(MRV_FUZZ_ENTRIES)
    int values[4] = {1, 2, 3, 4};
    read_entries(input_path().c_str(), values);
#elif defined(MRV_FUZZ_DATAFILE)
    // What the check accepts goes on to Allegro's loader, as in the game:
    // "accepted, yet the loader crashes" is the fault to find.
    if (DATAFILE* data = load_checked_datafile(input_path().c_str())) unload_datafile(data);
#endif
    return 0;
}
