// The frame host over the settings store, the steady clock and the game window.
#include <chrono>

#include "app/fb_present.h"
#include "app/settings.h"
#include "gpu/pipeline_cache.h"
#include "gpu/present.h"
#include "host/sys.h"


namespace gpu {

FrameHost::~FrameHost() = default;

void FrameHost::Poll() { app::Poll(); }
u32 FrameHost::Brightness() { return app::Get().brightness; }
u32 FrameHost::Contrast() { return app::Get().contrast; }
bool FrameHost::DebugKeys() {
  static const bool env = kx::sys::has_env("RECOMP_DEBUG_KEYS");
  return env || app::Get().debug_keys;
}
bool FrameHost::Smaa() { return app::Get().smaa; }
float FrameHost::Aspect() { return app::Aspect(); }
void FrameHost::SaveWhenIdle() { cache::SaveWhenIdle(); }
u64 FrameHost::NowNs() {
  return u64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
                 .count());
}
void FrameHost::OverlayRead(void (*callback)(const XboxPresentInfo*, void*), void* ctx) {
  xbox_FramebufferWindowOverlayRead(callback, ctx);
}

std::unique_ptr<FrameHost> CreateFrameHost() { return std::make_unique<FrameHost>(); }

}  // namespace gpu
