// The window sizes and fullscreen modes the settings panel offers for an aspect, and the internal
// resolutions (multiples of the console's 480 lines).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/settings.h"

namespace app {

struct Mode {
  uint32_t w, h;
  bool operator==(const Mode&) const = default;
};

struct InternalChoice {
  uint32_t height;  // 0: follow the window
  std::string label;
};

// The largest mode of the primary display (computed once).
Mode ScreenMax();
// Modes to offer for the aspect, largest first.
std::vector<Mode> ModesFor(AspectMode aspect);
// "Follow window" first, then the heights.
std::vector<InternalChoice> InternalChoices(uint32_t screen_height, uint32_t current);

// The same lists from given facts: the screen size with the display's modes and current mode, and
// the display's usable modes.
Mode ScreenMaxOf(Mode screen, const std::vector<Mode>& modes, Mode current);
std::vector<Mode> UsableModes(const std::vector<Mode>& display_modes);
std::vector<Mode> ModesForScreen(AspectMode aspect, Mode screen_max, const std::vector<Mode>& usable);

}  // namespace app
