// The game patches as the Direct3D 8 replacements see them until those patches are built: hooks that
// do nothing. (The frame rate the overlay reads stands in app/.)
#include "gpu/patch_hooks.h"

extern "C" {
void kestr_ClockOnSwap() {}
void kestr_TurningTick() {}
bool kestr_Sneaking() { return false; }
}
