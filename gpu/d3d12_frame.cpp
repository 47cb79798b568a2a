// The backend's draw operation, whose recording the draw path adds: until it does, draws record
// nothing.
#include "gpu/d3d12_backend.h"

namespace gpu {

void D3D12Backend::Draw(const State&, u32, u32, u32, const u8*) {}

void D3D12Backend::SyncLate(u32 address) {
  if (!DeliverLate(address)) Sync(address, 0);
  RecordLate(address);
}

}  // namespace gpu
