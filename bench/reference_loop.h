// What the minimal reference programs share: Allegro's keyboard and a
// 60 Hz tick, as the game's loops have them, and the same window.
#pragma once

#include <allegro.h>

namespace reference {

inline volatile int ticks = 0;
inline void tick() { ++ticks; }

// After allegro_init (and any configuration of the caller's): the keyboard,
// the tick, and an 800 x 600 window in 16-bit colour. False without one.
inline bool open_window() {
    install_keyboard();
    install_timer();
    LOCK_VARIABLE(ticks);
    LOCK_FUNCTION(tick);
    install_int_ex(tick, BPS_TO_TIMER(60));
    set_color_depth(16);
    return set_gfx_mode(GFX_AUTODETECT_WINDOWED, 800, 600, 0, 0) == 0;
}

}  // namespace reference
