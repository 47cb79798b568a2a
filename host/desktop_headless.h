// Controls of the headless desktop (Linux builds only): what the screen, the display and the
// monitor report, the tick, and a view of the window as the window thread left it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/desktop.h"

namespace kx::desktop::headless {

void set_screen(int w, int h);
// The display's enumerable modes and its current mode.
void set_modes(const std::vector<std::pair<uint32_t, uint32_t>>& modes, std::pair<uint32_t, uint32_t> current);
void set_monitor(const Monitor& m);
// Sizes change_mode refuses.
void refuse_mode(uint32_t w, uint32_t h);
// A fixed tick (nullopt: the real one).
void set_tick(std::optional<uint64_t> ms);
// The next create_window fails.
void fail_next_create();

struct WindowView {
  bool exists = false;
  bool popup = false;
  bool topmost = false;
  bool visible = false;
  Rect rect;            // outer rectangle
  std::u16string title;
  int system_menus = 0;  // times a keyboard menu reached the default procedure
};
WindowView view(Window w);
// Mode changes made and restored so far, in order: "device WxH" and "device restored".
std::vector<std::string> mode_log();

}  // namespace kx::desktop::headless
