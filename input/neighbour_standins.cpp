// Stand-ins for the overlay's and the game patches' answers until those land: no overlay window is
// open, the player is not in the game proper, and the quit prompt leaves every pad record as it is.
#include "input/neighbours.h"

namespace app {
bool MenuOpen() { return false; }
}  // namespace app

extern "C" {
int kestr_MenuOpen() { return 0; }
int kestr_InGame() { return 0; }
void kestr_QuitPad(uint32_t, uint32_t) {}
}
