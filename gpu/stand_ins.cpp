// The renderer's counters and the game patches as the Direct3D 8 replacements see them until those
// modules are built: capture requests that say there is nothing to capture with, and hooks that do
// nothing. (The capture request flag and the frame rate the overlay reads stand in app/.)
#include <cstdio>

#include "gpu/patch_hooks.h"
#include "gpu/renderer.h"

namespace gpu {

std::atomic<int> g_capture_bursts{0};

void RequestCaptureBurst(const char* name, int frames) {
  if (frames < 1) frames = 1;
  if (frames > 16) frames = 16;
  fprintf(stderr, "[QRVT] capture burst of %d frames into %s: no renderer to capture with\n", frames,
          name ? name : "");
}

}  // namespace gpu

extern "C" {
void kestr_ClockOnSwap() {}
void kestr_TurningTick() {}
bool kestr_Sneaking() { return false; }
}
