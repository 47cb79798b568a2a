// Stand-ins for the game patches' answers until those land: the player is not in the game proper,
// and the quit prompt leaves every pad record as it is.
#include "input/neighbours.h"

extern "C" {
int kestr_InGame() { return 0; }
void kestr_QuitPad(uint32_t, uint32_t) {}
}
