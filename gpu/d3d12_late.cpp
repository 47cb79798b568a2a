// Late delivery of rendered pixels: copies of a target recorded into read-back buffers frame after
// frame, and the newest finished one written into console memory without waiting for the GPU.
#include <cstring>

#include "gpu/d3d12_backend.h"

namespace gpu {

namespace {
u32 Align256(u32 v) { return (v + 255) & ~255u; }
}  // namespace

D3D12Backend::Late* D3D12Backend::FindLate(u32 address) {
  std::lock_guard<std::mutex> l(late_lock_);
  auto it = late_.find(NormaliseAddress(address));
  return it == late_.end() ? nullptr : &it->second;
}

void D3D12Backend::RecordLate(u32 address) {
  if (!live()) return;
  auto it = targets_.find(TargetKey(address, false));
  if (it == targets_.end()) return;
  Target& t = *it->second;
  t.hash = Fingerprint(t.address, t.bytes);
  t.pixels.clear();
  std::lock_guard<std::mutex> l(late_lock_);
  Late& r = late_[t.address];
  if (r.width != t.width || r.height != t.height) {
    for (DevHandle b : r.readback) Retire(b);
    Retire(r.source);
    r = Late{};
    r.width = t.width;
    r.height = t.height;
  }
  r.limit = t.limit;
  u32 s = r.next_slot;
  if (device_->CompletedValue() < r.ready_at[s]) return;  // that slot's copy is still in flight
  ShrinkOptions o;
  o.taps = 1;
  o.scale = 1.0f;
  o.dest = r.source;
  o.dest_state = r.source_state;
  CopySource cs = PrepareCopySource(t, o);
  if (cs.intermediate && cs.intermediate != r.source) {
    Retire(r.source);
    r.source = cs.intermediate;
  }
  r.source_state = ResState::CopySource;
  if (cs.resource) RecordLateCopy(r, s, cs.resource);
}

void D3D12Backend::RecordLateCopy(Late& r, u32 s, DevHandle source) {
  u32 pitch = Align256(r.width * 4);
  u64 total = u64(pitch) * (r.height ? r.height - 1 : 0) + u64(r.width) * 4;
  if (!r.readback[s]) {
    r.readback[s] = device_->CreateBuffer({total, HeapKind::Readback, ResState::CopyDest});
    if (!r.readback[s]) return;
  }
  Footprint fp;
  fp.format = dxgi::kB8G8R8A8Unorm;
  fp.width = r.width;
  fp.height = r.height;
  fp.row_pitch = pitch;
  device_->CopyImageToBuffer(r.readback[s], fp, source, 0, nullptr);
  r.row_pitch = pitch;
  r.ready_at[s] = fence_value_ + 1;
  r.recorded[s] = frame_serial_;
  r.next_slot = (s + 1) % 3;
}

bool D3D12Backend::DeliverLate(u32 address) {
  std::lock_guard<std::mutex> l(late_lock_);
  auto it = late_.find(NormaliseAddress(address));
  if (it == late_.end() || !device_) return false;
  Late& r = it->second;
  u64 c = device_->CompletedValue();
  u64 f = frame_no.load();
  int best = -1;
  for (int s = 0; s < 3; s++) {
    if (!r.ready_at[s] || c < r.ready_at[s] || f - r.recorded[s] > 4) continue;
    if (best < 0 || r.ready_at[s] > r.ready_at[best]) best = s;
  }
  if (best < 0) return false;
  if (r.delivered >= r.ready_at[best]) return true;
  const u8* p = device_->Map(r.readback[best]);
  if (!p) return false;
  WriteRows(it->first, r.limit, p, r.width * 4, r.row_pitch, r.width, r.height);
  r.delivered = r.ready_at[best];
  return true;
}

}  // namespace gpu
