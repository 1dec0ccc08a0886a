#include "alfont.h"

#include <allegro.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files.h"

namespace {

FT_Library library = nullptr;

// One rendered glyph: an 8-bit mask bitmap (1 where ink) drawn with
// draw_character_ex, so Allegro does the clipping and colouring.
struct Glyph {
    BITMAP* mask = nullptr;  // null for glyphs without ink (space)
    int left = 0;            // bitmap left bearing
    int top = 0;             // bitmap top bearing (above the baseline)
    int advance = 0;         // whole pixels
    bool loaded = false;
};

struct SizeCache {
    int pixel_size = 0;  // in 1/64 pixel: the FreeType size that gives the height
    int ascent = 0;
    int descent = 0;
    std::array<Glyph, 256> glyphs{};

    ~SizeCache() {
        for (auto& g : glyphs)
            if (g.mask) destroy_bitmap(g.mask);
    }
};

int rounded(FT_Pos v) { return static_cast<int>((v + 32) >> 6); }

}  // namespace

struct ALFONT_FONT {
    FT_Face face = nullptr;
    std::vector<unsigned char> bytes;  // FreeType reads the face from memory
    std::map<int, std::unique_ptr<SizeCache>> sizes;
    SizeCache* current = nullptr;
    int face_pixel_size = 0;  // the size the FT_Face is set to now, 1/64 pixel
};

namespace {

// Sizes are kept in 1/64 pixel, so that every line height can be met.
bool set_face_pixels(ALFONT_FONT* f, int size64) {
    if (f->face_pixel_size == size64) return true;
    if (FT_Set_Char_Size(f->face, 0, size64, 72, 72) != 0) return false;
    f->face_pixel_size = size64;
    return true;
}

// Ascender and descender at the face's current size, rounded to pixels.
int ascent_now(ALFONT_FONT* f) {
    return rounded(FT_MulFix(f->face->ascender, f->face->size->metrics.y_scale));
}
int descent_now(ALFONT_FONT* f) {
    return rounded(FT_MulFix(-f->face->descender, f->face->size->metrics.y_scale));
}
int line_height(ALFONT_FONT* f) { return ascent_now(f) + descent_now(f); }

Glyph& glyph_for(ALFONT_FONT* f, SizeCache& c, unsigned char ch) {
    Glyph& g = c.glyphs[ch];
    if (g.loaded) return g;
    g.loaded = true;
    if (!set_face_pixels(f, c.pixel_size)) return g;
    if (FT_Load_Char(f->face, ch, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) return g;
    FT_GlyphSlot slot = f->face->glyph;
    g.advance = rounded(slot->advance.x);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    const FT_Bitmap& b = slot->bitmap;
    if (b.width == 0 || b.rows == 0) return g;
    g.mask = create_bitmap_ex(8, static_cast<int>(b.width), static_cast<int>(b.rows));
    if (!g.mask) return g;
    clear_to_color(g.mask, 0);
    for (unsigned row = 0; row < b.rows; ++row) {
        const unsigned char* src = b.buffer + static_cast<long>(row) * b.pitch;
        for (unsigned col = 0; col < b.width; ++col) {
            bool ink = b.pixel_mode == FT_PIXEL_MODE_MONO ? (src[col >> 3] & (0x80 >> (col & 7))) != 0
                                                          : src[col] >= 128;
            if (ink) g.mask->line[row][col] = 1;
        }
    }
    return g;
}

}  // namespace

int alfont_init() {
    if (library) return 0;
    return FT_Init_FreeType(&library) == 0 ? 0 : -1;
}

void alfont_exit() {
    if (library) FT_Done_FreeType(library);
    library = nullptr;
}

ALFONT_FONT* alfont_load_font(const char* filename) {
    if (!library || !filename) return nullptr;
    // Only a regular file of a sane size: a FIFO would block, a device
    // never end.
    std::string bytes;
    if (!read_regular(filename, max_data_bytes, bytes) || bytes.empty()) return nullptr;
    auto f = std::make_unique<ALFONT_FONT>();
    f->bytes.assign(bytes.begin(), bytes.end());
    if (FT_New_Memory_Face(library, f->bytes.data(), static_cast<FT_Long>(f->bytes.size()), 0, &f->face) != 0)
        return nullptr;
    if (!FT_IS_SCALABLE(f->face)) {
        FT_Done_Face(f->face);
        return nullptr;
    }
    return f.release();
}

void alfont_destroy_font(ALFONT_FONT* f) {
    if (!f) return;
    f->sizes.clear();
    if (f->face) FT_Done_Face(f->face);
    delete f;
}

int alfont_set_font_size(ALFONT_FONT* f, int height) {
    if (!f || height <= 0) return -1;
    auto it = f->sizes.find(height);
    if (it != f->sizes.end()) {
        f->current = it->second.get();
        return 0;
    }
    // The line height grows with the size: find the largest size whose
    // line still fits, which is the requested height unless rounding of
    // both metrics jumps past it.
    int lo = 1, hi = height * 64 * 4;
    while (lo < hi) {
        int mid = lo + (hi - lo + 1) / 2;
        if (set_face_pixels(f, mid) && line_height(f) <= height)
            lo = mid;
        else
            hi = mid - 1;
    }
    if (!set_face_pixels(f, lo) || line_height(f) > height) return -1;
    auto c = std::make_unique<SizeCache>();
    c->pixel_size = lo;
    c->ascent = ascent_now(f);
    c->descent = descent_now(f);
    f->current = c.get();
    f->sizes.emplace(height, std::move(c));
    return 0;
}

int alfont_get_font_height(const ALFONT_FONT* f) {
    return f && f->current ? f->current->ascent + f->current->descent : 0;
}

int alfont_get_font_ascent(const ALFONT_FONT* f) { return f && f->current ? f->current->ascent : 0; }

int alfont_text_length(ALFONT_FONT* f, const char* s) {
    if (!f || !f->current || !s) return 0;
    int w = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p)
        w += glyph_for(f, *f->current, *p).advance;
    return w;
}

void alfont_textout_ex(BITMAP* bmp, ALFONT_FONT* f, const char* s, int x, int y, int color, int bg) {
    if (!bmp || !f || !f->current || !s) return;
    SizeCache& c = *f->current;
    if (bg >= 0) rectfill(bmp, x, y, x + alfont_text_length(f, s) - 1, y + c.ascent + c.descent - 1, bg);
    const int baseline = y + c.ascent;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        const Glyph& g = glyph_for(f, c, *p);
        if (g.mask) draw_character_ex(bmp, g.mask, x + g.left, baseline - g.top, color, -1);
        x += g.advance;
    }
}

void alfont_textout_centre_ex(BITMAP* bmp, ALFONT_FONT* f, const char* s, int x, int y, int color, int bg) {
    alfont_textout_ex(bmp, f, s, x - alfont_text_length(f, s) / 2, y, color, bg);
}

void alfont_textout_right_ex(BITMAP* bmp, ALFONT_FONT* f, const char* s, int x, int y, int color, int bg) {
    alfont_textout_ex(bmp, f, s, x - alfont_text_length(f, s), y, color, bg);
}
