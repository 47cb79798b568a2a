// What the Direct3D 8 replacements use of the renderer besides its interface: the factories, the
// frame-capture requests and the figures its present keeps.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "gpu/backend.h"

namespace gpu {

// A new, uninitialised renderer.
std::unique_ptr<Backend> CreateBackend();
// The renderer wrapped so that its work runs on the render thread.
std::unique_ptr<Backend> CreateThreadedBackend(std::unique_ptr<Backend> backend);

// A burst of frame captures into the named folder (frames clamped to 1..16).
void RequestCaptureBurst(const char* name, int frames);
// Set to 1 to capture the next presented frame.
extern std::atomic<uint8_t> g_capture;
// Capture bursts counted by the renderer's present.
extern std::atomic<int> g_capture_bursts;

}  // namespace gpu

namespace app {
// Frames per second measured by the renderer's present.
extern std::atomic<float> g_fps;
}  // namespace app

// The render thread's times since the previous call (waits of the game thread, execution,
// present; milliseconds), reset by the call.
extern "C" void kestr_HitchRenderStats(double out[3]);
