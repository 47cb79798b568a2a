// Console clears and copies on the render targets, and reading rendered pixels back into console
// memory.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gpu/d3d12_backend.h"
#include "gpu/dirty.h"
#include "gpu/guest_range.h"
#include "runtime/xbox_memory_layout.h"

namespace gpu {

namespace {

LogBudget g_copy_skip_lines{8};
LogBudget g_row_skip_lines{1};

// A scaled game coordinate as an integer in 0..limit: clamped before the conversion, so no value
// of the game's (or NaN) reaches an undefined float-to-integer conversion.
u32 Scaled(double v, u32 limit) {
  if (!(v > 0)) return 0;
  if (v >= double(limit)) return limit;
  return u32(v);
}

Rect ScaledRect(double x1, double y1, double x2, double y2, double s, u32 w, u32 h) {
  Rect r;
  r.x1 = i32(Scaled(x1 * s, w));
  r.y1 = i32(Scaled(y1 * s, h));
  r.x2 = i32(Scaled(x2 * s, w));
  r.y2 = i32(Scaled(y2 * s, h));
  return r;
}

u32 Align256(u32 v) { return (v + 255) & ~255u; }

}  // namespace

void D3D12Backend::Clear(const State& state, u32 count, const u8* rects, u32 flags, u32 colour, float z,
                         u32 stencil) {
  if (!live()) return;
  if (cap.file) {
    CapStep(&state.render_target);
    std::fprintf(cap.file, "%04u clear rt %08X ds %08X flags %X color %08X z %.3f\n", cap.step++,
                 state.render_target.data, state.depth_stencil.data, flags, colour, double(z));
  }
  if ((flags & 1) && state.depth_stencil.data == scene.depth.data && scene.frame == frame_serial_) {
    if (Target* c = FindTarget(scene.color, false))
      if (c->scene_drawn == frame_serial_ && c->after_scene != frame_serial_) c->after_scene = frame_serial_;
    bound_color = bound_depth = 0;
  }
  Target* color = (flags & 0xF0) ? EnsureTarget(state.render_target, false) : nullptr;
  Target* depth = (flags & 3) ? EnsureTarget(state.depth_stencil, true) : nullptr;
  for (Target* t : {color, depth}) {
    if (!t) continue;
    double s = t->width ? double(t->scaled_width) / double(t->width) : 1.0;
    std::vector<Rect> list;
    if (count > 0 && rects) {
      list.reserve(count);
      for (u32 i = 0; i < count; i++) {
        i32 v[4];
        std::memcpy(v, rects + size_t(i) * 16, 16);
        list.push_back(ScaledRect(v[0], v[1], v[2], v[3], s, t->scaled_width, t->scaled_height));
      }
    } else {
      const Viewport& vp = state.viewport;
      list.push_back(ScaledRect(vp.x, vp.y, double(vp.x) + vp.width, double(vp.y) + vp.height, s, t->scaled_width,
                                t->scaled_height));
    }
    if (t->depth) {
      Transition(t->resource, t->state, ResState::DepthWrite);
      float d = !(z > 0.0f) ? 0.0f : z > 1.0f ? 1.0f : z;
      device_->ClearDsv(dsv_heap_, t->slot, flags & 3, d, u8(stencil), u32(list.size()), list.data());
    } else {
      if (LatchCpuWrite(*t)) UploadTarget(*t, state.render_target);
      Transition(t->resource, t->state, ResState::RenderTarget);
      float c[4] = {float(colour >> 16 & 0xFF) / 255.0f, float(colour >> 8 & 0xFF) / 255.0f,
                    float(colour & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
      device_->ClearRtv(rtv_heap_, t->slot, c, u32(list.size()), list.data());
    }
    t->drawn = true;
  }
}

void D3D12Backend::Copy(const Surface& src, const Surface& dst, u32 count, u32 rects, u32 points) {
  if (!live()) return;
  Target* source = FindTarget(src, false);
  if (cap.file)
    std::fprintf(cap.file, "%04u copy %08X %s to %08X\n", cap.step++, src.data,
                 !source ? "memory" : source->drawn ? "target" : "idle target", dst.data);
  if (source && source->drawn) {
    Target* dest = EnsureTarget(dst, false);
    if (!dest || dest == source) return;
    std::pair<DevHandle, ResState*> readable = ReadableResource(*source);
    DevHandle res = readable.first;
    ResState* state = readable.second;
    if (!res) return;
    // The game's arrays are read from console memory: whole arrays must be mapped.
    bool have_rects = count > 0 && rects && GuestRangeOk(rects, u64(count) * 16);
    bool have_points = have_rects && points && GuestRangeOk(points, u64(count) * 8);
    if (count > 0 && rects && !have_rects) return;
    const u8* mem = xbox_GetMemoryBase();
    auto rect_at = [&](u32 i, u32 r[4], u32 p[2]) {
      std::memcpy(r, mem + rects + u64(i) * 16, 16);
      if (have_points) {
        std::memcpy(p, mem + points + u64(i) * 8, 8);
      } else {
        p[0] = r[0];
        p[1] = r[1];
      }
    };
    if (dest->samples <= 1) {
      Transition(res, *state, ResState::CopySource);
      Transition(dest->resource, dest->state, ResState::CopyDest);
      double e = double(dest->scaled_width) / double(dest->width ? dest->width : 1);
      if (have_rects) {
        for (u32 i = 0; i < count; i++) {
          u32 r[4], p[2];
          rect_at(i, r, p);
          Box box;
          box.left = Scaled(r[0] * e, source->scaled_width);
          box.top = Scaled(r[1] * e, source->scaled_height);
          box.right = Scaled(r[2] * e, source->scaled_width);
          box.bottom = Scaled(r[3] * e, source->scaled_height);
          box.front = 0;
          box.back = 1;
          u32 px = Scaled(p[0] * e, dest->scaled_width), py = Scaled(p[1] * e, dest->scaled_height);
          if (!(box.left < box.right && box.top < box.bottom && px < dest->scaled_width && py < dest->scaled_height))
            continue;
          box.right = std::min(box.right, dest->scaled_width + box.left - px);
          box.bottom = std::min(box.bottom, dest->scaled_height + box.top - py);
          device_->CopyImage(dest->resource, 0, px, py, 0, res, 0, &box);
          g_gs.region_copies++;
        }
      } else {
        Box box;
        box.right = std::min(source->scaled_width, dest->scaled_width);
        box.bottom = std::min(source->scaled_height, dest->scaled_height);
        if (box.right > 0 && box.bottom > 0) {
          device_->CopyImage(dest->resource, 0, 0, 0, 0, res, 0, &box);
          g_gs.region_copies++;
        }
      }
      dest->drawn = true;
      bound_color = bound_depth = 0;
      CapImage image;
      if (cap.file && CaptureImage(TargetKey(dest->address, false), image)) {
        char name[32];
        std::snprintf(name, sizeof name, "%04u_copy_%08X", cap.step, dest->address);
        CapSave(image, name);
      }
    } else {
      // A multisampled destination is drawn into, scaled.
      Transition(res, *state, ResState::PixelShaderResource);
      Transition(dest->resource, dest->state, ResState::RenderTarget);
      device_->SetRenderTargets(rtv_heap_, &dest->slot, 1, dsv_heap_, -1);
      double f = double(dest->scaled_width) / double(dest->width ? dest->width : 1);
      double g = double(source->scaled_width) / double(source->width ? source->width : 1);
      double q = std::max(1.0, g / f) - 0.001;
      u32 taps = u32(std::ceil(q));
      BlitOptions o;
      o.keep_alpha = true;
      o.taps = taps;
      o.format = dest->format;
      o.samples = dest->samples;
      double sw = source->width ? source->width : 1, sh = source->height ? source->height : 1;
      auto part = [&](double x, double y, double w, double h, double ux, double uy) {
        double vx = x * f, vy = y * f, vw = w * f, vh = h * f;
        u32 left = Scaled(vx, dest->scaled_width), top = Scaled(vy, dest->scaled_height);
        u32 right = Scaled(vw + vx, dest->scaled_width), bottom = Scaled(vh + vy, dest->scaled_height);
        if (right <= left || bottom <= top) return;
        device_->SetViewport(float(vx), float(vy), float(vw), float(vh), 0, 1);
        device_->SetScissor(i32(left), i32(top), i32(right), i32(bottom));
        float uv[4] = {float(ux / sw), float(uy / sh), float(w / sw), float(h / sh)};
        Blit(res, source->format, uv, o);
      };
      if (have_rects) {
        for (u32 i = 0; i < count; i++) {
          u32 ru[4], pu[2];
          rect_at(i, ru, pu);
          i32 r[4], p[2];
          std::memcpy(r, ru, 16);
          std::memcpy(p, pu, 8);
          if (!(r[2] > r[0] && r[3] > r[1])) continue;
          part(p[0], p[1], double(r[2]) - r[0], double(r[3]) - r[1], r[0], r[1]);
        }
      } else {
        u32 w = std::min(source->width, dest->width), h = std::min(source->height, dest->height);
        if (w && h) part(0, 0, w, h, 0, 0);
      }
    }
    dest->drawn = true;
    bound_color = bound_depth = 0;
    return;
  }
  if (CopySurfaceMemory(src, dst, count, rects, points)) {
    if (Target* t = FindTarget(dst, false)) UploadTarget(*t, dst);
  } else {
    LogLimited(g_copy_skip_lines, "d3d12: CopyRects %08X to %08X skipped", src.data, dst.data);
  }
}

D3D12Backend::CopySource D3D12Backend::PrepareCopySource(Target& t, const ShrinkOptions& options) {
  std::pair<DevHandle, ResState*> readable = ReadableResource(t);
  DevHandle res = readable.first;
  ResState* state = readable.second;
  if (!res) return {};
  if (t.scaled_width == t.width && t.scaled_height == t.height) {
    Transition(res, *state, ResState::CopySource);
    return {res, 0};
  }
  DevHandle shrunk = Shrink(res, *state, t.format, t.width, t.height, options);
  if (!shrunk) return {};
  return {shrunk, shrunk};
}

bool D3D12Backend::ReadBack(DevHandle resource, u32 width, u32 height, std::vector<u8>& out) {
  if (!live() || !resource || !width || !height) return false;
  u32 pitch = Align256(width * 4);
  u64 total = u64(pitch) * (height - 1) + u64(width) * 4;
  DevHandle buffer = device_->CreateBuffer({total, HeapKind::Readback, ResState::CopyDest});
  if (!buffer) return false;
  Footprint fp;
  fp.format = dxgi::kB8G8R8A8Unorm;
  fp.width = width;
  fp.height = height;
  fp.row_pitch = pitch;
  device_->CopyImageToBuffer(buffer, fp, resource, 0, nullptr);
  g_gs.read_backs++;
  Submit(true);
  const u8* p = live() ? device_->Map(buffer) : nullptr;
  if (!p) {
    if (!lost()) device_->Release(buffer);
    return false;
  }
  out.resize(size_t(width) * height * 4);
  for (u32 y = 0; y < height; y++) std::memcpy(out.data() + size_t(y) * width * 4, p + u64(y) * pitch, size_t(width) * 4);
  device_->Release(buffer);
  return true;
}

bool D3D12Backend::WriteRows(u32 address, u32 limit, const u8* rows, u32 row_bytes, u32 pitch_in, u32 width,
                             u32 height) {
  u64 pitch = (u64(width) * 4 + 63) & ~u64(63);
  u64 bytes = std::min<u64>(u64(width) * 4, row_bytes);
  u32 skipped = 0;
  u8* mem = xbox_GetMemoryBase();
  for (u32 r = 0; r < height; r++) {
    u64 at = u64(r) * pitch;
    if (at + bytes > limit || !GuestRangeOk(u64(address) + at, bytes)) {
      skipped++;
      continue;
    }
    std::memcpy(mem + address + at, rows + u64(r) * pitch_in, size_t(bytes));
  }
  if (skipped)
    LogLimited(g_row_skip_lines, "d3d12: %u rows of %08X lie past the surface's memory, left out", skipped, address);
  return skipped == 0;
}

void D3D12Backend::Sync(u32 address, u32) {
  if (!live()) return;
  auto it = targets_.find(TargetKey(address, false));
  if (it == targets_.end() || !it->second->drawn) return;
  Target& t = *it->second;
  ShrinkOptions o;
  o.taps = 1;
  o.scale = 1.0f;
  o.dest = 0;
  o.dest_state = ResState::CopySource;
  CopySource cs = PrepareCopySource(t, o);
  if (!cs.resource) return;
  std::vector<u8> bytes;
  bool ok = ReadBack(cs.resource, t.width, t.height, bytes);
  if (ok) {
    WriteRows(t.address, t.limit, bytes.data(), t.width * 4, t.width * 4, t.width, t.height);
    t.pixels = std::move(bytes);
    t.drawn = false;
    t.hash = Fingerprint(t.address, t.bytes);
  }
  if (cs.intermediate) Retire(cs.intermediate);
}

}  // namespace gpu
