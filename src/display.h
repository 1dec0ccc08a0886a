#pragma once

// Allegro's X11 keyboard and timer crash without a display, so the game
// asks first. The connection is held until Allegro has its own: an X server
// that resets when its last client leaves (as Xvfb does) would otherwise
// refuse Allegro while it resets.
bool hold_x_display();
void release_x_display();
