#pragma once

// True when an X display can be opened. Allegro's X11 keyboard and timer
// crash without one, so the game asks first.
bool x_display_reachable();
