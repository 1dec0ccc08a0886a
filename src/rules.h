// The numbers the rules fix, for the flow, the screens and the clock alike.
#pragma once

constexpr int turns_per_game = 15;
constexpr int ticks_per_second = 60;  // the logic's fixed rate
constexpr int seconds_per_turn = 30;

// How long each outcome screen stays, in ticks: 7.5 s and 6.3 s.
constexpr int game_over_ticks = 450;
constexpr int finished_ticks = 378;
