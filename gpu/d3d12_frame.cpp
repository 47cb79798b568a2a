// The backend's frame turn: until the final frame is built, a present shows the back buffer as it
// stands. The draw path is gpu/d3d12_draw.cpp.
#include "gpu/d3d12_backend.h"

namespace gpu {

void D3D12Backend::Present(const Surface& surface, bool) {
  if (!live()) return;
  g_gs.frames++;
  Submit(false);
  if (!live()) return;
  bool vsync = host.vsync();
  device_->PresentSwapChain(vsync ? 1 : 0, !vsync && allow_tearing_);
  NextFrame();
  EvictTextures();
  CaptureAtPresent(surface);
}

void D3D12Backend::SyncLate(u32 address) {
  if (!DeliverLate(address)) Sync(address, 0);
  RecordLate(address);
}

}  // namespace gpu
