// The draw path's default answers: the settings store, the input module, the game patches and the
// steady clock.
#include "gpu/draw_host.h"

#include <chrono>

#include "app/settings.h"
#include "input/input.h"

namespace gpu {

DrawHost DefaultDrawHost() {
  DrawHost h;
  h.hd_textures = [] { return kestr_HDTextures() != 0; };
  h.prompts_kbm = [] { return app_PromptsKbm() != 0; };
  h.key_binding = [](unsigned slot) { return app_KeyBinding(slot); };
  h.boot_aspect = [] { return unsigned(app::BootAspect()); };
  h.hide_save_icon = [] { return kestr_HideSaveIcon() != 0; };
  h.game_bloom = [] { return unsigned(app::Get().game_bloom); };
  h.smooth_textures = [] { return bool(app::Get().smooth_textures); };
  h.anisotropic = [] { return unsigned(app::Get().anisotropic_filtering); };
  h.ticks_ms = [] {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
  };
  h.in_game = [] { return kestr_InGame() != 0; };
  h.game_screen = [] { return kestr_GameScreen() != 0; };
  h.cutscene_screen = [] { return kestr_CutsceneScreen() != 0; };
  h.inventory = [] { return kestr_Inventory() != 0; };
  h.paused = [] { return kestr_Paused() != 0; };
  h.legal_screen = [] { return kestr_LegalScreen() != 0; };
  h.map_screen = [] { return kestr_MapScreen() != 0; };
  h.menu_movie = [] { return kestr_MenuMovie() != 0; };
  h.cutscene = [] { return kestr_Cutscene() != 0; };
  return h;
}

DrawHost& Draws() {
  static DrawHost host = DefaultDrawHost();
  return host;
}

}  // namespace gpu
