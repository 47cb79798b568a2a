// What input asks of the overlay, the settings accessors and the game patches, reached through one
// table so that tests can answer for them: whether an overlay window is open, the instant-step and
// menu-combo settings, the in-game query and the quit prompt's say over a pad record (console
// address of a gamepad record).
#pragma once
#include <cstdint>

namespace app {
bool MenuOpen();
}

extern "C" {
int kestr_MenuOpen();
int kestr_InGame();
void kestr_QuitPad(uint32_t port, uint32_t pad);
}

namespace input {
struct Neighbours {
  bool (*menu_open)();
  int (*in_game)();
  void (*quit_pad)(uint32_t port, uint32_t pad);
  int (*instant_step)();
  int (*pad_menu_combo)();
};
// The table in use (the real functions unless a test changed it).
Neighbours& neighbours();
// The real functions.
Neighbours RealNeighbours();
}  // namespace input
