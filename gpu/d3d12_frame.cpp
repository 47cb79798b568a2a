// The backend's late-copy lock entry. Present is gpu/present.cpp, the draw path gpu/d3d12_draw.cpp.
#include "gpu/d3d12_backend.h"

namespace gpu {

void D3D12Backend::SyncLate(u32 address) {
  if (!DeliverLate(address)) Sync(address, 0);
  RecordLate(address);
}

}  // namespace gpu
