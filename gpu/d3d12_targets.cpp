// Render targets of console surfaces: creation to fit the surface, binding for a draw, console CPU
// writes found and drawn over the target, and the single-sampled feedback copy.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/d3d12_backend.h"
#include "gpu/dirty.h"
#include "gpu/guest_range.h"
#include "gpu/shader_keys.h"
#include "gpu/texture.h"
#include "runtime/xbox_memory_layout.h"

namespace gpu {

namespace {

LogBudget g_overlay_lines{4};
constexpr u32 kZEnable = 143;
constexpr u32 kStencilEnable = 144;

u32 Align64(u64 v) {
  u64 r = (v + 63) & ~u64(63);
  return r > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(r);
}
const u8* GuestBytes(u32 address) { return xbox_GetMemoryBase() + address; }

}  // namespace

// Shared by every message about a multisampled depth target that cannot be read.
LogBudget g_ms_depth_lines{4};

u64 D3D12Backend::Fingerprint(u32 address, u32 bytes) {
  u64 h = Hash(&bytes, 4, kPipelineSeed);
  if (!bytes || !GuestRangeOk(address, bytes)) return h;
  const u8* p = GuestBytes(address);
  if (bytes <= 65536) return Hash(p, bytes, h);
  for (u64 i = 0; i < 64; i++) h = Hash(p + i * (u64(bytes) - 64) / 63, 64, h);
  return h;
}

D3D12Backend::Target* D3D12Backend::FindTarget(const Surface& surface, bool depth) {
  if (!surface.resource) return nullptr;
  auto it = targets_.find(TargetKey(surface.data, depth));
  if (it == targets_.end()) return nullptr;
  u32 w = 0, h = 0;
  SurfaceSize(surface, w, h);
  Target* t = it->second.get();
  return t->width == w && t->height == h ? t : nullptr;
}

D3D12Backend::Target* D3D12Backend::EnsureTarget(const Surface& surface, bool depth) {
  if (!live() || !surface.resource) return nullptr;
  u64 key = TargetKey(surface.data, depth);
  u32 w = 0, h = 0;
  SurfaceSize(surface, w, h);
  auto it = targets_.find(key);
  if (it != targets_.end()) {
    Target* t = it->second.get();
    if (t->width == w && t->height == h) return t;
    if (bound_color == key || bound_depth == key) bound_color = bound_depth = 0;
    if (depth) {
      GiveDsv(t->slot);
    } else {
      GiveRtv(t->slot);
    }
    Retire(t->resource);
    Retire(t->copy);
    if (!depth) {
      // Late copies of the old size must not be delivered for the new one.
      std::lock_guard<std::mutex> l(late_lock_);
      auto late = late_.find(t->address);
      if (late != late_.end()) {
        for (DevHandle b : late->second.readback) Retire(b);
        Retire(late->second.source);
        late_.erase(late);
      }
    }
    targets_.erase(it);
  }
  auto t = std::make_unique<Target>();
  t->depth = depth;
  t->width = w;
  t->height = h;
  long sw = lroundf(float(w) * render_scale_), sh = lroundf(float(h) * render_scale_);
  t->scaled_width = sw > 0 ? u32(sw) : 1;
  t->scaled_height = sh > 0 ? u32(sh) : 1;
  t->samples = (w == guest_width_ && h == guest_height_) ? msaa_samples_ : 1;
  ImageDesc d;
  d.width = t->scaled_width;
  d.height = t->scaled_height;
  d.samples = t->samples;
  d.has_clear = true;
  if (depth) {
    d.format = dxgi::kR24G8Typeless;
    d.flags = ImageDesc::kDepthStencil;
    d.state = ResState::DepthWrite;
    d.clear[0] = 1.0f;
  } else {
    d.format = dxgi::kB8G8R8A8Unorm;
    d.flags = ImageDesc::kRenderTarget;
    d.state = ResState::RenderTarget;
  }
  t->resource = device_->CreateImage(d);
  if (!t->resource) return nullptr;
  if (!(depth ? TakeDsv(t->slot) : TakeRtv(t->slot))) {
    device_->Release(t->resource);
    return nullptr;
  }
  if (depth) {
    ViewDesc v;
    v.kind = t->samples >= 2 ? ViewDesc::kTexture2DMS : ViewDesc::kTexture2D;
    v.format = dxgi::kD24UnormS8Uint;
    device_->CreateDsv(dsv_heap_, t->slot, t->resource, &v);
    device_->ClearDsv(dsv_heap_, t->slot, 3, 1.0f, 0, 0, nullptr);
  } else {
    device_->CreateRtv(rtv_heap_, t->slot, t->resource, nullptr);
    const float zero[4] = {0, 0, 0, 0};
    device_->ClearRtv(rtv_heap_, t->slot, zero, 0, nullptr);
  }
  t->state = d.state;
  t->address = NormaliseAddress(surface.data);
  t->bytes = depth ? u32(std::min<u64>(u64(w) * h * 4, 0xFFFFFFFFu)) : u32(std::min<u64>(u64(Align64(u64(w) * 4)) * h, 0xFFFFFFFFu));
  TextureDesc desc;
  if (DescribeSurface(surface, desc)) t->limit = u32(std::min<u64>(u64(desc.pitch) * desc.height, 0xFFFFFFFFu));
  t->epoch = DirtyEpoch(t->address);
  t->hash = Fingerprint(t->address, t->bytes);
  Target* raw = t.get();
  targets_[key] = std::move(t);
  return raw;
}

bool D3D12Backend::BindTargets(const State& state) {
  Target* color = EnsureTarget(state.render_target, false);
  Target* depth = nullptr;
  if (state.render_states[kZEnable] || state.render_states[kStencilEnable])
    depth = EnsureTarget(state.depth_stencil, true);
  if (!color && !depth) return false;
  if (color && depth &&
      (color->scaled_width != depth->scaled_width || color->scaled_height != depth->scaled_height ||
       color->samples != depth->samples))
    depth = nullptr;
  if (color) {
    if (LatchCpuWrite(*color)) UploadTarget(*color, state.render_target);
    Transition(color->resource, color->state, ResState::RenderTarget);
    color->drawn = true;
  }
  if (depth) {
    Transition(depth->resource, depth->state, ResState::DepthWrite);
    depth->drawn = true;
  }
  u64 ck = color ? TargetKey(state.render_target.data, false) : 0;
  u64 dk = depth ? TargetKey(state.depth_stencil.data, true) : 0;
  if (ck == bound_color && dk == bound_depth) return true;
  u32 slot = color ? color->slot : 0;
  device_->SetRenderTargets(rtv_heap_, color ? &slot : nullptr, color ? 1 : 0, dsv_heap_,
                            depth ? i32(depth->slot) : -1);
  bound_color = ck;
  bound_depth = dk;
  return true;
}

bool D3D12Backend::LatchCpuWrite(Target& t) {
  u64 e = DirtyEpoch(t.address);
  if (t.epoch >= e) return false;
  t.epoch = e;
  u64 f = Fingerprint(t.address, t.bytes);
  if (f != t.hash) {
    t.hash = f;
    return true;
  }
  if (t.drawn || t.pixels.empty() || t.height == 0) return false;
  u32 pitch = Align64(u64(t.width) * 4);
  u64 row = u64(t.width) * 4;
  if (!GuestRangeOk(t.address, u64(pitch) * (t.height - 1) + row) || t.pixels.size() < row * t.height) return false;
  for (u32 i = 0; i < t.height; i++)
    if (std::memcmp(GuestBytes(t.address) + u64(i) * pitch, t.pixels.data() + i * row, row) != 0) return true;
  return false;
}

void D3D12Backend::UploadTarget(Target& t, const Surface& surface) {
  TextureDesc desc;
  if (!DescribeSurface(surface, desc) || Format(desc.format).depth) return;
  std::vector<u8> picture;
  u32 pitch = 0;
  bool overlay = !t.drawn && desc.width == t.width && desc.height == t.height &&
                 t.pixels.size() == u64(t.width) * t.height * 4;
  u32 w = desc.width, h = desc.height;
  if (overlay) {
    u32 console_pitch = Align64(u64(t.width) * 4);
    if (!GuestRangeOk(t.address, u64(console_pitch) * (t.height ? t.height - 1 : 0) + u64(t.width) * 4)) return;
    LogLimited(g_overlay_lines, "d3d12: CPU pixels drawn over target %08X", t.address);
    pitch = t.width * 4;
    picture.assign(size_t(pitch) * t.height, 0);
    for (u32 y = 0; y < t.height; y++) {
      const u8* row = GuestBytes(t.address) + u64(y) * console_pitch;
      for (u32 x = 0; x < t.width; x++) {
        u8* kept = t.pixels.data() + (size_t(y) * t.width + x) * 4;
        if (std::memcmp(row + x * 4, kept, 4) == 0) continue;
        std::memcpy(kept, row + x * 4, 4);
        u8* o = picture.data() + size_t(y) * pitch + x * 4;
        o[0] = kept[0];
        o[1] = kept[1];
        o[2] = kept[2];
        o[3] = 255;
      }
    }
  } else {
    u32 total = TotalSize(desc);
    if (!GuestRangeOk(desc.address, total)) return;
    if (!DecodeLevel(desc, 0, 0, GuestBytes(desc.address), total, nullptr, picture, pitch)) return;
  }
  ImageDesc id;
  id.width = w;
  id.height = h;
  id.format = dxgi::kB8G8R8A8Unorm;
  id.state = ResState::CopyDest;
  DevHandle tex = device_->CreateImage(id);
  if (!tex) return;
  u32 up_pitch = (w * 4 + 255) & ~255u;
  UploadSlice s = Upload(u64(h) * up_pitch, 512);
  if (!s) {
    Retire(tex);
    return;
  }
  for (u32 y = 0; y < h; y++) Fill(s, u64(y) * up_pitch, picture.data() + size_t(y) * pitch, u64(w) * 4);
  Footprint fp;
  fp.offset = s.offset;
  fp.format = dxgi::kB8G8R8A8Unorm;
  fp.width = w;
  fp.height = h;
  fp.row_pitch = up_pitch;
  device_->CopyBufferToImage(tex, 0, 0, 0, 0, s.resource, fp);
  device_->Barrier(tex, ResState::CopyDest, ResState::PixelShaderResource);
  Transition(t.resource, t.state, ResState::RenderTarget);
  SetBlitTarget(t.slot, t.scaled_width, t.scaled_height);
  const float whole[4] = {0, 0, 1, 1};
  BlitOptions o;
  o.keep_alpha = true;
  o.format = t.format;
  o.blend_over = overlay;
  o.samples = t.samples;
  Blit(tex, dxgi::kB8G8R8A8Unorm, whole, o);
  Retire(tex);
  t.epoch = DirtyEpoch(t.address);
  t.hash = Fingerprint(t.address, t.bytes);
}

DevHandle D3D12Backend::EnsureFeedbackCopy(Target& t) {
  if (!t.copy) {
    ImageDesc d;
    d.width = t.scaled_width;
    d.height = t.scaled_height;
    d.format = t.depth ? dxgi::kR24G8Typeless : t.format;
    d.samples = 1;
    d.state = ResState::CopyDest;
    t.copy = device_->CreateImage(d);
    if (!t.copy) return 0;
    t.copy_state = ResState::CopyDest;
  }
  u64 bytes = u64(t.scaled_width) * t.scaled_height * t.samples * 4;
  if (t.samples >= 2) {
    if (t.state == ResState::ResolveSource) {
      Transition(t.copy, t.copy_state, ResState::PixelShaderResource);
      return t.copy;
    }
    Transition(t.resource, t.state, ResState::ResolveSource);
    Transition(t.copy, t.copy_state, ResState::ResolveDest);
    device_->Resolve(t.copy, 0, t.resource, 0, t.format);
    g_gs.target_resolves++;
    g_gs.resolve_bytes += bytes;
  } else {
    Transition(t.resource, t.state, ResState::CopySource);
    Transition(t.copy, t.copy_state, ResState::CopyDest);
    device_->CopyResource(t.copy, t.resource);
    g_gs.target_copies++;
    g_gs.copy_bytes += bytes;
  }
  target_sizes[u64(t.scaled_width) << 32 | u64(t.scaled_height) << 8 | t.samples]++;
  Transition(t.copy, t.copy_state, ResState::PixelShaderResource);
  return t.copy;
}

std::pair<DevHandle, ResState*> D3D12Backend::ReadableResource(Target& t) {
  if (t.samples <= 1) return {t.resource, &t.state};
  if (!t.depth) return {EnsureFeedbackCopy(t), &t.copy_state};
  LogLimited(g_ms_depth_lines, "d3d12: multisampled depth %08X read, left out", t.address);
  return {0, &t.copy_state};
}

void D3D12Backend::DropTargets() {
  for (auto& [key, t] : targets_) {
    if (t->depth) {
      GiveDsv(t->slot);
    } else {
      GiveRtv(t->slot);
    }
    Retire(t->resource);
    Retire(t->copy);
  }
  targets_.clear();
  bound_color = bound_depth = 0;
}

void D3D12Backend::ReleaseFeatures() {
  TakeFinished();
  for (auto& [key, p] : pipelines_)
    if (p) device_->Release(p);
  pipelines_.clear();
  for (auto& [key, p] : post_pipelines_)
    if (p) device_->Release(p);
  post_pipelines_.clear();
  for (auto& [key, t] : targets_) {
    if (t->resource) device_->Release(t->resource);
    if (t->copy) device_->Release(t->copy);
  }
  targets_.clear();
  for (auto& [key, r] : late_) {
    for (DevHandle b : r.readback)
      if (b) device_->Release(b);
    if (r.source) device_->Release(r.source);
  }
  late_.clear();
}

}  // namespace gpu
