// The game patches' per-frame hooks that the Swap replacement calls.
#pragma once

extern "C" {
// At every finished present, before any statistics.
void kestr_ClockOnSwap();
// After the game window is told of the flip, before pacing.
void kestr_TurningTick();
// True while the game runs at half rate for wall sneaking.
bool kestr_Sneaking();
}
