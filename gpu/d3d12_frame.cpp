// The backend's frame turn and the operations whose recording the draw path and the final frame
// add: until they do, draws record nothing and a present shows the back buffer as it stands.
#include "gpu/d3d12_backend.h"

namespace gpu {

void D3D12Backend::Present(const Surface&, bool) {
  if (!live()) return;
  g_gs.frames++;
  Submit(false);
  if (!live()) return;
  bool vsync = host.vsync();
  device_->PresentSwapChain(vsync ? 1 : 0, !vsync && allow_tearing_);
  NextFrame();
}

void D3D12Backend::Draw(const State&, u32, u32, u32, const u8*) {}

void D3D12Backend::SyncLate(u32 address) {
  if (!DeliverLate(address)) Sync(address, 0);
  RecordLate(address);
}

}  // namespace gpu
