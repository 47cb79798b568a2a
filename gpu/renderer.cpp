// The renderer's factories and the device CreateBackend builds on.
#include "gpu/renderer.h"

#include <atomic>

#include "gpu/d3d12_backend.h"

namespace gpu {
namespace {
std::atomic<DeviceFactory> g_device_factory{nullptr};
}  // namespace

void SetDeviceFactory(DeviceFactory factory) { g_device_factory.store(factory); }

std::unique_ptr<Backend> CreateBackendOn(std::unique_ptr<Device> device) {
  return std::make_unique<D3D12Backend>(std::move(device));
}

std::unique_ptr<Backend> CreateBackend() {
  DeviceFactory f = g_device_factory.load();
  return CreateBackendOn(f ? f() : MakePlatformDevice());
}

#if !defined(_WIN32)
// No graphics device is built for Linux yet: Init reports it and answers false.
std::unique_ptr<Device> MakePlatformDevice() { return nullptr; }
#endif

}  // namespace gpu
