// The objects of the asset file, in position order: the name the code uses,
// the kind of object, and the stem of the generated file it is packed from.
// Everything else follows from this one list: the enum, the kinds the game
// checks, the generator's file names and the build's packing recipe (the
// build reads the list too, so keep one X(...) per line).
#pragma once

#include <string>

#define MRV_ASSET_ITEMS(X)                     \
    X(item_ring_coin, bitmap, ring)            \
    X(item_cursor, bitmap, cursor)             \
    X(item_entry_coin, bitmap, entry)          \
    X(item_value_mark, bitmap, value_mark)     \
    X(item_finished_sound, sample, finished)   \
    X(item_game_over_sound, sample, game_over) \
    X(item_background, bitmap, background)     \
    X(item_title, bitmap, title)               \
    X(item_take_sound, sample, take)           \
    X(item_menu_mark, bitmap, menu_mark)       \
    X(item_music, midi, music)                 \
    X(item_startup_sound, sample, startup)

// Positions of the objects in the asset file.
enum AssetItem {
#define MRV_ITEM_NAME(name, kind, stem) name,
    MRV_ASSET_ITEMS(MRV_ITEM_NAME)
#undef MRV_ITEM_NAME
        asset_item_count
};

enum class AssetKind { bitmap, sample, midi };

constexpr AssetKind asset_kinds[asset_item_count] = {
#define MRV_ITEM_KIND(name, kind, stem) AssetKind::kind,
    MRV_ASSET_ITEMS(MRV_ITEM_KIND)
#undef MRV_ITEM_KIND
};

// The generated file an item is packed from: "i" and its two-digit
// position, its stem, and the extension of its kind ("i06_background.bmp").
// dat names each object after its file, so the names sort in position order.
inline std::string asset_source_file(int item) {
    static const char* const stems[asset_item_count] = {
#define MRV_ITEM_STEM(name, kind, stem) #stem,
        MRV_ASSET_ITEMS(MRV_ITEM_STEM)
#undef MRV_ITEM_STEM
    };
    static const char* const extensions[] = {".bmp", ".wav", ".mid"};
    const std::string position = std::to_string(item);
    return "i" + std::string(2 - position.size(), '0') + position + "_" + stems[item] +
           extensions[static_cast<int>(asset_kinds[item])];
}
