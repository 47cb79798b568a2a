// Stand-ins for the overlay's and the game patches' answers until those land: no overlay window is
// open, the player is not in the game proper, and the quit prompt leaves every pad record as it is.
// Until the overlay's own message hook is there, the game window hands its messages to the
// keyboard and mouse state directly (never consuming one).
#include "app/fb_window.h"
#include "input/input.h"
#include "input/neighbours.h"

namespace app {
bool MenuOpen() { return false; }
}  // namespace app

extern "C" {
int kestr_MenuOpen() { return 0; }
int kestr_InGame() { return 0; }
void kestr_QuitPad(uint32_t, uint32_t) {}
}

namespace {
int input_messages(void* window, uint32_t msg, uint64_t wp, int64_t lp) {
  app::InputMessage(window, msg, wp, lp);
  return 0;
}
struct InstallMessageHook {
  InstallMessageHook() { xbox_FramebufferWindowSetMsgHook(&input_messages); }
} s_install;
}  // namespace
