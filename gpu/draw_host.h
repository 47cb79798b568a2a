// What the draw path asks of the program around it: the settings, the key bindings, the game's
// screen state and the clock. The defaults ask the settings store, the input module and the game
// patches; tests put their own answers in.
#pragma once
#include <cstdint>

namespace gpu {

struct DrawHost {
  bool (*hd_textures)();        // HD replacement textures are on
  bool (*prompts_kbm)();        // button prompts name keyboard keys now
  unsigned (*key_binding)(unsigned slot);
  unsigned (*boot_aspect)();    // 0 4:3, 1 16:9, 2 stretch
  bool (*hide_save_icon)();
  unsigned (*game_bloom)();     // percent
  bool (*smooth_textures)();
  unsigned (*anisotropic)();    // the anisotropic_filtering setting
  uint64_t (*ticks_ms)();       // GetTickCount64
  // The game's screen state.
  bool (*in_game)();
  bool (*game_screen)();
  bool (*cutscene_screen)();
  bool (*inventory)();
  bool (*paused)();
  bool (*legal_screen)();
  bool (*map_screen)();
  bool (*menu_movie)();
  bool (*cutscene)();
};
DrawHost DefaultDrawHost();
// The answers the draw path uses; DefaultDrawHost until a test replaces them.
DrawHost& Draws();

}  // namespace gpu

// The game patches' screen-state queries (non-zero while their condition holds).
extern "C" {
int kestr_MenuMovie();
int kestr_InGame();
int kestr_GameScreen();
int kestr_CutsceneScreen();
int kestr_Inventory();
int kestr_Paused();
int kestr_LegalScreen();
int kestr_MapScreen();
int kestr_Cutscene();
// Whether cutscene letterbox bars are on screen (called by the game patches).
int kestr_Letterbox();
}
