#pragma once

#include <chrono>
#include <string>

// Allegro's X11 keyboard and timer crash without a display, so the game
// asks first. The connection is held until Allegro has its own: an X server
// that resets when its last client leaves (as Xvfb does) would otherwise
// refuse Allegro while it resets.
// A server that has not answered in this long is taken for none.
constexpr std::chrono::seconds x_answer_wait{3};
bool hold_x_display();
void release_x_display();
// Why no display could be had, for the message that follows "Morvath needs
// an X display": DISPLAY unset, nothing answering where it points, or an X
// server that answered and refused the game (no authorisation for it), or
// one that accepted the connection and never answered.
std::string why_no_x_display();

// Should the X server go away under the game, Xlib calls this handler: the
// game says so on stderr and ends with status 1 at once, instead of letting
// Xlib's exit run Allegro's teardown against a dead connection (which
// aborts). The saves are always whole on disk, so nothing is lost.
void end_when_x_display_is_lost();

// The window's identity for the desktop: its class (WM_CLASS "morvath",
// which the desktop entry names), set before allegro_init makes the window,
// and once the window is open its icon (_NET_WM_ICON, in four sizes), its
// process (_NET_WM_PID) and its machine (WM_CLIENT_MACHINE).
void name_the_window_class();
void give_the_window_its_icon();

// Allegro's keyboard, without the locale's compose table: the game reads
// keys, never text, and X's input method would parse that table first
// (half a megabyte in a UTF-8 locale, a fifth of the whole start's work).
void install_keys();

// Takes the X server's waiting events (keys, focus, the close button) now,
// once it has done all the game sent it (a round trip), as Allegro's own
// thread does only every 10 ms.
void take_x_events();
