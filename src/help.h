// Help: the manual, shown by whatever the desktop has, without holding up
// the game.
#pragma once

// Hands manual.rtf to the desktop's opener; where that fails, manual.html
// (every desktop has a browser); where that fails too, manual.txt in a
// plain window; without one, says on standard error where the manual is.
// All of it runs beside the game, which goes on at once. One manual at a
// time: a press while one is being shown, or still being started, shows
// nothing new; and what help runs ends with the game. `screen_height`, where
// known, sizes the plain window.
void show_manual(int screen_height = 0);
