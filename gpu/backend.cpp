// The base behaviour of the renderer interface.
#include "gpu/backend.h"

namespace gpu {

Backend::~Backend() = default;
bool Backend::DeliverLate(u32) { return false; }
void Backend::RecordLate(u32) {}
void Backend::Occlusion(const State&, const float*) {}
u32 Backend::Fence() { return ++fence_count; }
bool Backend::FencePending(u32) { return false; }
void Backend::WaitFence(u32) {}
bool Backend::Busy(u32) { return false; }
void Backend::WaitResource(u32) {}

}  // namespace gpu
