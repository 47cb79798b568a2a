// Stand-ins until the game patches' trainer and quit prompt and the renderer's shader preparation
// counters are there: no trainer window (opening it does nothing), no quit hint or prompt, nothing
// recorded or being prepared, no frame rate measured and no capture taken.
#include "app/overlay_neighbours.h"
#include "gpu/renderer.h"

namespace app {
bool TrainerOpen() { return false; }
void DrawTrainer() {}
void ToggleTrainer() {}
}  // namespace app

namespace app {
std::atomic<float> g_fps{0.0f};
}  // namespace app

namespace gpu {
std::atomic<uint8_t> g_capture{0};
std::atomic<uint32_t> g_prebuild_done{0};
std::atomic<uint32_t> g_prebuild_total{0};
std::atomic<uint32_t> g_prebuild_failed{0};
std::atomic<uint32_t> g_pipelines_recorded{0};
}  // namespace gpu

extern "C" int kestr_QuitState() { return 0; }
