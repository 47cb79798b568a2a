// The renderer core over the Vulkan device: its start-up (device, swap chain, heaps, root signature,
// frame contexts, the ramp texture), a flush and its shutdown run without a validation message.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include "gpu/d3d12_backend.h"
#include "tests/gpu/vulkan_device.h"

namespace vulkan_backend_test {
namespace {

using namespace gpu;

int g_window = 0;

BackendHost Host() {
  BackendHost h;
  h.window = [] { return static_cast<void*>(&g_window); };
  h.client_size = [](void*, u32& w, u32& hh) {
    w = 800;
    hh = 600;
    return true;
  };
  h.msaa = [] { return 4u; };
  h.async_shaders = [] { return false; };
  h.vsync = [] { return true; };
  h.render_scale = [](u32) { return 1.0f; };
  return h;
}

TEST(VulkanBackend, TheRendererCoreStartsFlushesAndStopsOnTheVulkanDevice) {
  auto owned = vk::MakeVulkanDevice(true);
  vk::VulkanDevice* device = owned.get();
  std::vector<std::string> messages;
  {
    auto b = std::make_unique<D3D12Backend>(std::move(owned));
    b->host = Host();
    ::testing::internal::CaptureStderr();
    bool ok = b->Init(640, 480);
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << log;
    EXPECT_NE(log.find("[QRVT] D3D12 adapter: llvmpipe"), std::string::npos) << log;
    EXPECT_NE(log.find("MSAA 4x"), std::string::npos) << log;
    b->Flush();
    messages = device->TakeMessages();
  }
  for (const std::string& m : messages) ADD_FAILURE() << m;
}

}  // namespace
}  // namespace vulkan_backend_test
#endif
