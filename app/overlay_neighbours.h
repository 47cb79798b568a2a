// What the overlay asks of the trainer, the quit prompt and the renderer's counters.
#pragma once
#include <atomic>
#include <cstdint>

namespace app {
// The trainer window of the game patches: open, and drawn for this frame.
bool TrainerOpen();
void DrawTrainer();
}  // namespace app

namespace gpu {
// Pipelines made ahead at start: how many are done of how many.
extern std::atomic<uint32_t> g_prebuild_done;
extern std::atomic<uint32_t> g_prebuild_total;
}  // namespace gpu

extern "C" {
// The quit prompt: 0 nothing, 1 the hint, 2 the open prompt.
int kestr_QuitState();
}

namespace app {
// Opens or closes the trainer window.
void ToggleTrainer();
}  // namespace app

namespace gpu {
// Pipelines recorded in the pipeline list so far; made-ahead pipelines that failed.
extern std::atomic<uint32_t> g_pipelines_recorded;
extern std::atomic<uint32_t> g_prebuild_failed;
}  // namespace gpu
