// The renderer and the game patches as the Direct3D 8 replacements see them until those modules
// are built: a renderer that cannot initialise and draws nothing, run on the calling thread, and
// hooks that do nothing.
#include <cstdio>

#include "gpu/patch_hooks.h"
#include "gpu/renderer.h"

namespace gpu {

namespace {
class NoRenderer final : public Backend {
 public:
  bool Init(u32, u32) override { return false; }
  void Clear(const State&, u32, const u8*, u32, u32, float, u32) override {}
  void Draw(const State&, u32, u32, u32, const u8*) override {}
  void Copy(const Surface&, const Surface&, u32, u32, u32) override {}
  void Present(const Surface&, bool) override {}
  void Sync(u32, u32) override {}
  void SyncLate(u32) override {}
  void Flush() override {}
  void SetGamma(const u8*) override {}
};
}  // namespace

std::unique_ptr<Backend> CreateBackend() { return std::make_unique<NoRenderer>(); }
std::unique_ptr<Backend> CreateThreadedBackend(std::unique_ptr<Backend> backend) { return backend; }

std::atomic<uint8_t> g_capture{0};
std::atomic<int> g_capture_bursts{0};

void RequestCaptureBurst(const char* name, int frames) {
  if (frames < 1) frames = 1;
  if (frames > 16) frames = 16;
  fprintf(stderr, "[QRVT] capture burst of %d frames into %s: no renderer to capture with\n", frames,
          name ? name : "");
}

}  // namespace gpu

namespace app {
std::atomic<float> g_fps{0.0f};
}  // namespace app

extern "C" void kestr_HitchRenderStats(double out[3]) { out[0] = out[1] = out[2] = 0.0; }

extern "C" {
void kestr_ClockOnSwap() {}
void kestr_TurningTick() {}
bool kestr_Sneaking() { return false; }
}
