// The game patches' screen-state answers until those patches land: no menu movie, no game view, no
// pause and no cutscene. (kestr_InGame stands in with the input module's neighbours.)
#include "gpu/draw_host.h"

extern "C" {
int kestr_MenuMovie() { return 0; }
int kestr_GameScreen() { return 0; }
int kestr_CutsceneScreen() { return 0; }
int kestr_Inventory() { return 0; }
int kestr_Paused() { return 0; }
int kestr_LegalScreen() { return 0; }
int kestr_MapScreen() { return 0; }
int kestr_Cutscene() { return 0; }
}
