/*
 * Checks the file's structure, uses what the check found to pick the readers and the data that may
 * wait, loads it, then tests each item's kind. The deferral records are shared state in the
 * readers, so finishing must follow its own load with no other between.
 */
#include "asset_file.h"

#include "object_readers.h"
#include "datafile_check.h"

#include <vector>

namespace {

int dat_type(AssetKind kind) {
    switch (kind) {
        case AssetKind::bitmap: return DAT_BITMAP;
        case AssetKind::sample: return DAT_SAMPLE;
        case AssetKind::midi: return DAT_MIDI;
    }
    return DAT_END;
}

}  // namespace

DATAFILE* load_checked_datafile(const char* path, bool (*can_wait)(int position)) {
    const DatafileFacts facts = check_datafile(path);
    if (!facts.well_formed) return nullptr;
    use_row_bitmap_reader(!facts.other_depths);
    use_block_sample_reader();
    std::vector<long> plan;  // one entry for each object the two readers read
    // The readers take one entry per bitmap or sample in file order: bitmap, midi, sample makes
    // two. Allegro's own bitmap reader takes none, which would shift the rest.
    if (can_wait && !facts.other_depths)
        for (size_t i = 0; i < facts.objects.size(); ++i) {
            const DatafileFacts::Placed& o = facts.objects[i];
            if (o.type == DAT_BITMAP || o.type == DAT_SAMPLE)
                plan.push_back(can_wait(int(i)) ? o.offset : -1);
        }
    defer_data(plan);
    DATAFILE* data = load_datafile(path);
    // Asked first, so the refusal flag is cleared even after a failed load.
    if (bitmaps_refused() && data) {
        unload_datafile(data);
        data = nullptr;
    }
    if (!data) defer_data({});
    return data;
}

bool asset_kinds_ok(const DATAFILE* data) {
    if (!data) return false;
    // Stopping at the end marker keeps a short file from being read past its array.
    for (int i = 0; i < asset_item_count; ++i)
        if (data[i].type == DAT_END || data[i].type != dat_type(asset_kinds[i]) || !data[i].dat) return false;
    return true;
}

bool waits_for_the_menu(int item) { return asset_loads[item] == AssetLoad::after_menu; }

DATAFILE* load_asset_file(const char* path) {
    DATAFILE* data = load_checked_datafile(path, waits_for_the_menu);
    if (data && !asset_kinds_ok(data)) {
        defer_data({});
        unload_datafile(data);
        return nullptr;
    }
    return data;
}

bool finish_asset_file(const char* path, DATAFILE* data) { return read_deferred_data(path, data); }
