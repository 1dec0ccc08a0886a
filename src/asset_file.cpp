#include "asset_file.h"

#include "bitmap_reader.h"
#include "datafile_check.h"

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

DATAFILE* load_checked_datafile(const char* path) {
    const DatafileFacts facts = check_datafile(path);
    if (!facts.well_formed) return nullptr;
    use_row_bitmap_reader(!facts.other_depths);
    use_block_sample_reader();
    DATAFILE* data = load_datafile(path);
    if (bitmaps_refused() && data) {
        unload_datafile(data);
        return nullptr;
    }
    return data;
}

bool asset_kinds_ok(const DATAFILE* data) {
    if (!data) return false;
    for (int i = 0; i < asset_item_count; ++i)
        if (data[i].type == DAT_END || data[i].type != dat_type(asset_kinds[i]) || !data[i].dat) return false;
    return true;
}

DATAFILE* load_asset_file(const char* path) {
    DATAFILE* data = load_checked_datafile(path);
    if (data && !asset_kinds_ok(data)) {
        unload_datafile(data);
        return nullptr;
    }
    return data;
}
