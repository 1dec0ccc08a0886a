// The objects of the asset file, in position order: the name the code uses,
// the kind of object, the stem of the generated file it is packed from,
// when the game needs it (at_start, or after_menu: read once the menu is on
// screen) and how a bitmap is drawn (masked, or whole: a panel without a
// transparent pixel, copied, as a masked draw would test each of its pixels
// for nothing). Everything else follows from this one list: the enum, the
// kinds the game checks, the generator's file names and the build's packing
// recipe (the build reads the list too, so keep one X(...) per line).
#pragma once

#include <string>

#define MRV_ASSET_ITEMS(X)                                            \
    X(item_ring_coin, bitmap, ring, at_start, masked)                 \
    X(item_cursor, bitmap, cursor, at_start, masked)                  \
    X(item_entry_coin, bitmap, entry, at_start, masked)               \
    X(item_value_mark, bitmap, value_mark, at_start, masked)          \
    X(item_finished_sound, sample, finished, after_menu, not_drawn)   \
    X(item_game_over_sound, sample, game_over, after_menu, not_drawn) \
    X(item_background, bitmap, background, after_menu, whole)         \
    X(item_title, bitmap, title, at_start, whole)                     \
    X(item_take_sound, sample, take, at_start, not_drawn)             \
    X(item_menu_mark, bitmap, menu_mark, at_start, masked)            \
    X(item_music, midi, music, at_start, not_drawn)                   \
    X(item_startup_sound, sample, startup, at_start, not_drawn)

// Positions of the objects in the asset file.
enum AssetItem {
#define MRV_ITEM_NAME(name, kind, stem, load, draw) name,
    MRV_ASSET_ITEMS(MRV_ITEM_NAME)
#undef MRV_ITEM_NAME
        asset_item_count
};

enum class AssetKind { bitmap, sample, midi };

constexpr AssetKind asset_kinds[asset_item_count] = {
#define MRV_ITEM_KIND(name, kind, stem, load, draw) AssetKind::kind,
    MRV_ASSET_ITEMS(MRV_ITEM_KIND)
#undef MRV_ITEM_KIND
};

enum class AssetLoad { at_start, after_menu };
constexpr AssetLoad asset_loads[asset_item_count] = {
#define MRV_ITEM_LOAD(name, kind, stem, load, draw) AssetLoad::load,
    MRV_ASSET_ITEMS(MRV_ITEM_LOAD)
#undef MRV_ITEM_LOAD
};

enum class AssetDraw { masked, whole, not_drawn };
constexpr AssetDraw asset_draws[asset_item_count] = {
#define MRV_ITEM_DRAW(name, kind, stem, load, draw) AssetDraw::draw,
    MRV_ASSET_ITEMS(MRV_ITEM_DRAW)
#undef MRV_ITEM_DRAW
};

// The generated file an item is packed from: "i" and its two-digit
// position, its stem, and the extension of its kind ("i06_background.bmp").
// dat names each object after its file, so the names sort in position order.
inline std::string asset_source_file(int item) {
    static const char* const stems[asset_item_count] = {
#define MRV_ITEM_STEM(name, kind, stem, load, draw) #stem,
        MRV_ASSET_ITEMS(MRV_ITEM_STEM)
#undef MRV_ITEM_STEM
    };
    static const char* const extensions[] = {".bmp", ".wav", ".mid"};
    const std::string position = std::to_string(item);
    return "i" + std::string(2 - position.size(), '0') + position + "_" + stems[item] +
           extensions[static_cast<int>(asset_kinds[item])];
}
