// A small TrueType text layer for Allegro 4 bitmaps, built on FreeType 2.
//
// Sizes are line heights in pixels (ascender plus descender), y is the top
// of the line, and glyphs are rendered without antialiasing. Rendered glyphs
// are cached per size, so switching sizes back and forth costs nothing once
// each size has been used.
#pragma once

struct BITMAP;

struct ALFONT_FONT;

// Starts FreeType. Returns 0 on success.
int alfont_init();
// Stops FreeType; fonts must have been destroyed first.
void alfont_exit();

// Loads a TrueType font; returns nullptr for a missing, unreadable or
// malformed file.
ALFONT_FONT* alfont_load_font(const char* filename);
void alfont_destroy_font(ALFONT_FONT* f);

// Sets the line height in pixels for the following draws. Returns 0 on
// success, -1 if no pixel size of the face gives that height.
int alfont_set_font_size(ALFONT_FONT* f, int height);
int alfont_get_font_height(const ALFONT_FONT* f);
// Line metrics at the current size, in whole pixels.
int alfont_get_font_ascent(const ALFONT_FONT* f);
// Advance width of the text at the current size, in whole pixels.
int alfont_text_length(ALFONT_FONT* f, const char* s);

// Text in colour `color`; `bg` -1 leaves the background transparent,
// otherwise the text's line box is filled with it first.
void alfont_textout_ex(BITMAP* bmp, ALFONT_FONT* f, const char* s, int x, int y, int color, int bg);
void alfont_textout_centre_ex(BITMAP* bmp, ALFONT_FONT* f, const char* s, int x, int y, int color, int bg);
void alfont_textout_right_ex(BITMAP* bmp, ALFONT_FONT* f, const char* s, int x, int y, int color, int bg);
