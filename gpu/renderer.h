// Creating the renderer: the Direct3D 12 backend (over the platform's graphics device) and the
// threaded wrapper that runs it on the render thread.
#pragma once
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

}  // namespace gpu

extern "C" {
// Takes and zeroes the render-thread time counters, in milliseconds: out[0] the title's waits on
// the render thread, out[1] the thread's execution, out[2] its presents.
void kestr_HitchRenderStats(double out[3]);
}
