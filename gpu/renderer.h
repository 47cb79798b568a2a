// Creating the renderer: the Direct3D 12 backend (over the platform's graphics device) and the
// threaded wrapper that runs it on the render thread; and what the Direct3D 8 replacements use of
// the renderer besides its interface: the frame-capture requests and the figures its present keeps.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "gpu/backend.h"
#include "gpu/device.h"

namespace gpu {

// A new Direct3D 12 backend with every member at its default; it creates no device object yet.
std::unique_ptr<Backend> CreateBackend();
// The same over a given device (the tests' recording device, later devices).
std::unique_ptr<Backend> CreateBackendOn(std::unique_ptr<Device> device);
// Takes ownership of the backend and returns the wrapper that queues every call for the render
// thread "render", which it starts.
std::unique_ptr<Backend> CreateThreadedBackend(std::unique_ptr<Backend> backend);

// The device CreateBackend builds on: the platform's own (Direct3D 12 on Windows, none on Linux)
// unless a factory is installed; null restores the platform's.
using DeviceFactory = std::unique_ptr<Device> (*)();
void SetDeviceFactory(DeviceFactory factory);
std::unique_ptr<Device> MakePlatformDevice();

// What happens when the device is lost: the handler gets a one-line description. The default
// shows it and ends the program (a lost device never comes back and every wait would hang).
using LostDeviceHandler = void (*)(const char* message);
void SetLostDeviceHandler(LostDeviceHandler handler);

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

extern "C" {
// Takes and zeroes the render-thread time counters, in milliseconds: out[0] the title's waits on
// the render thread, out[1] the thread's execution, out[2] its presents.
void kestr_HitchRenderStats(double out[3]);
}
